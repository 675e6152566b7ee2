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
    return;
  }
  var caption = document.getElementById('handleIt');
  var question = document.getElementById('scrollContainerIt');
  question.style.height = Math.max(box.clientHeight - caption.offsetHeight, 0) + 'px';
  box.style.top = (loop.getBoundingClientRect().bottom + window.scrollY) + 'px';
  list.style.marginTop = (box.offsetHeight + 4) + 'px';
}
window.addEventListener('resize', placePrompt);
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
parent.frames.invisibleFrame.location = 'teststatus.htm';
</script>
</html>
