<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<meta http-equiv='Content-Type' content='text/html; charset=<!.GetCharSet>'>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<script language='JavaScript'>
var currenttab = 0;
var lasttab = 0;
var mostRecentPage = 'survey.htm';
var mostRecentLogPage = 'errorlog.htm';
var mostRecentTestPage = 'quicktest.htm';
var testsSelected = new Array();
</script>
<!.ExitPrompt>
<!.DisableRightClick>
</head>
<body class='header' onLoad='doCurrentTab()'>
<table width=100% cellspacing=0 cellpadding=4 border=0>
 <tr><td class='title'><!.ProductName></td><td align=right class='small'><!.ClockScript>
  &nbsp; <a href='/tzkopts.htm' target='_top'><!.OptionsLinkText></a> | <span id='logout' data-local='<!.LocalAccessText>'><a href='/tzklogout.htm' target='_top'><!.LogOutLinkText></a></span></td></tr>
</table>
<script language='JavaScript'>
// A browser with local access is the administrator without a login: there
// is nothing to log out of.
if (<!.StringLocalAccess>)
  document.getElementById('logout').textContent = document.getElementById('logout').getAttribute('data-local');
</script>
<!.HeaderTabs>
</body>
</html>
