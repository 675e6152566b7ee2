<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<SCRIPT LANGUAGE='javascript' SRC='/diagnostics/norightclick.js'></SCRIPT>
<SCRIPT language='JavaScript'>
function saveAsScript()
{
  document.quickTestForm.saveScript.value = 1;
  document.quickTestForm.submit();
}
</SCRIPT>
</head>
<body onLoad='checkStatus()'>
<!.QuickTestContent>
<input type=hidden name=saveScript value=0>
</FORM>
<table><tr><td><input type=button name='saveAsScriptButton' value='Save as Script' onclick='saveAsScript()'></td></tr></table>
</body>
</html>
