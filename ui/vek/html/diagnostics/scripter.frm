<html>
<head>
<title><!.ProductName></title>
</head>
<frameset rows="110,*" framespacing=0 frameborder=1 border=1>
<frame name="scripterHeaderFrame" src="scripterheader.htm" marginwidth=4 marginheight=4 scrolling="no"/>
<frameset cols="50%,*" framespacing=0 frameborder=1 border=1>
<frame name="projectFrame" src="scripterproject.htm" marginwidth=4 marginheight=4 scrolling="auto"/>
<frameset rows="50%,*" framespacing=0 frameborder=1 border=1>
<frame name="classFrame" src="testdefinition.htm" marginwidth=4 marginheight=4 scrolling="auto"/>
<frame name="defiineParamFrame" src="tdefinitionparam.htm" marginwidth=4 marginheight=4 scrolling="auto"/>
</frameset>
</frameset>
</frameset>
</html>
