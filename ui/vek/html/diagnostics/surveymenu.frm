<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/menu.css'>
<!.DisableRightClick>
</head>
<body>
<table>
  <tr><td class='menuhead'>Survey</td></tr>
  <tr><td><a href='survey.htm' target=dataFrame>Summary</a></td></tr>
  <tr><td><!.ConditionLegend></td></tr>
</table>
</body>
</html>
