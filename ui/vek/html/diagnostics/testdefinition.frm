<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
<script language='JavaScript'>
// The edits of the parameter form shown, once stored (a promise).
function parametersSaved() {
  var frame = parent.frames.defiineParamFrame;
  return frame && frame.saveParameters ? frame.saveParameters() : Promise.resolve();
}
// Shows the parameter form of a class's test (unless it shows already),
// after the edits of the form shown are stored; the form's page reads the
// test from its query, and a GET stores nothing.
function getParameters(deviceClass, test) {
  var frame = parent.frames.defiineParamFrame;
  var shown = frame.document.defineParamForm;
  if (shown && shown.device && shown.test && shown.device.value == deviceClass && shown.test.value == test)
    return;
  parametersSaved().then(function() {
    frame.location = 'tdefinitionparam.htm?device=' + encodeURIComponent(deviceClass) + '&test=' +
                     encodeURIComponent(test);
  });
}
function runDefinition(save) {
  parametersSaved().then(function() {
    document.testDefinitionForm.saveScript.value = save ? '1' : '0';
    document.testDefinitionForm.submit();
  });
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
</body>
</html>
