<table width=100% cellspacing=0 cellpadding=4 border=0>
 <tr><td width=20><img src='/diagnostics/diagnostics.gif' width=16 height=16 alt=''></td>
     <td class='title'>Diagnostics on <!.StringSystemName></td>
     <td align=right class='small'><a href='/diagnostics/' target='_top'>Diagnostics</a> |
       <a href='/tzkopts.htm'>Options</a> | <a href='/tzkpassword.htm'>Passwords</a> |
       <span id='logout'><a href='/tzklogout.htm' target='_top'>Log out</a></span></td></tr>
</table>
<script language='JavaScript'>
// A browser with local access is the administrator without a login: there
// is nothing to log out of.
if (<!.StringLocalAccess>)
  document.getElementById('logout').textContent = 'Local access needs no login';
</script>
<hr>
