<html>
<head>
<title><!.ProductName></title>
<link rel='icon' type='image/gif' href='/diagnostics/diagnostics.gif'>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<script language='JavaScript'>
function addNote()
{
  document.maintenanceNoteForm.submit();
}
</script>
</head>
<body>
<!.HvlLogEntry>
</body>
</html>
