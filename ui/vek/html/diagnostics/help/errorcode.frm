<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
</head>
<body class=errorcodes>
<!.ErrorCodes>
var errorCodesListed = document.getElementsByTagName('a').length;
</script>
</body>
</html>
