<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<style>
/* A long status line (a failure's) wraps within the page's width instead
   of pushing the columns below it past the right edge. */
#jobStatus { white-space: normal; overflow-wrap: anywhere; }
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
  var answer = parent.frames.invisibleFrame.document.promptForm;
  answer.selection.value = selection;
  answer.action = 'teststatus.htm';
  answer.submit();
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
parent.frames.invisibleFrame.location = 'teststatus.htm';
</script>
</html>
