// The menus of the Test and Log tabs and the small tags many templates
// share: the debug-output form, the condition legend, the context-menu
// blocker, the character set, the help file, the prompt refresh and the
// system name line.
#include "ui/vek/private/sentrid/extension/DiagTags.h"

#include "xml/DebugOutput.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/private/sentrid/extension/GeneratedPages.h"
#include "ui/vek/private/sentrid/extension/PageText.h"
#include "ui/vek/XmlToJavaScript.h"
#include "xml/Translator.h"
#include "xml/XmlObject.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/xmldef.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <sstream>

namespace {

// Writes the HTML that stands in for menu and helper tags in the page templates. Each tag handler
// reads the current mode and the shared DiagVekServer state, builds its text and passes it to the
// writer, directly or through WriteTagText. The test menu is one form put together by several
// functions: TestMenu opens it and TestModeFieldset closes it. The item numbers in the links go
// both into the element ids and into the calls of the menu scripts, so the two have to stay in
// step.
struct TestMenuItem {
    const char* label;
    const char* description;
    const char* page;
};
// The texts of these entries are English and are translated when a row is written. The page name
// goes into a quoted script argument and a quoted href, so it must not contain a single quote.
const TestMenuItem quickTest = {"Quick", "Runs a quick, general test on each device in a selected category",
                                "quicktest.htm"};
const TestMenuItem completeTest = {"Complete", "Performs maximum testing on each device in a selected category",
                                   "completetest.htm"};
const TestMenuItem customTest = {"Custom", "Performs maximum testing on selected devices with selected parameters",
                                 "customframe.htm"};

struct TestModeChoice {
    // Posted as testMode when the button is chosen, and compared with DiagVekServer::testMode to
    // find the checked one.
    const char* value;
    const char* label;
    const char* description;
    // True leaves the choice out for a browser that does not connect over the loopback address.
    bool localOnly;
};
const TestModeChoice testModes[] = {
    {"interactive", "Interactive",
     "In some cases you determine whether the test has passed or failed and may be prompted to insert or remove "
     "devices.",
     true},
    {"unattended", "Unattended",
     "Does not display prompts. If errors are found, they are displayed when testing is complete. No user "
     "intervention is required.",
     false},
};

// The beginning of a test menu row up to the link's title text.
void TestItemLink(std::ostringstream& out, const char* indent, int item, const TestMenuItem& entry) {
    // Anchor, cell and row are still open at the end, so the caller has to close them. Item 0 with
    // customTest gives the id item0 and the call doTestMenuItem(0,'customframe.htm'); the href
    // then loads the same page into dataFrame.
    out << indent << "<tr><td><a id='item" << item << "' onClick=\"doTestMenuItem(" << item << ",'" << entry.page
        << "')\" target=dataFrame href='" << entry.page << "' title='" << Translate(entry.description) << "'>"
        << Translate(entry.label);
}

// Also writes the end tag of the form that TestMenu opened, so nothing that belongs to the form
// may follow it.
void TestModeFieldset(std::ostringstream& out) {
    out << "  <fieldset style='padding-right: 1px; padding-left: 1px; padding-bottom: 1px; padding-top: 1px; "
           "border-bottom-color:white; border-top-color:white; border-left-color:white; "
           "border-right-color:white'>\n"
        << "    <legend>"
        << "Test Mode"
        << "</legend>\n"
        << "    <table>\n";
    bool local = clientAddress == htonl(INADDR_LOOPBACK);
    for (const TestModeChoice& choice : testModes) {
        // When the current mode is the interactive one, a remote browser therefore sees no button
        // checked.
        if (choice.localOnly && !local)
            continue;
        // A click submits the form at once; there is no separate button for it. The blank before
        // "checked" is needed, as it ends the unquoted onClick value.
        out << "      <tr><td><a title='" << Translate(choice.description)
            << "'><input type=radio name='testMode' value='" << choice.value << "' onClick=document.menuForm.submit();"
            << (DiagVekServer::testMode == choice.value ? " checked" : "") << ">" << Translate(choice.label)
            << "</a></td></tr>\n";
    }
    out << "    </table>\n  </fieldset>\n</form>\n";
}

// Unlike TestItemLink this writes the complete row. The label is inserted as given, so the caller
// translates it.
void LogLink(std::ostringstream& out, int item, const char* page, const std::string& label) {
    out << "  <tr><td><a id=item" << item << " onClick=\"doLogMenuItem(" << item << ", '" << page
        << "')\" target=dataFrame href='" << page << "'>" << label << "</a></td></tr>\n";
}

// Not passed through Translate, so it reads the same in every language and in all three forms that
// LogMenu gives the entry.
const char* const managementLogLabel = "Jarvel Log";

const char* const legendTable = "<table border=0 PADDING-RIGHT=1 PADDING-LEFT=1 PADDING-BOTTOM=1 PADDING-TOP=1>";

}  // namespace

