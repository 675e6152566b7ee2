<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<style>
/* A long status line (a failure's) wraps within the page's width instead
   of pushing the columns below it past the right edge. */
#jobStatus { white-space: normal; overflow-wrap: anywhere; }
/* The prompt box keeps the size its test asks for (placePrompt gives the
   block below its caption the rest of it): a larger question scrolls inside
   the box, and the row of answer buttons stays in sight at its foot. */
#scrollContainerIt { overflow: auto; }
#scrollContentIt b { overflow-wrap: anywhere; }
#scrollContentIt tr:last-child > td { position: sticky; bottom: 0; background-color: #FFFFFF; }
</style>
<!.DisableRightClick>
<script language='JavaScript'>
// New tests: back to the Test tab and its last test page.
function reTest(){
  parent.frames.headerFrame.doTab(1);
  parent.frames.menuFrame.location = 'testmenu.htm';
  window.location = parent.frames.headerFrame.mostRecentTestPage;
}
function saveConfig(){
  window.location = 'status.htm?saveConfig=2';
}
// Answers the shown question through the refresh page's answer form (the
// refresh fills its device and test), hides the prompt box, and lets the
// refresh page's reply resume the refresh.
function sendPrompt(selection){
  var box = document.getElementById('rootIt');
  box.style.visibility = 'hidden';
  box.style.display = 'none';
  placePrompt();
  var answer = parent.frames.invisibleFrame.document.promptForm;
  answer.selection.value = selection;
  answer.action = 'teststatus.htm';
  answer.submit();
}
// Lays out the prompt box the refresh has just shown (or hidden): below the
// loop line, with the question's block filling it under the caption; the
// test list moves down by the box's height while it shows, so that the box
// covers neither the heading and the loop line nor a test row.
function placePrompt(){
  var box = document.getElementById('rootIt');
  var loop = document.getElementById('jobLoop').closest('table');
  var list = loop.nextElementSibling || document.createElement('table');
  if (box.style.display == 'none' || box.style.visibility != 'visible') {
    list.style.marginTop = '';
    fitTestList();
    return;
  }
  var caption = document.getElementById('handleIt');
  var question = document.getElementById('scrollContainerIt');
  question.style.height = Math.max(box.clientHeight - caption.offsetHeight, 0) + 'px';
  box.style.top = (loop.getBoundingClientRect().bottom + window.scrollY) + 'px';
  list.style.marginTop = (box.offsetHeight + 4) + 'px';
  fitTestList();
}
window.addEventListener('resize', placePrompt);
// The list of tests takes the height the window leaves free below the
// page (never less than the height the page gives it, or two rows of it
// while the prompt box pushes it down: the page grows no scroll bar of its
// own, and the list's last row stays within reach), and follows the
// first running test: the refresh calls showRunningRow with its row. The
// list follows it while that row is in view or the user has not scrolled
// it away: a scroll by the user that leaves the running test out of view
// stops the following, and the list then stays where the user put it
// until the running test is in view again (the user scrolled back to it,
// or it reached the part the user looks at).
var testListLeast = 0;
var followRunning = true;
var runningRow = -1;
var scrolledTo = -1;
function testList(){
  return document.querySelector('div.testList');
}
function fitTestList(){
  var list = testList();
  if (!list)
    return;
  if (!testListLeast)
    testListLeast = list.offsetHeight;
  var bottom = 0;
  for (var part = list.closest('td').firstElementChild; part; part = part.nextElementSibling) {
    var style = getComputedStyle(part);
    if (style.display != 'none' && style.position != 'absolute')
      bottom = Math.max(bottom, part.getBoundingClientRect().bottom + parseFloat(style.marginBottom));
  }
  var free = window.innerHeight - parseFloat(getComputedStyle(document.body).marginBottom) - bottom;
  var box = document.getElementById('rootIt');
  var row = list.querySelector('tr');
  var least = box && box.style.display != 'none' && box.style.visibility == 'visible'
      ? Math.min(testListLeast, 2 * (row ? row.offsetHeight : 20)) : testListLeast;
  list.style.height = Math.max(least, Math.floor(list.offsetHeight + free)) + 'px';
}
function rowOf(i){
  var picture = document.getElementById('gif' + i);
  return picture ? picture.closest('tr') : null;
}
function rowInView(list, row){
  var area = list.getBoundingClientRect(), box = row.getBoundingClientRect();
  return box.top >= area.top && box.bottom <= area.top + list.clientHeight;
}
function showRunningRow(i){
  var list = testList(), row = rowOf(i);
  runningRow = i;
  if (!list || !row)
    return;
  if (rowInView(list, row)) {
    followRunning = true;
    return;
  }
  if (!followRunning)
    return;
  // One row of what ran before stays in view above it.
  var above = row.previousElementSibling;
  var top = row.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;
  list.scrollTop = Math.max(0, top - (above ? above.offsetHeight : 0));
  scrolledTo = list.scrollTop;
}
function listScrolled(){
  var list = testList();
  if (list.scrollTop == scrolledTo)
    return;
  scrolledTo = -1;
  var row = rowOf(runningRow);
  followRunning = row ? rowInView(list, row) : list.scrollTop == 0;
}
function checkEnter(event){
  if (event.key == 'Enter') {
    sendPrompt(document.getElementById('prompttext').value);
    return false;
  }
  return true;
}
</script>
<!.SaveRemotely>
</head>
<!.StatusContent>
<script language='JavaScript'>
fitTestList();
window.addEventListener('resize', fitTestList);
if (testList())
  testList().addEventListener('scroll', listScrolled);
parent.frames.invisibleFrame.location = 'teststatus.htm';
</script>
</html>
