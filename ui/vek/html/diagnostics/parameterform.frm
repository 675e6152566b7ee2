<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
<script language='JavaScript'>
// The posted form comes back with the values stored.
function getNewParms() {
}
</script>
</head>
<body>
<form name='parametersForm' method=post action='parameters.htm' onsubmit='return true;'>
<!.BuildParameters>
</form>
</body>
</html>
