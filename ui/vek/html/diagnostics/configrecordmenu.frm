<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
<script language='JavaScript'>
// A new view mode shows in the compare frame.
function redrawCompare(){
  if (parent != self && parent.frames.configRecordFrame)
    parent.frames.configRecordFrame.location = 'configrecord.htm';
}
</script>
</head>
<body onLoad='redrawCompare()'>
<!.ConfigRecordMenu>
</body>
</html>
