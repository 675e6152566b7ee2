<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
<script language='JavaScript'>
// Shows the parameter form of a class's test (unless it shows already).
function getParameters(deviceClass, test) {
  var shown = parent.frames.defiineParamFrame.document.defineParamForm;
  if (shown && shown.device && shown.test && shown.device.value == deviceClass && shown.test.value == test)
    return;
  var request = document.parameterRequest;
  request.device.value = deviceClass;
  request.test.value = test;
  request.submit();
}
function runDefinition(save) {
  document.testDefinitionForm.saveScript.value = save ? '1' : '0';
  document.testDefinitionForm.submit();
}
</script>
</head>
<body>
<form name='testDefinitionForm' method=post action='testdefinition.htm'>
<input type=hidden name='saveScript' value='0'>
<input type=button name='runButton' value='Run' onclick='runDefinition(false)'>
<input type=button name='saveButton' value='Save' onclick='runDefinition(true)'>
<table><tr><td>
<!.ScriptByClass>
</form>
<form name='parameterRequest' method=post action='tdefinitionparamform.htm' target='defiineParamFrame'>
<input type=hidden name='device' value=''>
<input type=hidden name='test' value=''>
</form>
</body>
</html>
