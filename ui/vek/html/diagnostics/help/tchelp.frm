<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
</head>
<body>
<!.tcHelp>
</body>
</html>
