<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
<script language='JavaScript'>
// The posted form comes back with the values stored.
function getNewParms() {
}
// The page stands under the address of its test, so that a reload asks
// again for the form and posts nothing.
function keepAddress() {
  var form = document.parametersForm;
  if (form.device && form.test)
    history.replaceState(null, '', location.pathname + '?device=' + encodeURIComponent(form.device.value) +
                         '&test=' + encodeURIComponent(form.test.value));
}
</script>
</head>
<body onLoad='keepAddress()'>
<form name='parametersForm' method=post action='parameters.htm' onsubmit='return true;'>
<!.BuildParameters>
</form>
</body>
</html>
