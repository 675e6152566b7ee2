<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
<script language='JavaScript'>
function saveConfig(){
  window.location = 'filesave.htm';
}
if (parent != self && parent.frames.headerFrame) parent.frames.headerFrame.mostRecentPage = 'survey.htm';
</script>
<!.SaveRemotely>
</head>
<body>
<table>
  <tr><td class='head'>Survey</td></tr>
  <tr><td>This page is not built yet.</td></tr>
</table>
</body>
</html>
