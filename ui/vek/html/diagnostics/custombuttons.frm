<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
</head>
<body>
<form name='customButtonsForm' onsubmit='return false;'>
<!.CustomButtons >
</form>
</body>
</html>