int TestMenu(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    std::ostringstream out;
    out << "<form name='menuForm' method='POST'>\n";
    if (IsFactoryMode()) {
        out << "<SCRIPT language=Javascript>\nfunction ClearErrorLog(){\n"
               "document.menuForm.clearErrorLog.value = 'clearerrorlog';\ndocument.menuForm.submit();\n}\n"
               "</SCRIPT>\n";
        out << "  <fieldset>\n    <legend>"
            << "Type of Test"
            << "</legend>\n    <table>\n";
        // The number is the position in the menu, not a mark of the test: the custom test is item
        // 0 here and item 2 in the ordinary menu.
        TestItemLink(out, "", 0, customTest);
        out << "</a></td></tr>\n    </table>\n  </fieldset>\n";
        // Tells the header frame which test page to return to; the custom page is the only one
        // this menu offers.
        out << "<SCRIPT> parent.frames.headerFrame.mostRecentTestPage = \"customframe.htm\" </SCRIPT>\n";
        // The hidden field stays empty when a test mode button submits the form and is filled only
        // by ClearErrorLog, so the receiver can tell the two posts apart.
        out << "<br><br><br><a href=# onclick='ClearErrorLog();'>Clear Error Log</a>\n"
               "<input type='hidden' name='clearErrorLog' value=''>\n";
    } else {
        out << "  <fieldset>\n    <legend>"
            << "Type of Test"
            << "</legend>\n    <table>\n";
        TestItemLink(out, "      ", 0, quickTest);
        out << "</a></td></tr>\n";
        TestItemLink(out, "      ", 1, completeTest);
        out << "</a></td></tr>\n";
        TestItemLink(out, "      ", 2, customTest);
        out << "</a></td>\n     </tr>\n";
        out << "    </table>\n  </fieldset>\n  <br>\n  <br>\n";
    }
    TestModeFieldset(out);
    return WriteTagText(ecb, writer, out.str());
}

int LogMenu(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // The command's answer is read from the shared XmlCommandResult on the next line, so no other
    // command may run between the two.
    ExecuteDiagCommand("<diagJobStatus/>");
    std::string state = XmlObject(DiagVekServer::XmlCommandResult).GetAttributeValue(xmldef::currentState);
    bool surveyOnly = DiagVekServer::surveyOnlyEnvior;
    std::ostringstream out;
    out << "<SCRIPT LANGUAGE=\"JavaScript\">\n  function loadFrames(){\n"
           "    parent.frames.invisibleFrame.location='empty.htm';\n";
    // The script only defines loadFrames; the page has to call it. The numbers must match the rows
    // below: the management log is item 0 when it stands alone, and the error log is item 1 in the
    // full menu.
    if (surveyOnly)
        out << "    parent.frames.dataFrame.location='hvllog.htm';\n    doLogMenuItem(0, 'hvllog.htm');\n";
    else
        out << "    parent.frames.dataFrame.location='errorlog.htm';\n    doLogMenuItem(1, 'errorlog.htm');\n";
    out << "  }\n</SCRIPT>\n";
    out << "<table>\n";
    if (!surveyOnly) {
        LogLink(out, 0, "testlog.htm", Translate("Test Log"));
        LogLink(out, 1, "errorlog.htm", Translate("Error Log"));
    }
    if (!IsBootCdMode()) {
        // Availability is tested first, so without it the entry is plain text even during a test.
        // While a job runs, the link only shows an alert. Any other state, an empty one included,
        // gives the working link.
        if (!qhxIsHealthAvailable())
            out << "  <tr><td>" << managementLogLabel << "<br>&nbsp;&nbsp;&nbsp;&nbsp; (" << Translate("Not available")
                << ")</td></tr>\n";
        else if (state == "running")
            out << "  <tr><td><a id=item2 onClick=\"alert('"
                << JavaScriptStringText(Translate("Please wait for testing to complete")) << "')\" href=#>"
                << managementLogLabel << "</a></td></tr>\n";
        else
            LogLink(out, surveyOnly ? 0 : 2, "hvllog.htm", managementLogLabel);
    }
    out << "</table>\n<br><br><br>\n";
    return WriteTagText(ecb, writer, out.str());
}

