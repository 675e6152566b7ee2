<html>
<head>
<title><!.ProductName></title>
<link rel='icon' type='image/gif' href='/diagnostics/diagnostics.gif'>
</head>
<frameset rows="*" framespacing=0 frameborder=0 border=0>
<frame name="dataFrame" src="scripter.htm" marginwidth=0 marginheight=0/>
</frameset>
</html>
