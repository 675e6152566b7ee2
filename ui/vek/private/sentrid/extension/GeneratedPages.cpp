// The pages that the diagnostics dispatch generates itself.
#include "ui/vek/private/sentrid/extension/GeneratedPages.h"

#include "ui/vek/private/sentrid/extension/PageText.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/RequestSource.h"
#include "xml/Translator.h"

#include <sstream>

namespace {

// Builds whole HTML pages as strings and returns them; sending them is left to the caller. Fixed
// pages are lists of lines joined by Lines, with the shared style sheet and script tags set in
// among them. Several pages only carry a script that moves a frame, an opener or the window on
// once the browser has loaded them. Refusals and errors all end in ErrorPage, which does the
// escaping, so the functions that feed it hand over plain translated text.
const char* const mainStyleSheet = "<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>";
const char* const menuStyleSheet = "<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/menu.css'>";
const char* const noRightClick = "<SCRIPT LANGUAGE='javascript' SRC='/diagnostics/norightclick.js'></SCRIPT>";
// The event-log page that Ctrl+Alt+D opens from the Loading page.
const char* const eventLogUrl = "http://localhost:80/eventlog.html";

// The newline is added here, so the entries are written without one. Taking std::string lets
// constants, literals and joined pieces stand in one list.
std::string Lines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

}  // namespace

std::string LoadingComponentName(const std::string& currentComponent) {
    std::string name = currentComponent;
    // A name shorter than three characters, even an empty one, just compares unequal and stays as
    // it is.
    if (name.compare(0, 3, "lib") == 0)
        name.erase(0, 3);
    // The cut is at the first ".so", so a version behind it goes too: "libdisk.so.2" becomes
    // "disk.so.2" above and "disk" here.
    std::string::size_type so = name.find(".so");
    if (so != std::string::npos)
        name.erase(so);
    return name;
}

std::string LoadingPage(long percent, const std::string& component, const std::string& bootLanguage,
                        const std::string& language) {
    // Either language is enough, so both flags can be true: with "de" and "ja" the page gets the
    // German word order and the Japanese character set.
    bool german = bootLanguage == "de" || language == "de";
    bool japanese = bootLanguage == "ja" || language == "ja";
    std::string loading = Translate("Loading");
    // Shortened before it is escaped, so that the cut works on the raw name. Both word orders
    // below insert this escaped form.
    std::string name = HtmlEscape(LoadingComponentName(component).c_str());
    // Used twice, as the width of the bar and as its label: 42 gives "width:42%" and "42%". The
    // number is inserted as given, so its range is up to the caller.
    std::string p = std::to_string(percent);
    std::ostringstream page;
    page << "<html>\n<head>\n";
    // Only declares the encoding to the browser; no text is converted here.
    if (japanese)
        page << "<meta http-equiv=\"content-type\" content=\"text/html; charset=x-sjis\"></meta>\n";
    // Key codes 17, 18 and 68 are Ctrl, Alt and D. The page expects to sit in a frame: both the
    // event-log jump and the reload act on parent. ReloadByPath("parent") yields
    // parent.location.replace(parent.location.pathname), which drops a query string and adds no
    // history entry. The percentage is fixed when the text is built, so progress moves only
    // because each reload, 1000 ms after loading, asks the server again.
    page << Lines({"  <title>Orvane Perceva Diagnostics</title>",
                   mainStyleSheet,
                   "<style> body { background: white; } </style>",
                   "<SCRIPT language='JavaScript'>",
                   "var ctrl = false;",
                   "var alt = false;",
                   "var d_key = false;",
                   "function KeyDown(e)",
                   "{",
                   "  var scanCode = e.keyCode;",
                   "  if (scanCode == 17)",
                   "    ctrl = true;",
                   "  else if (scanCode == 18)",
                   "    alt = true;",
                   "  else if (scanCode == 68)",
                   "    d_key = true;",
                   "  if (ctrl && alt && d_key)",
                   "  {",
                   "    ctrl = false;",
                   "    alt = false;",
                   std::string("    parent.location='") + eventLogUrl + "';",
                   "  }",
                   "  return true;",
                   "}",
                   "function KeyUp(e)",
                   "{",
                   "  var scanCode = e.keyCode;",
                   "  if (scanCode == 17)",
                   "    ctrl = false;",
                   "  else if (scanCode == 18)",
                   "    alt = false;",
                   "  return true;",
                   "}",
                   "function reloadPage()",
                   "{",
                   "   " + ReloadByPath("parent") + ";",
                   "}",
                   "</SCRIPT>",
                   "</head>",
                   "<body onLoad=\"setTimeout('reloadPage()',1000)\" onKeyDown=\"KeyDown(event)\" "
                   "onKeyUp=\"KeyUp(event)\">",
                   noRightClick,
                   "<table align=center>",
                   "  <tr><td class=head align=center>" +
                       (german ? "Orvane Perceva Diagnostics " + loading : loading + " Orvane Perceva Diagnostics") +
                       "</td></tr>",
                   "  <tr><td align=center>" + Translate("Identifying system hardware, please wait...") + "</td></tr>",
                   "  <tr><td align=center><img src='hourglassani.gif'></td></tr>",
                   "</table>",
                   "<table align=center>",
                   "  <tr><td id='idStatus' align=center>" + (german ? name + " " + loading : loading + " " + name) +
                       "</td></tr>",
                   "  <tr>",
                   "    <td width=400><div style='border:thin inset; width:100%;'><div id='idProgress' "
                   "style='background-color:#3399CC; width:" +
                       p + "%'><center><b>" + p + "%</b></center></div></div></td>",
                   "  </tr>",
                   "</table>",
                   "</body>",
                   "</html>"});
    return page.str();
}

