// What a tab's menu brings up in the data frame when it comes: the page
// given or a page of the menu that the data frame shows (or is about to
// show, as the window opens) stays; otherwise the page given comes up.
// Returns the menu's link of the page the data frame is left with, or null.
function bringUpMenuPage(page) {
  if (parent == self || !parent.frames.dataFrame || !page)
    return null;
  var data = parent.frames.dataFrame.location;
  var links = document.querySelectorAll('a[target=dataFrame]');
  var linkOf = function (path) {
    for (var n = 0; n < links.length; ++n)
      if (links[n].pathname == path)
        return links[n];
    return null;
  };
  var wanted = new URL(page, location.href);
  var shown = linkOf(data.pathname);
  if (shown)
    return shown;
  if (data.href != 'about:blank' && data.pathname != wanted.pathname)
    data.href = wanted.href;
  return linkOf(wanted.pathname);
}
