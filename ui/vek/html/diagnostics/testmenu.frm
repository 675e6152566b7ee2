<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/menu.css'>
<!.DisableRightClick>
<script language='JavaScript'>
function doTestMenuItem(item, page){
  if (parent != self && parent.frames.headerFrame)
    parent.frames.headerFrame.mostRecentTestPage = page;
  for (var n = 0; n < 3; ++n) {
    var link = document.getElementById('item' + n);
    if (link)
      link.style.fontWeight = (n == item) ? 'bold' : 'normal';
  }
}
</script>
</head>
<body>
<!.TestMenu>
</body>
</html>
