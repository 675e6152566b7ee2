<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
</head>
<body onload='doUpdate()'>
<!.TestStatus>
</body>
</html>
