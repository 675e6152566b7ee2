<html>
<head>
<title><!.ProductName></title>
</head>
<frameset rows='150,60,*' border=0>
  <frame name='configRecordHeaderFrame' src='configrecordheader.htm'>
  <frame name='configRecordMenuFrame' src='configrecordmenu.htm' scrolling=no>
  <frame name='configRecordFrame' src='configrecord.htm'>
</frameset>
</html>
