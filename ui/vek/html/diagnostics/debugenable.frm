<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
</head>
<body>
<!.DebugEnable>
</body>
</html>
