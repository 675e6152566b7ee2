<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<script src='/diagnostics/menupage.js'></script>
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
// The test page last chosen, unless the data frame shows one of the menu;
// after a change of the test mode the test page shown is drawn again for
// the new mode.
function loadFrames(){
  var link = bringUpMenuPage(parent.frames.headerFrame.mostRecentTestPage);
  if (link && link.id)
    doTestMenuItem(Number(link.id.substring(4)), link.getAttribute('href'));
  if (sessionStorage.getItem('testModePosted') == '1') {
    sessionStorage.removeItem('testModePosted');
    if (link)
      parent.frames.dataFrame.location.reload();
  }
}
</script>
</head>
<body onLoad='if (parent != self && parent.frames.headerFrame) loadFrames()'>
<!.TestMenu>
<script language='JavaScript'>
if (document.menuForm)
  document.menuForm.addEventListener('change', function(){
    sessionStorage.setItem('testModePosted', '1');
  });
</script>
</body>
</html>
