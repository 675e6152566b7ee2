<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
</head>
<!.CustomTestFrames>
</html>
