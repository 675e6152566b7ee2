<html>
<head>
<title>Log in - <!.StringSystemName></title>
<meta http-equiv='Content-Type' content='text/html; charset=utf-8'>
<style>
body { font-family: Arial, Helvetica, sans-serif; font-size: 10pt; color: #000000; background: #ffffff; margin: 0; }
td { font-family: Arial, Helvetica, sans-serif; font-size: 10pt; }
td.title { font-size: 14pt; font-weight: bold; color: #006699; }
td.head { font-size: 12pt; font-weight: bold; color: #006699; }
td.small { font-size: 8pt; color: #666666; }
td.bar { background: #006699; height: 6px; }
input.button { background: #006699; color: #ffffff; font-weight: bold; border: 0; padding: 3px 12px; }
</style>
</head>
<body onLoad='document.forms[0].password.focus()'>
<table width=100% cellspacing=0 cellpadding=4 border=0>
 <tr><td class='title'>Diagnostics on <!.StringSystemName></td></tr>
 <tr><td class='bar'></td></tr>
</table>
<br>
<form method='post' action='/Proxy/SSLLogin' autocomplete='off'>
<input type='hidden' name='redirecturl' value="<!.StringRedirectUrl>">
<input type='hidden' name='redirectquerystring' value="<!.StringRedirectQueryString>">
<table cellspacing=0 cellpadding=6 border=0 align=center>
 <tr><td class='head' colspan=2>Log in</td></tr>
<!#tzkusers.frm>
 <tr><td>Password</td><td><input type='password' name='password' size=24></td></tr>
 <tr><td></td><td><input class='button' type='submit' value='Log in'></td></tr>
</table>
</form>
<p id='localAccess' align=center style='display: none'>This browser is on the server and has local access: it
needs no login. <a href='/diagnostics/' target='_top'>Diagnostics</a></p>
<script language='JavaScript'>
if (<!.StringLocalAccess>)
  document.getElementById('localAccess').style.display = '';
</script>
</body>
</html>
