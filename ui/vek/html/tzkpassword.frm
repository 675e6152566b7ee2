<html>
<head>
<title>Passwords - <!.StringSystemName></title>
<meta http-equiv='Content-Type' content='text/html; charset=utf-8'>
<link rel='icon' type='image/gif' href='/diagnostics/diagnostics.gif'>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<script src='/diagnostics/administratoronly.js'></script>
<script language='JavaScript'>
var adminPasswordExists = <!.StringAdminPasswordExists>;
</script>
</head>
<body>
<!#tzkpagehead.frm>
<form method='post' action='/Proxy/SSLPwdChange' autocomplete='off' id='passwordForm'
      data-group='<!.StringUserAccountGroup>'>
<table cellspacing=0 cellpadding=6 border=0>
 <tr><td class='head' colspan=2>Change a password</td></tr>
 <tr><td colspan=2 id='note'>Only the administrator changes passwords, its own and those of the operator and
     the user.</td></tr>
<!#tzkusers.frm>
 <tr><td>New password</td><td><input type='password' name='password' size=24></td></tr>
 <tr><td>Once more</td><td><input type='password' name='confpassword' size=24></td></tr>
 <tr><td></td><td id='change'><input type='submit' value='Change'></td></tr>
</table>
</form>
<script language='JavaScript'>
administratorOnly(document.getElementById('passwordForm'), document.getElementById('change'),
                  'Only the Administrator is allowed to change passwords.', '/tzkpassword.htm');
if (!adminPasswordExists)
  document.getElementById('note').innerHTML +=
    '<br><b>The administrator has no password yet: nobody can log in from another machine until it has one.</b>';
</script>
</body>
</html>
