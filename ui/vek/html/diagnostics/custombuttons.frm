<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
</head>
<body>
<form name='customButtonsForm' onsubmit='return false;'>
<!.CustomButtons >
</form>
<table><tr><td><input type=button name='saveAsScriptButton' value='Save as Script'
  onclick='parent.frames.testFrame.saveAsScript()'></td></tr></table>
</body>
</html>
