<html>
<head>
<title><!.ProductName></title>
</head>
<frameset rows="*" framespacing=0 frameborder=0 border=0>
<frame name="dataFrame" src="scripter.htm" marginwidth=0 marginheight=0/>
</frameset>
</html>
