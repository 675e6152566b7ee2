<html>
<head>
<title><!.ProductName></title>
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
