<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
</head>
<body>
<table>
  <tr><td class='head'>Help</td></tr>
  <tr><td>This page is not built yet (<!.HelpFileName>).</td></tr>
</table>
</body>
</html>
