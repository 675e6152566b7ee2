<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/menu.css'>
<!.DisableRightClick>
</head>
<body>
<table>
  <tr><td class='menuhead'>Help</td></tr>
  <tr><td><a href='/diagnostics/help/helpcontent.htm' target=dataFrame>Contents</a></td></tr>
  <tr><td><a href='/diagnostics/about.htm' target=dataFrame>About</a></td></tr>
</table>
</body>
</html>
