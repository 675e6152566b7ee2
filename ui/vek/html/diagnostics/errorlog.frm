<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
<script language='JavaScript'>
if (parent != self && parent.frames.headerFrame) parent.frames.headerFrame.mostRecentLogPage = 'errorlog.htm';
</script>
<!.SaveRemotely>
</head>
<body class=errorlog>
<!.ErrorLog>
</body>
</html>
