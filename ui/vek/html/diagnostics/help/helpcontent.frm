<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
</head>
<body>
<!.HelpContent>
<table>
  <tr><td class='head'>Help</td></tr>
  <tr><td><a href='<!.HelpFileName>'>Diagnostics Help Content</a></td></tr>
</table>
</body>
</html>
