// The skeleton of the diagnostics window: the main frameset (Default), the
// header's tab bar with its script and command row (HeaderTabs), the exit
// confirmation script (ExitPrompt) and the custom-test frameset
// (CustomTestFrames).
#include "ui/vek/private/sentrid/extension/DiagTags.h"

#include "xml/DebugOutput.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/private/sentrid/pages/FactoryScript.h"
#include "ui/vek/private/sentrid/extension/GeneratedPages.h"
#include "ui/vek/XmlToJavaScript.h"
#include "xml/Translator.h"
#include "platform/jvrcommon/qhx.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <sstream>

namespace {

// One tab of the header. Its position in headerTabs is the tab number used everywhere else: in the
// cell ids, in doTab, in TabShown and in currentTabIndex. Moving an entry therefore means changing
// the numbers in those places too.
struct HeaderTab {
    const char* label;
    const char* menuPage;
    bool translated;
};
const HeaderTab headerTabs[] = {
    {"Survey", "surveymenu.htm", false}, {"Test", "testmenu.htm", true},      {"Status", "statusmenu.htm", true},
    {"Log", "logmenu.htm", true},        {"Help", "help/helpmenu.htm", true},
};
constexpr int tabCount = static_cast<int>(sizeof headerTabs / sizeof headerTabs[0]);
// Must stay the position of the Log entry in headerTabs; HeaderTabs uses it to decide whether the
// logs are fetched.
constexpr int logTab = 3;

// Survey-only mode hides Test (1) and Status (2), and keeps Log (3) only when health data is
// available. Outside that mode the health check is not called at all, because the OR stops at its
// first true side.
bool TabShown(int index) {
    bool surveyOnly = DiagVekServer::surveyOnlyEnvior;
    switch (index) {
    case 1:
    case 2: return !surveyOnly;
    case 3: return !surveyOnly || qhxIsHealthAvailable();
    default: return true;
    }
}

// Writes script lines that look up the element with id 'save', the span that SaveLink puts out;
// the two ids have to agree.
void SaveLinkVisibility(std::ostringstream& out, const char* indent, bool shown) {
    out << indent << "document.getElementById('save').style.display = '" << (shown ? "inline" : "none") << "';\n"
        << indent << "document.getElementById('save').style.visibility = '" << (shown ? "visible" : "hidden") << "';\n";
}

// variable is the name of a script variable, not a number: the browser joins its value into the
// id. With currenttab at 2 the lines address tab2left, tab2 and tab2right, the ids that TabCells
// writes.
void TabColours(std::ostringstream& out, const char* variable, bool highlighted) {
    const char* left = highlighted ? "url(hitableft.gif)" : "url(tableft.gif)";
    const char* colour = highlighted ? "#006699" : "#000000";
    const char* right = highlighted ? "url(hitabright.gif)" : "url(tabright.gif)";
    out << " document.getElementById(\"tab\"+" << variable << "+\"left\").style.backgroundImage=\"" << left << "\";\n"
        << " document.getElementById(\"tab\"+" << variable << ").style.backgroundColor=\"" << colour << "\";\n"
        << " document.getElementById(\"tab\"+" << variable << "+\"right\").style.backgroundImage=\"" << right
        << "\";\n";
}

void HeaderScript(std::ostringstream& out, bool factory) {
    out << "<SCRIPT language='JavaScript'>\n";
    out << "function doAbout(){\n";
    SaveLinkVisibility(out, "  ", false);
    out << "}\n";
    out << "function doTab(index){\n";
    // In factory mode CommandRow writes a Save link only while debug output is on, so doTab
    // touches the link under the same condition.
    if (factory) {
        if (DebugOutputEnabled())
            SaveLinkVisibility(out, "   ", true);
    } else {
        // Save is hidden on the Help (4) and Test (1) tabs and shown on the others.
        out << " if ((index == 4) || (index == 1))\n {\n";
        SaveLinkVisibility(out, "   ", false);
        out << " }\n else\n {\n";
        SaveLinkVisibility(out, "   ", true);
        out << " }\n";
    }
    out << " lasttab=currenttab;\n currenttab=index;\n";
    // The old tab is dimmed before the new one is lit. On a second click on the same tab both
    // variables are equal, and this order leaves it lit.
    TabColours(out, "lasttab", false);
    TabColours(out, "currenttab", true);
    out << "}\n";
    // Takes a reloaded header back to the tab the server remembers. With currentTabIndex 2 and
    // "statusmenu.htm" the script reads: if currenttab is not 2, load statusmenu.htm into the menu
    // frame and call doTab(2). Without a remembered page the function is empty.
    out << "function doCurrentTab(){\n";
    // Both values only ever hold the header's own tabs and pages; the page is
    // escaped all the same, so that no later change can open the script.
    if (mostRecentMenuPage && *mostRecentMenuPage)
        out << "  if (currenttab != " << currentTabIndex << ")\n  {\n    parent.menuFrame.location='"
            << JavaScriptStringText(mostRecentMenuPage) << "';\n    doTab(" << currentTabIndex << ");\n  }\n";
    out << "}\n";
    out << "function saveFile(){\n  parent.frames.dataFrame.remoteSave();\n}\n";
    out << "</SCRIPT>\n";
}

void TabCells(std::ostringstream& out, int index) {
    const HeaderTab& tab = headerTabs[index];
    // The header is always written with the Survey tab lit, which matches the surveymenu.htm that
    // Default loads into the menu frame; moving to another tab is left to the script.
    bool highlighted = index == 0;
    std::string label = tab.translated ? Translate(tab.label) : tab.label;
    out << "   <td class=\"" << (highlighted ? "hitableft" : "tableft") << "\" id=\"tab" << index
        << "left\">&nbsp;</td>\n";
    out << "   <td class=\"" << (highlighted ? "hitab" : "tab") << "\" id=\"tab" << index
        << "\" height=\"25\" align=center>\n";
    if (index == 1)
        out << "     <a target=menuFrame href='" << tab.menuPage << "' onClick='doTab(" << index << ")'>";
    else
        out << "     <a target=menuFrame href=\"" << tab.menuPage << "\" onClick=\"doTab(" << index << ")\">";
    out << label << "</a>\n";
    out << "   </td>\n";
    out << "   <td class=\"" << (highlighted ? "hitabright" : "tabright") << "\" id=\"tab" << index
        << "right\">&nbsp;</td>\n";
}

void SaveLink(std::ostringstream& out, const char* onClick) {
    out << "   <span id='save' style='Visibility:visible;'><a href=\"#\" onClick=\"" << onClick << "\" title=\""
        << Translate("Saves current page") << "\"> " << Translate("Save") << " </a>&nbsp;</span>\n";
}

// Writes the links beside the tabs. Factory mode gets at most Save; otherwise there are Save and
// About, plus Exit in the boot environment, or Print and the home page link elsewhere.
void CommandRow(std::ostringstream& out, bool factory) {
    out << "<table cellspacing=\"0\" cellpadding=\"3\" border=\"0\" height=50 width=100% bgcolor=#006699>\n";
    out << " <tr><td align=right>\n";
    bool quillon = IsQuillonMode();
    if (factory) {
        if (DebugOutputEnabled())
            SaveLink(out, "parent.frames.dataFrame.saveConfig()");
    } else {
        if (clientAddress == htonl(INADDR_LOOPBACK))
            SaveLink(out, "parent.frames.dataFrame.saveConfig()");
        else
            SaveLink(out, "saveFile();");
        // The script's frames[4] is the data frame, counted in the order in which Default writes
        // the frames: invisible 0, command 1, header 2, menu 3, data 4. Adding or moving a frame
        // there changes what is printed.
        if (!quillon)
            out << "   <a href='javascript:parent.frames[4].focus();parent.frames[4].print();' title=\""
                << Translate("Prints current page to a printer or file") << "\"> " << Translate("Print")
                << " </a>&nbsp;\n";
        out << "   <a href=about.htm target=dataFrame title=\""
            << Translate("Displays information about this version of Orvane Perceva Diagnostics") << "\"> "
            << Translate("About") << " </a>&nbsp;\n";
        // The Exit link calls doExit, the script function that ExitPrompt writes.
        if (quillon)
            out << "   <a href=\"#\" onClick=\"doExit()\" title=\""
                << Translate("Terminates this session of Orvane Perceva Diagnostics, canceling any running tests")
                << "\"> " << Translate("Exit") << " </a>&nbsp;\n";
        else
            out << "   &nbsp<a href=\"/\" title=\"" << Translate("Device Home Page") << "\" target='_parent'> "
                << Translate("Device Home Page") << " </a>&nbsp;\n";
    }
    out << " </td></tr>\n <tr><td>&nbsp;</td></tr>\n</table>\n";
}

}  // namespace

