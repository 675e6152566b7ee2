<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<script src='/diagnostics/menupage.js'></script>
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
// The first topic, unless the data frame shows a page of the menu.
function loadFrames()
{
  var first = document.getElementById('item0');
  var link = bringUpMenuPage(first ? first.href : '');
  if (link && link.id)
    doMenuItem(link.id.substring(4), link.href);
}
</script>
</head>
<body onLoad='if (parent != self && parent.frames.dataFrame) loadFrames()'>
<table>
  <tr><td class='menuhead'>Help</td></tr>
<!.HelpMenu>
  <tr><td><a href='/diagnostics/about.htm' target=dataFrame>About</a></td></tr>
</table>
</body>
</html>
