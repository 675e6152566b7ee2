<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/menu.css'>
<!.DisableRightClick>
</head>
<body>
<table>
  <tr><td class='menuhead'>Status</td></tr>
  <tr><td><a href='status.htm' target=dataFrame>Status</a></td></tr>
</table>
</body>
</html>
