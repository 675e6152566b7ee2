<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
<script language='JavaScript'>
// The workspace: the chosen devices and one runTest per test of them.
var devices = new Array();
var tests = new Array();
var loops = '1';
var time = '0';

function xmlValue(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
                     .replace(/"/g, '&quot;').replace(/'/g, '&apos;');
}
function addDevice(name, picture) {
  devices.push(name);
  showWorkspace();
}
function addTest(component, device, test, caption) {
  tests.push({component: component, device: device, test: test, caption: caption, parameters: new Array()});
  showWorkspace();
}
function addParameter(name, caption, description, type, defaultValue) {
  if (tests.length > 0)
    tests[tests.length - 1].parameters.push({name: name, value: defaultValue});
}
function changeLoops() {
  loops = document.getElementsByName('loops')[0].value;
}
function changeTime() {
  time = document.getElementsByName('time')[0].value;
}
function clearProject() {
  devices = new Array();
  tests = new Array();
  showWorkspace();
}
function runTestText(entry) {
  var text = "<runTest component='" + xmlValue(entry.component) + "' device='" + xmlValue(entry.device) +
             "' test='" + xmlValue(entry.test) + "'";
  for (var i = 0; i < entry.parameters.length; i++)
    text += " " + entry.parameters[i].name + "='" + xmlValue(entry.parameters[i].value) + "'";
  return text + "/>";
}
function showWorkspace() {
  var cart = document.getElementById('cart');
  cart.textContent = devices.length ? devices.join(', ') : ' none ';
  var list = document.getElementById('tests');
  list.textContent = '';
  for (var i = 0; i < tests.length; i++) {
    var line = document.createElement('div');
    line.textContent = tests[i].device + ': ' + tests[i].caption;
    list.appendChild(line);
  }
}
// Puts the workspace into the header form's hidden fields.
function fillHeader() {
  changeLoops();
  changeTime();
  var form = parent.frames.scripterHeaderFrame.document.scripterForm;
  var place = parent.frames.scripterHeaderFrame.document.getElementById('tovofive');
  var count = form.numTests;
  while (place.lastChild)
    place.removeChild(place.lastChild);
  place.appendChild(count);
  count.value = String(tests.length);
  var fields = [['loops', loops], ['time', time]];
  for (var i = 0; i < tests.length; i++)
    fields.push(['runTest' + i, runTestText(tests[i])]);
  for (var n = 0; n < fields.length; n++) {
    var field = document.createElement('input');
    field.type = 'hidden';
    field.name = fields[n][0];
    field.value = fields[n][1];
    place.appendChild(field);
  }
}
</script>
</head>
<body>
<!.Scripter>
</body>
</html>
