<html>
<head>
<title><!.ProductName></title>
</head>
<frameset rows='*' border=0>
  <frame name='configFrame' src='diagconfig.htm'>
</frameset>
</html>
