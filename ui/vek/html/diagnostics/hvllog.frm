<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
<script language='JavaScript'>
if (parent != self && parent.frames.headerFrame) parent.frames.headerFrame.mostRecentLogPage = 'hvllog.htm';
</script>
<!.SaveRemotely>
</head>
<body>
<!.HvlLog>
<!.HvlLogClear>
</html>