// The script tests for a closed opener as well as a missing one. The opener is sent on before the
// window closes, since the script belongs to the window it closes.
std::string DiagStartPage() {
    return Lines({"<html>",
                  "<head>",
                  "  <title>Orvane Perceva Diagnostics</title>",
                  mainStyleSheet,
                  "</head>",
                  "<SCRIPT language='JavaScript'>",
                  "function diagHomePage()",
                  "{",
                  "  if (!window.opener || window.opener.closed) {",
                  "    location.replace('/diagnostics/default.htm');",
                  "    return;",
                  "  }",
                  "  opener.location='/diagnostics/default.htm';",
                  "  window.close();",
                  "}",
                  "</SCRIPT>",
                  "<body onLoad='diagHomePage()'>",
                  noRightClick,
                  "</body>",
                  "</html>"});
}

// Must be loaded in a frame whose parent holds headerFrame and menuFrame. doTab runs first; if it
// failed, the script would stop and the menu frame would keep its page.
std::string StatusRedirectPage() {
    return Lines({"<html>", "<head>", menuStyleSheet, "</head>",
                  "<body onLoad=\"parent.frames.headerFrame.doTab(2);parent.frames.menuFrame.location='statusmenu."
                  "htm';\">",
                  noRightClick, "</body>", "</html>"});
}

// Reloading the opener's log lets it show the new note. The page has to run in a window opened by
// another page, as the script reaches the close only after using the opener.
std::string HvlEntryClosePage() {
    return "<html><body onLoad=\"window.opener.location.href='hvllog.htm';window.close();\"></body></html>";
}

std::string FileSaveAnswerPage(bool fileExisted) {
    // The explicit std::string starts the joining, because two character pointers cannot be added.
    return Lines({"<html>", "<head>", menuStyleSheet, "</head>",
                  std::string("<body onLoad=\"parent.frames.dataFrame.location='") +
                      (fileExisted ? "fileVerifyExisted.htm" : "fileVerifyNotExisted.htm") + "';\">",
                  "</body>", "</html>"});
}

// Only the body lines are escaped; head and end are fixed markup and go through Lines. An empty
// list gives a page with just the link back.
std::string ErrorPage(const std::vector<std::string>& bodyLines) {
    std::string page = Lines({"<html>", "<head>", mainStyleSheet, "</head>", "<body>"});
    for (const std::string& line : bodyLines)
        page += HtmlEscape(line.c_str()) + "\n";
    // The way back to the page whose form or link led here.
    page += "<p><a href=\"javascript:history.back()\">" + HtmlEscape(Translate("Back").c_str()) + "</a></p>\n";
    return page + Lines({"</body>", "</html>"});
}

// An empty cause adds nothing, not even the blank. The cause is appended untranslated and the
// result is not yet escaped.
std::string RefusedRequestText(const std::string& cause) {
    return Translate(RefusedRequestReason) + (cause.empty() ? "" : " " + cause);
}

std::string RefusedRequestPage(const std::string& cause) {
    return ErrorPage({Translate("Forbidden"), RefusedRequestText(cause)});
}

// The tag stands ahead of the navigation, so its alert is answered before the browser leaves for
// the save-as page.
std::string BadFileNamePage() {
    return Lines({"<html>", "<head>", menuStyleSheet, "</head>", "<body>", "<script language=Javascript>",
                  "<!.BadFormat>", "window.location = 'filesave.htm';", "</script>", "</body>", "</html>"});
}

// Takes the untranslated text because the translation happens here.
std::string AdministratorOnlyPage(const char* refused) {
    return ErrorPage({Translate("Forbidden"), Translate(refused)});
}

std::string LocalAdministratorOnlyText() {
    return Translate("Only a local administrator can save files on the server. Use the browser's own save instead.");
}

std::string LocalAdministratorOnlyPage() { return ErrorPage({Translate("Forbidden"), LocalAdministratorOnlyText()}); }