// The two fields are checked independently, so "7" with "logmenu.htm" keeps the tab and changes
// the page. The comparison is of whole texts, so "02" is not taken for 2. The pointer is set to
// the table's own string and not to the caller's, which may be gone after the call.
void KeepHeaderReturn(const std::string& tab, const std::string& menuPage) {
    for (int index = 0; index < tabCount; ++index) {
        if (tab == std::to_string(index))
            currentTabIndex = index;
        if (menuPage == headerTabs[index].menuPage)
            mostRecentMenuPage = headerTabs[index].menuPage;
    }
}

int Default(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // Each load of the main window leaves advanced mode, so it has to be entered anew.
    DiagVekServer::advancedMode = false;
    // ReadBootLanguage turns "JPN" into "ja"; both forms are accepted here.
    bool japanese = quillonLanguage == "ja" || quillonLanguage == "JPN";
    std::ostringstream out;
    // Four rows: two of height 0 for the invisible and command frames, the header with 150 pixels
    // (200 for Japanese), and the rest for the inner frameset with menu and data.
    out << "<frameset  rows='0,0," << (japanese ? 200 : 150)
        << ",*' framespacing=0 frameborder=0 border=0 onUnload='doExit()'>\n"
        << "<frame name='invisibleFrame' src='empty.htm' noresize marginwidth=0 marginheight=0 scrolling=auto>\n"
        << "<frame name='commandFrame' src='xmlcommand.htm' noresize marginwidth=0 marginheight=0 scrolling=auto>\n"
        << "<frame name='headerFrame' src='header.htm' marginWidth=0 marginHeight=0 scrolling='no'>\n"
        << "<frameset  cols='180,*' framespacing=0 frameborder=0 border=0 name='bottomFrame' >\n"
        << "<frame name='menuFrame' src='surveymenu.htm' marginWidth=10 marginHeight=10 scrolling='auto'>\n"
        << "<frame name='dataFrame' src='survey.htm' marginWidth=10 marginHeight=10 scrolling='auto'>\n"
        << "</frameset>\n</frameset>\n";
    return WriteTagText(ecb, writer, out.str());
}

