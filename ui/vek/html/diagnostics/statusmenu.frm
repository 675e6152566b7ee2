<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/menu.css'>
<!.DisableRightClick>
<script language='JavaScript'>
// The status page in the data frame; the header's second doTab(2) makes
// its lasttab '2' (doTab keeps the tab before in lasttab).
function showStatus(){
  parent.frames.dataFrame.location = 'status.htm';
  parent.frames.headerFrame.doTab(2);
}
</script>
</head>
<body onload='showStatus()'>
<table>
  <tr><td class='menuhead'>Status</td></tr>
  <tr><td><a href='status.htm' target=dataFrame>Status</a></td></tr>
</table>
</body>
</html>
