<html>
<head>
<title>Options - <!.StringSystemName></title>
<meta http-equiv='Content-Type' content='text/html; charset=utf-8'>
<link rel='icon' type='image/gif' href='/diagnostics/diagnostics.gif'>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<script src='/diagnostics/administratoronly.js'></script>
<script language='JavaScript'>
<!.ObjectWorkingSet>
var anonymousOn = <!.StringAnonymousOn>;
var localOn = <!.StringLocalOn>;
var adminPasswordExists = <!.StringAdminPasswordExists>;
// One row of the table after the calling script: the name, and the value in
// bold. Both go in as text: a host or system name may hold any character.
function row(name, value) {
  var line = document.createElement('tr');
  line.appendChild(document.createElement('td')).appendChild(document.createTextNode(name));
  line.appendChild(document.createElement('td')).appendChild(document.createElement('b'))
      .appendChild(document.createTextNode(value));
  document.currentScript.parentNode.appendChild(line);
}
</script>
</head>
<body>
<!#tzkpagehead.frm>
<form method='post' action='/tzkopts.htm' id='loginForm' data-group='<!.StringUserAccountGroup>'>
<table cellspacing=0 cellpadding=6 border=0>
 <tr><td class='head' colspan=2>Login</td></tr>
 <tr><td colspan=2>
   <input type='radio' name='LoginRequired' value='yes' id='required'>
   <label for='required'>Browsers on other machines log in</label><br>
   <input type='radio' name='LoginRequired' value='no' id='open'>
   <label for='open'>Anybody may use the pages without a login</label></td></tr>
 <tr><td colspan=2 id='apply'><input type='submit' value='Apply'>
   <span class='small'>Only the administrator changes this.</span></td></tr>
</table>
</form>
<script language='JavaScript'>
document.getElementById(anonymousOn ? 'open' : 'required').checked = true;
// The server takes a change from the administrator only (anybody else who
// applies one is sent to the login page).
administratorOnly(document.getElementById('loginForm'), document.getElementById('apply'),
                  'Only the Administrator is allowed to change options.', '/tzkopts.htm');
</script>
<table cellspacing=0 cellpadding=6 border=0>
 <tr><td class='head' colspan=2>This server</td></tr>
<script language='JavaScript'>
row('Name', WorkingSet.SystemName);
row('Host', WorkingSet.HostName + ' (' + WorkingSet.HostNetIp + ')');
row('Port', WorkingSet.WBEMPort);
row('Login required', anonymousOn ? 'no' : 'yes');
row('This browser is the local administrator', localOn ? 'yes' : 'no');
row('Administrator password set', adminPasswordExists ? 'yes' : 'no');
row('Users forgotten after (days)', WorkingSet.UserExpiration);
</script>
</table>
</body>
</html>
