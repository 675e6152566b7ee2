<html>
<head>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
</head>
<body>
<table>
  <tr><td class='head'>Custom Test</td></tr>
</table>
</body>
</html>
