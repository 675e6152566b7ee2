<html>
<head>
<script src='/diagnostics/mainwindow.js'></script>
<title><!.ProductName></title>
<link rel='icon' type='image/gif' href='/diagnostics/diagnostics.gif'>
<!.ExitPrompt>
</head>
<!.Default>
</html>
