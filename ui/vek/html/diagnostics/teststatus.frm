<html>
<head>
<title><!.ProductName></title>
</head>
<body onload='doUpdate()'>
<!.TestStatus>
</body>
</html>
