<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<SCRIPT LANGUAGE='javascript' SRC='/diagnostics/norightclick.js'></SCRIPT>
</head>
<body>
<table>
  <tr><td class='head'><!.ProductName> <!.ProductEdition></td></tr>
  <tr><td><!.JvrVersion></td></tr>
  <tr><td><!.BuildDate> <!.BuildTime></td></tr>
  <tr><td><!.Description></td></tr>
  <tr><td><!.AdvancedModeCheck></td></tr>
  <tr><td><!.DateAndTime></td></tr>
  <tr><td class='small'><!.Copyright></td></tr>
</table>
</body>
</html>
