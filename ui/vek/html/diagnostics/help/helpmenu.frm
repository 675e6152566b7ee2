<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/menu.css'>
<!.DisableRightClick>
<script language='JavaScript'>
function doMenuItem(number, link)
{
  var items = document.querySelectorAll("a[id^='item']");
  for (var i = 0; i != items.length; i++)
    items[i].style.fontWeight = items[i].id == 'item' + number ? 'bold' : 'normal';
}
</script>
</head>
<body>
<table>
  <tr><td class='menuhead'>Help</td></tr>
<!.HelpMenu>
  <tr><td><a href='/diagnostics/about.htm' target=dataFrame>About</a></td></tr>
</table>
</body>
</html>
