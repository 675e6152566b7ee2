<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<SCRIPT LANGUAGE='javascript' SRC='/diagnostics/norightclick.js'></SCRIPT>
<SCRIPT language='JavaScript'>
function saveAsScript()
{
  document.completeTestForm.saveScript.value = 1;
  document.completeTestForm.submit();
}
</SCRIPT>
</head>
<body onLoad='checkStatus()'>
<!.CompleteTestContent>
<table><tr><td><input type=button name='saveAsScriptButton' value='Save as Script' onclick='saveAsScript()'></td></tr></table>
</body>
</html>
