<html>
<head>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
<script language='JavaScript'>
function project() {
  return parent.frames.projectFrame;
}
// Empties the workspace.
function New() {
  project().clearProject();
}
// Saved projects whose name holds ".src.xml" are run from the Script Loader.
function Open() {
  alert('Run a saved project from the Script Loader (scriptload.htm).');
}
// Writes the workspace to the project file named in the form.
function Save() {
  project().fillHeader();
  document.scripterForm.submit();
}
</script>
</head>
<body>
<!.ScripterHeader>
</body>
</html>
