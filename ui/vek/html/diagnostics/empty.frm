<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
</head>
<body>
</body>
</html>
