<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
<script language='JavaScript'>
// The controls' frame takes the height its controls need, whatever the
// screen: the test tree below gets the rest of the page.
function fitButtonFrame()
{
  var frame = window.frameElement;
  var frames = frame && frame.parentNode;
  var last = document.body.lastElementChild;
  if (!frames || frames.tagName != 'FRAMESET' || !last)
    return;
  var height = Math.ceil(last.getBoundingClientRect().bottom + window.pageYOffset) + 8;
  frames.rows = height + ',*';
}
</script>
</head>
<body onLoad='fitButtonFrame()'>
<form name='customButtonsForm' onsubmit='return false;'>
<!.CustomButtons >
</form>
<table><tr><td><input type=button name='saveAsScriptButton' value='Save as Script'
  onclick='parent.frames.testFrame.saveAsScript()'></td></tr></table>
</body>
</html>
