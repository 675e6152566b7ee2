<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<script language='JavaScript'>
// Shows the code's row in the frame that lists the codes; tells the user
// when there is none.
function search(code, frame)
{
  var found = false;
  try {
    var anchors = frame.document.getElementsByName(code);
    for (var i = 0; i != anchors.length && !found; i++)
      if (anchors[i].tagName == 'A') {
        frame.location.hash = encodeURIComponent(code);
        anchors[i].scrollIntoView();
        found = true;
      }
  } catch (e) {
    found = false;
  }
  findString(found, code);
}
function FindErrorCode()
{
  isErrorCodeValid();
  return false;
}
</script>
</head>
<body class=errorcodeheadings>
<form name='errorButtonForm' onSubmit='return FindErrorCode()'>
<!.ErrorCodeButtons>
</form>
</body>
</html>