int HeaderTabs(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // Has to come before HeaderScript, which writes the remembered tab and page into doCurrentTab.
    // With a script file the header thus goes to the Status tab, number 2 in headerTabs.
    if (RunScriptFile()) {
        dbgprintf("found script file .src.xml\n");
        KeepHeaderReturn("2", "statusmenu.htm");
    }
    bool factory = IsFactoryMode();
    std::ostringstream out;
    HeaderScript(out, factory);
    out << "<table cellspacing=\"0\" cellpadding=\"0\" border=\"0\">\n <tr>\n";
    bool logShown = false;
    for (int index = 0; index < tabCount; ++index) {
        if (!TabShown(index))
            continue;
        TabCells(out, index);
        logShown = logShown || index == logTab;
    }
    out << " </tr>\n</table>\n";
    // The engine is asked for its error and test logs only when the Log tab can be reached.
    // Nothing of the replies is written into the header.
    if (logShown) {
        ExecuteDiagCommand("<diagErrorLog/>");
        ExecuteDiagCommand("<diagTestLog/>");
    }
    CommandRow(out, factory);
    return WriteTagText(ecb, writer, out.str());
}

int ExitPrompt(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    std::ostringstream out;
    out << "<script language='JavaScript'>\nfunction doExit(){\n";
    // On the boot CD, confirming sends the top window to the command that stops the environment;
    // elsewhere it loads exit.htm and closes the window.
    if (IsBootCdMode()) {
        out << "  if(window.confirm('"
            << JavaScriptStringText(Translate("You have decided to exit Perceva Diagnostics. Click \"OK\" to eject the "
                                              "Perceva Diagnostics CD and reboot or \"Cancel\" to return to Perceva "
                                              "Diagnostics."))
            << "')) {\n"
            << "    top.location = \"http://localhost/cgi-bin/webspawn.cgi?/etc/init.d/stop_quillon.sh -display "
               ":0+http://localhost/rebooting.php\";\n"
            << "  }\n";
    } else {
        // The question is put together in the browser from two translated parts with the fixed
        // word "Cancel" between them. Both parts are escaped, since an apostrophe in a translation
        // would otherwise end the script's string.
        out << "  if(window.confirm('"
            << JavaScriptStringText(Translate(
                   "You have decided to exit the Diagnostics Utility. Click \"OK\" to exit back to Kelvora or"))
            << "'+' \"Cancel\" ' + '" << JavaScriptStringText(Translate("to return to Diagnostics."))
            << "')){\n"
            // Only the administrator's exit stops the server: anyone else's
            // closes the window and asks for no stop that would be refused.
            << "    location='exit.htm" << (DiagVekServer::administratorRequest ? "?killDiags=1" : "")
            << "';\n    top.close();\n  }\n";
    }
    out << "}\n</script>\n";
    return WriteTagText(ecb, writer, out.str());
}

int CustomTestFrames(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    bool quillon = IsQuillonMode();
    // Returns a script line that writes the opening frameset, as its row height depends on the
    // browser's screen. The doubled escapes leave a backslash before each quote in the script; 75
    // gives rows of "75%,*".
    auto frameset = [](int percent) {
        return "  document.write('<frameset rows=\\\"" + std::to_string(percent) +
               "%,*\\\" framespacing=0 frameborder=1 border=1 scrolling=\\\"no\\\">')\n";
    };
    std::ostringstream out;
    // The button frame gets a larger share on screens up to 800 pixels wide: 75 percent against
    // 52, or 68 against 46 in the boot environment. The two frames and the closing tag follow
    // outside the script and are the same for every width.
    out << "<script language='Javascript'>\nvar screenWidth = screen.width;\nif (screenWidth <= 800)\n"
        << frameset(quillon ? 68 : 75) << "else\n"
        << frameset(quillon ? 46 : 52) << "</script>\n"
        << "<frame name=\"buttonFrame\" src=\"custombuttons.htm\" marginwidth=0 marginheight=0 scrolling=\"no\"/>\n"
        << "<frame name=\"testFrame\" src=\"customtest.htm\" marginWidth=0 marginHeight=0 scrolling=\"auto\"/>\n"
        << "</frameset>\n";
    return WriteTagText(ecb, writer, out.str());
}
