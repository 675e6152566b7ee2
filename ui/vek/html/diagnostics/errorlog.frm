<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
<script language='JavaScript'>
function saveConfig(){
  window.location = 'filesave.htm';
}
if (parent != self && parent.frames.headerFrame) parent.frames.headerFrame.mostRecentLogPage = 'errorlog.htm';
</script>
<!.SaveRemotely>
</head>
<body>
<table>
  <tr><td class='head'>Error Log</td></tr>
  <tr><td>This page is not built yet.</td></tr>
</table>
</body>
</html>
