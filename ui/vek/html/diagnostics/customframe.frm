<html>
<head>
<title><!.ProductName></title>
</head>
<!.CustomTestFrames>
</html>
