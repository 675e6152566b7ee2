<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<script src='/diagnostics/menupage.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/menu.css'>
<!.DisableRightClick>
<script language='JavaScript'>
// Marks menu item k and remembers its page as the one the save flow
// comes back to.
function doMenuItem(k, page){
  if (parent != self && parent.frames.headerFrame)
    parent.frames.headerFrame.mostRecentPage = page;
  var links = document.querySelectorAll('a[id^=item]');
  for (var n = 0; n < links.length; ++n)
    links[n].style.fontWeight = (links[n].id == 'item' + k) ? 'bold' : 'normal';
}
// After a new level the survey page is drawn again with it; otherwise
// the page last shown under the tab comes up, unless the data frame shows
// a page of the menu.
function levelPosted(){
  if (sessionStorage.getItem('surveyLevelPosted') != '1') {
    if (parent != self && parent.frames.headerFrame)
      bringUpMenuPage(parent.frames.headerFrame.mostRecentPage);
    return;
  }
  sessionStorage.removeItem('surveyLevelPosted');
  if (parent != self && parent.frames.dataFrame && parent.frames.headerFrame)
    parent.frames.dataFrame.location = parent.frames.headerFrame.mostRecentPage;
}
</script>
</head>
<body onLoad='levelPosted()'>
<form name=surveyMenuForm method='POST' action='surveymenu.htm'>
<!.SurveyMenu>
</table></fieldset>
</form>
<script language='JavaScript'>
document.surveyMenuForm.addEventListener('change', function(){
  sessionStorage.setItem('surveyLevelPosted', '1');
});
</script>
<table class='legend'><tr><td><!.ConditionLegend></td></tr></table>
</body>
</html>
