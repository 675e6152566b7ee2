<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<SCRIPT LANGUAGE='javascript' SRC='/diagnostics/norightclick.js'></SCRIPT>
</head>
<body>
<form name='passThruForm' method='post' action='passthru.htm'>
<table>
  <tr><td class='head'>Engine command</td></tr>
  <tr><td><textarea name='xmlCommand' rows=6 cols=80></textarea></td></tr>
  <tr><td><input type='submit' value='Send'></td></tr>
  <tr><td class='head'>Reply</td></tr>
  <tr><td><pre id='reply'>
<!.XmlCommandResult>
</pre></td></tr>
</table>
</form>
</body>
</html>
