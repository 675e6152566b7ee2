// A page of the main window's frames opened on its own (a bookmark, the way
// back from the login, a link opened in a new tab) has none of the frames
// its scripts address: the main window is brought up in its place, with the
// page's address (below "/diagnostics/") as its fragment, so that it shows
// the page there (mainwindow.js). The page stops loading first, so that none
// of its own scripts runs without its frames.
// A plain view that left out its address's query (the server's
// queryLeftOut mark, ahead of this script) hands its reason on to the main
// window, which shows it above the page there.
if (window.top === window.self) {
  window.stop();
  var leftOut = document.querySelector("meta[name='queryLeftOut']");
  if (leftOut)
    sessionStorage.setItem('queryLeftOut', leftOut.content);
  location.replace('/diagnostics/#' + location.pathname.replace(/^\/diagnostics\//, ''));
}