int DebugEnable(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    std::ostringstream out;
    // The box shows the present setting; nothing is switched here. Browsers send no field for an
    // unticked box, so switching off arrives as a post without debugEnableCheckbox.
    out << "<form name='debugEnableForm' method='post'>\n<table>\n"
        << "<tr><td><input type='checkbox' name='debugEnableCheckbox'" << (DebugOutputEnabled() ? " checked=true" : "")
        << ">Check here to enable debug output on the console.</td></tr>\n"
        << "<tr><td>" << BuildButton(Translate("Submit"), "document.debugEnableForm.submit()", "") << "</td></tr>\n"
        << "</table>\n</form>\n";
    return WriteTagText(ecb, writer, out.str());
}

int ConditionLegend(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    std::ostringstream out;
    // This part and the version list below depend on separate conditions, so the tag may give
    // both, one or neither.
    if (!DiagVekServer::surveyOnlyEnvior)
        out << "<fieldset><legend><b>" << Translate("Condition Legend") << "</b></legend>\n"
            << legendTable << "\n"
            << "<tr><td><img src='unknown.gif' height='9' width='9'><font size=1 color=white>" << Translate("Unknown")
            << "</td></tr>\n"
            << "<tr><td><font size=1 color=white><img src='ok.gif' height='9' width='9'>" << Translate("OK")
            << "</td></tr>\n"
            << "<tr><td><font size=1 color=white><img src='failed.gif' height='9' width='9'>" << Translate("Failed")
            << "</td></tr></table></fieldset>\n";
    // getenv returns null only if HOME is not set at all; a HOME set to an empty string also
    // suppresses the list.
    if (IsFactoryMode() && !std::getenv("HOME")) {
        std::list<std::string> versions = SingleEmptyList();
        // Without entries the whole fieldset is left out, so no bare caption appears.
        if (!versions.empty()) {
            out << "<BR>\n<BR>\n<fieldset><legend><b>" << Translate("Component Version") << "</b></legend>\n"
                << legendTable << "\n";
            for (const std::string& entry : versions)
                out << "<tr><td><font size=1 color=white>" << entry << "</td></tr>\n";
            out << "</table></fieldset>\n";
        }
    }
    return WriteTagText(ecb, writer, out.str());
}

int DisableRightClick(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // In other modes nothing is written, and the tag still returns 1. The text goes through "%s"
    // because the writer takes a format string.
    if (IsQuillonMode() || IsFactoryMode())
        writer(ecb, "%s", "<SCRIPT LANGUAGE='javascript' SRC='/diagnostics/norightclick.js'></SCRIPT>\n");
    return 1;
}

int GetCharSet(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // Here the name itself is the format string, which works because neither name contains a
    // percent sign. Every language but Japanese gets iso-8859-1.
    writer(ecb, DiagVekServer::Language == "ja" ? "x-sjis" : "iso-8859-1");
    return 1;
}

std::string HelpDocumentLink() {
    return IsQuillonMode() ? "offline/WebHelp/PercevaDiags.htm" : "online/WebHelp/PercevaDiags.htm";
}

int HelpFileName(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // The temporary string lives until the call has ended, so the pointer stays valid for the
    // writer.
    writer(ecb, "%s", HelpDocumentLink().c_str());
    return 1;
}

int PromptRefresh(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // The timer is written only while a prompt is waiting, and 600000 ms is ten minutes.
    // ReloadByPath("") gives location.replace(location.pathname), which has no quotes and so fits
    // inside the quoted setTimeout argument.
    if (DiagVekServer::currentlyPromptingUser)
        writer(ecb, "%s",
               ("<script language=Javascript>\n  setTimeout(\"" + ReloadByPath("") + "\", 600000);\n</script>\n").c_str());
    return 1;
}

// Writes a line break, preceded by the system name line except in boot CD mode; there is no script
// in it. The name is itself a tag, which has to be expanded in its turn.
int ClockScript(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    std::ostringstream out;
    if (!IsBootCdMode())
        out << "<b><!.SystemStringName></b>\n";
    out << "<BR>\n";
    return WriteTagText(ecb, writer, out.str());
}
