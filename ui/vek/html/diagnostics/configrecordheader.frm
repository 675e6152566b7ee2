<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
<script language='JavaScript'>
// The header compares anew at every view: the compare frame follows it.
function redrawCompare(){
  if (parent != self && parent.frames.configRecordFrame)
    parent.frames.configRecordFrame.location = 'configrecord.htm';
}
</script>
</head>
<body onLoad='redrawCompare()'>
<!.ConfigRecordHeader>
</body>
</html>
