<html>
<head>
<title><!.ProductName></title>
</head>
<!.SetupAudit>
</body>
</html>
