<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
</head>
<frameset rows='150,*' border=0>
  <frame name='errorButtonFrame' src='/diagnostics/help/errorcodebuttons.htm' scrolling=no>
  <frame name='codeFrame' src='/diagnostics/errorcodewait.htm'>
</frameset>
</html>
