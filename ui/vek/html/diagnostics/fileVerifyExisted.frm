<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.fileVerifyExist>
</head>
<body onLoad='fileConfirm()'>
</body>
</html>
