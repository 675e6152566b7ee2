// The main window brings up the page its address's fragment names (a page
// of its frames that was opened on its own, inmainwindow.js): the page's
// tab as the header's tab link does it, then, once the tab's menu has
// loaded (its own choice of page comes first), the page in the data frame.
// A fragment that names no page here changes nothing.
(function () {
  var menus = ['surveymenu.htm', 'testmenu.htm', 'statusmenu.htm', 'logmenu.htm', 'help/helpmenu.htm'];
  var custom = [1, 'customframe.htm'];
  var errorCodes = [4, 'help/errorcodeframe.htm'];
  // page: [its tab, the page of the data frame that holds it (none: the
  // one the tab's menu shows)]
  var pages = {
    'surveymenu.htm': [0], 'survey.htm': [0],
    'testmenu.htm': [1], 'quicktest.htm': [1, 'quicktest.htm'], 'completetest.htm': [1, 'completetest.htm'],
    'customframe.htm': custom, 'customtestframe.htm': custom, 'custombuttons.htm': custom,
    'customtest.htm': custom, 'parameters.htm': custom,
    'statusmenu.htm': [2], 'status.htm': [2],
    'logmenu.htm': [3], 'errorlog.htm': [3, 'errorlog.htm'], 'testlog.htm': [3, 'testlog.htm'],
    'hvllog.htm': [3, 'hvllog.htm'],
    'help/helpmenu.htm': [4], 'help/tchelp.htm': [4, 'help/tchelp.htm'], 'about.htm': [4, 'about.htm'],
    'help/errorcodeframe.htm': errorCodes, 'help/errorcodebuttons.htm': errorCodes,
    'help/errorcode.htm': errorCodes, 'errorcodewait.htm': errorCodes
  };
  var asked = location.hash.substring(1);
  if (!asked)
    return;
  // The window's address stays the one it is known by.
  history.replaceState(null, '', location.pathname + location.search);
  var shown = Object.prototype.hasOwnProperty.call(pages, asked) ? pages[asked] : null;
  window.addEventListener('load', function () {
    var header = window.frames.headerFrame;
    // Tabs that this window leaves out (a survey-only system) stay out.
    if (!shown || !header || !header.doTab || !header.document.getElementById('tab' + shown[0]))
      return;
    if (shown[1]) {
      document.getElementsByName('menuFrame')[0].addEventListener('load', function () {
        window.frames.dataFrame.location = shown[1];
      }, {once: true});
    }
    header.doTab(shown[0]);
    window.frames.menuFrame.location = menus[shown[0]];
  });
})();
