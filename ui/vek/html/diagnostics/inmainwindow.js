// A page of the main window's frames opened on its own (a bookmark, the way
// back from the login, a link opened in a new tab) has none of the frames
// its scripts address: the main window is brought up in its place, with the
// page's address (below "/diagnostics/") as its fragment, so that it shows
// the page there (mainwindow.js). The page stops loading first, so that none
// of its own scripts runs without its frames.
if (window.top === window.self) {
  window.stop();
  location.replace('/diagnostics/#' + location.pathname.replace(/^\/diagnostics\//, ''));
}
