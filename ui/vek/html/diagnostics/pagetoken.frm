<html>
<body>
<form id='pageToken'></form>
</body>
</html>
