<html>
<head>
<title><!.ProductName></title>
<!.ExitPrompt>
</head>
<!.Default>
</html>
