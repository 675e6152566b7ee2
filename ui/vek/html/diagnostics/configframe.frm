<html>
<head>
<title><!.ProductName></title>
<link rel='icon' type='image/gif' href='/diagnostics/diagnostics.gif'>
</head>
<frameset rows='*' border=0>
  <frame name='configFrame' src='diagconfig.htm'>
</frameset>
</html>
