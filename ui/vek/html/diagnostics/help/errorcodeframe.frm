<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<script language='JavaScript'>
// The heading frame takes the height of its page (the search row, the
// heading and the column headings), again when the window's width wraps
// them otherwise, so that the rows start right under their headings.
function fitHeadings() {
  try {
    var form = window.frames.errorButtonFrame.document.forms.errorButtonForm;
    var height = Math.ceil(form.getBoundingClientRect().bottom);
    if (height > 0)
      document.body.rows = height + ',*';
  } catch (e) {
    // not loaded yet: its load fits it
  }
}
window.addEventListener('resize', fitHeadings);
</script>
</head>
<frameset rows='150,*' border=0>
  <frame name='errorButtonFrame' src='/diagnostics/help/errorcodebuttons.htm' scrolling=no onload='fitHeadings()'>
  <frame name='codeFrame' src='/diagnostics/errorcodewait.htm'>
</frameset>
</html>
