<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<script language='JavaScript'>
// Sends the name to the server, "_default_" for none (a date-time name).
function verifyFileExist(){
  var field = document.SaveFileForm.saAs;
  var name = field.value.replace(/^\s+|\s+$/g, '');
  if (name == '')
    name = '_default_';
  field.value = name;
  document.SaveFileForm.submit();
}
</script>
</head>
<body>
<table>
  <tr><td class='head'>Save As</td></tr>
</table>
<!.SaveAs>
</body>
</html>
