<html>
<head>
<title><!.ProductName></title>
<link rel='icon' type='image/gif' href='/diagnostics/diagnostics.gif'>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
</head>
<body>
<!.ConfigurationSchedule>
</body>
</html>
