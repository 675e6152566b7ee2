<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
</head>
<frameset cols="60%,*" framespacing=0 frameborder=1 border=1>
<frame name="customFrame" src="customtestframe.htm" marginwidth=0 marginheight=0 scrolling="no"/>
<frame name="parmFrame" src="parameters.htm" marginwidth=4 marginheight=4 scrolling="auto"/>
</frameset>
</html>
