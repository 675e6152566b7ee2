<html>
<head>
<title><!.ProductName></title>
<link rel='icon' type='image/gif' href='/diagnostics/diagnostics.gif'>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
<script language='JavaScript'>
function validate() {
  var list = document.scriptLoader.foundScripts;
  if (!list || list.selectedIndex <= 0) {
    alert('Please Choose Script');
    return;
  }
  document.scriptLoader.submit();
}
</script>
</head>
<body>
<!.ScriptLoader>
</body>
</html>
