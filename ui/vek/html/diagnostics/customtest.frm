<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
<style>
/* The tree's lines are no taller than their text, so that the frame shows
   a screenful of devices and tests. */
form[name=customTestForm] td { font-size: 9pt; line-height: 14px; }
form[name=customTestForm] input[type=checkbox] { width: 12px; height: 12px; margin: 0 3px 0 2px; vertical-align: -2px; }
form[name=customTestForm] img { vertical-align: -1px; }
</style>
<script language='JavaScript'>
// The header keeps which boxes are ticked while another page is shown.
function selections() {
  var header = parent.parent.parent.frames.headerFrame;
  if (!header)
    return null;
  if (!header.testsSelected)
    header.testsSelected = new Array();
  return header.testsSelected;
}
function rememberTicks() {
  var kept = selections();
  if (!kept)
    return;
  var form = document.customTestForm;
  for (var i = 0; i < form.elements.length; i++)
    if (form.elements[i].type == 'checkbox')
      kept[i] = form.elements[i].checked ? 'true' : 'false';
}
function checkTests() {
  var kept = selections();
  if (!kept)
    return;
  var form = document.customTestForm;
  for (var i = 0; i < form.elements.length; i++)
    if (form.elements[i].type == 'checkbox' && kept[i] == 'true')
      form.elements[i].checked = true;
}
// The device's box ticks or clears the `count` test boxes that follow it.
function checkDeviceTests(box, count, menu) {
  var form = document.customTestForm;
  var index = Array.prototype.indexOf.call(form.elements, box);
  for (var i = 1; i <= count; i++)
    form.elements[index + i].checked = form.elements[index].checked;
  rememberTicks();
}
// The edits of the parameter form shown, once stored (a promise).
function parametersSaved() {
  var frame = parent.parent.frames.parmFrame;
  return frame && frame.saveParameters ? frame.saveParameters() : Promise.resolve();
}
// Shows the parameter form of a test in parmFrame (unless it shows already),
// after the edits of the form shown are stored; the form's page reads the
// test from its query, and a GET stores nothing.
function getParameters(device, test, counter) {
  var frame = parent.parent.frames.parmFrame;
  var shown = frame.document.parametersForm;
  if (shown && shown.device && shown.test && shown.device.value == device && shown.test.value == test)
    return;
  parametersSaved().then(function() {
    frame.location = 'parameters.htm?device=' + encodeURIComponent(device) + '&test=' + encodeURIComponent(test);
  });
}
// Posts the ticked tests to be saved as a script instead of being run.
function saveAsScript() {
  parametersSaved().then(postScript);
}
function postScript() {
  var form = document.customTestForm;
  var buttons = parent.frames.buttonFrame.document.customButtonsForm;
  form.testLoops.value = buttons.testLoops.value;
  form.totalTestTime.value = buttons.totalTestTime.value;
  for (var k = 0; k <= 2; k++)
    if (buttons.elements[k].checked)
      form.runMode.value = buttons.elements[k].value;
  form.stopOnError.value = buttons.elements[4].checked ? 'on' : '';
  form.saveScript.value = '1';
  form.submit();
}
</script>
</head>
<body onLoad='checkStatus()'>
<form name='customTestForm' method=post action='customtest.htm' onchange='rememberTicks()'>
<input type=hidden name='saveScript' value='0'>
<input type=hidden name='testLoops' value=''>
<input type=hidden name='runMode' value='loops'>
<input type=hidden name='totalTestTime' value=''>
<input type=hidden name='stopOnError' value=''>
<!.CustomTestContent>
</form>
</body>
</html>
