<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<script language='JavaScript'>
// The switches of each library, kept while the page is shown: load is
// ticked at first, debug and factory are not.
var switches = {};
function switchesOf(name){
  if (!switches.hasOwnProperty(name))
    switches[name] = {load: true, debug: false, factory: false};
  return switches[name];
}
function setSwitch(name, which, on){
  switchesOf(name)[which] = on;
}
// The load, debug and factory boxes of the clicked library.
function getParameters(name){
  var cell = document.getElementById('parameters');
  while (cell.firstChild)
    cell.removeChild(cell.firstChild);
  if (!name)
    return;
  document.diagconfig.device.value = name;
  var heading = document.createElement('b');
  heading.appendChild(document.createTextNode(name));
  cell.appendChild(heading);
  var kept = switchesOf(name);
  var labels = {load: 'Load', debug: 'Debug', factory: 'Factory'};
  for (var which in labels) {
    var line = document.createElement('div');
    var box = document.createElement('input');
    box.type = 'checkbox';
    box.name = which;
    box.id = 'switch_' + which;
    box.checked = kept[which];
    box.onclick = (function(library, key){
      return function(){ setSwitch(library, key, this.checked); };
    })(name, which);
    var label = document.createElement('label');
    label.htmlFor = box.id;
    label.appendChild(document.createTextNode(' ' + labels[which]));
    line.appendChild(box);
    line.appendChild(label);
    cell.appendChild(line);
  }
}
function attributeText(text){
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/'/g, '&apos;').replace(/"/g, '&quot;');
}
// One tc element per listed library into configXML, then the post.
function buildConfigFile(){
  var form = document.diagconfig;
  var text = '';
  for (var n = 0; n < form.tc.options.length; ++n) {
    var name = form.tc.options[n].value;
    var kept = switchesOf(name);
    text += "<tc name='" + attributeText(name) + "' load='" + (kept.load ? 1 : 0) + "' debug='" +
            (kept.debug ? 1 : 0) + "' factory='" + (kept.factory ? 1 : 0) + "' />";
  }
  form.configXML.value = text;
  form.submit();
}
</script>
</head>
<body>
<table>
  <tr><td class='head'><!.ProductName></td></tr>
  <tr><td><!.DiagConfig></td></tr>
</table>
</body>
</html>
