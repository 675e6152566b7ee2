<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
</head>
<body>
<form name='xmlCommandForm' method='post' action='passthru.htm' target='commandFrame'>
<input type='hidden' name='xmlCommand' value=''>
</form>
</body>
</html>
