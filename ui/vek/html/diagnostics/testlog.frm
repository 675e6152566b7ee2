<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
<script language='JavaScript'>
function saveConfig(){
  location = "testlog.htm?saveConfig=2";
}
if (parent != self && parent.frames.headerFrame) parent.frames.headerFrame.mostRecentLogPage = 'testlog.htm';
</script>
<!.SaveRemotely>
</head>
<body>
<!.TestLog>
</body>
</html>
