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
  // Why the address's query was left out: the server's mark on this window
  // (a plain view of the main window itself) or on the page that led here
  // (the device home page of a logout typed in), shown as text above the
  // data frame's first page, or on the page that moved in here
  // (inmainwindow.js), shown above that page once it is brought up.
  var mark = document.querySelector("meta[name='queryLeftOut']");
  var leftOut = mark ? mark.content : sessionStorage.getItem('queryLeftOut');
  sessionStorage.removeItem('queryLeftOut');
  if (leftOut && (mark || !asked))
    tellLeftOut(leftOut, '');
  // The marker of a redirect that left a query out (the directory address
  // without its slash) has been told: the window's address goes without it,
  // so that a reload does not tell it again.
  if (mark && location.search == '?queryLeftOut')
    history.replaceState(null, '', location.pathname + location.hash);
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
    // A page held by a frameset of the data frame is told in that frameset.
    if (leftOut && !mark)
      tellWhenBroughtUp(leftOut, shown[1] || asked);
    if (shown[1]) {
      document.getElementsByName('menuFrame')[0].addEventListener('load', function () {
        window.frames.dataFrame.location = shown[1];
      }, {once: true});
    }
    header.doTab(shown[0]);
    window.frames.menuFrame.location = menus[shown[0]];
  });

  // Puts the reason as text in a paragraph of its own at the top of the
  // frame's page when the frame shows the page asked for (any page when
  // none is named); true when it did.
  function tellIn(frame, text, page) {
    var doc = frame && frame.contentDocument;
    if (!doc || !doc.body || doc.readyState != 'complete' ||
        (page && !doc.location.pathname.endsWith('/diagnostics/' + page)))
      return false;
    tellInPage(doc, text);
    return true;
  }

  // The paragraph at the top of the page; a frameset (the custom tests',
  // the error codes') shows no text of its own: its first frame's page
  // gets it, once that has loaded.
  function tellInPage(doc, text) {
    if (doc.body.tagName == 'FRAMESET') {
      var first = doc.getElementsByTagName('frame')[0];
      var inner = first && first.contentDocument;
      if (inner && inner.body && inner.readyState == 'complete' && inner.location.href != 'about:blank')
        tellInPage(inner, text);
      else if (first)
        first.addEventListener('load', function () {
          if (first.contentDocument && first.contentDocument.body)
            tellInPage(first.contentDocument, text);
        }, {once: true});
      return;
    }
    var notice = doc.createElement('p');
    notice.className = 'plainViewNotice';
    notice.appendChild(doc.createElement('b')).appendChild(doc.createTextNode(text));
    doc.body.insertBefore(notice, doc.body.firstChild);
  }

  // Tells the reason in the next frame (menu or data) that loads the page
  // asked for (the data frame's next page when none is named). The frames'
  // loads are caught on their way down to them (the frames come after this
  // script).
  function tellLeftOut(text, page) {
    function onFrameLoad(event) {
      var frame = event.target;
      if (!frame || frame.tagName != 'FRAME' || (frame.name != 'menuFrame' && frame.name != 'dataFrame') ||
          (!page && frame.name != 'dataFrame') || !tellIn(frame, text, page))
        return;
      document.removeEventListener('load', onFrameLoad, true);
    }
    document.addEventListener('load', onFrameLoad, true);
  }

  // Tells the reason once the menu this window brings up has loaded: in
  // the frame that shows the page asked for by then, else in the next one
  // that loads it (the page the menu or this window puts in the data frame).
  function tellWhenBroughtUp(text, page) {
    document.getElementsByName('menuFrame')[0].addEventListener('load', function () {
      var menu = document.getElementsByName('menuFrame')[0];
      var data = document.getElementsByName('dataFrame')[0];
      if (!tellIn(menu, text, page) && !tellIn(data, text, page))
        tellLeftOut(text, page);
    }, {once: true});
  }
})();
