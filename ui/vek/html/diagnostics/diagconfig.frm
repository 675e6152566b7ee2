<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
</head>
<body>
<table>
  <tr><td class='head'><!.ProductName></td></tr>
  <tr><td><!.DiagConfig></td></tr>
</table>
</body>
</html>
