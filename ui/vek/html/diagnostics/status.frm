<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
<script language='JavaScript'>
function saveConfig(){
  window.location = 'filesave.htm';
}

</script>
<!.SaveRemotely>
</head>
<body>
<table>
  <tr><td class='head'>Status</td></tr>
  <tr><td>This page is not built yet.</td></tr>
</table>
</body>
</html>
