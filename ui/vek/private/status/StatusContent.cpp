// The status page's body (StatusContent): the frame with its ids and empty
// cells, one row per test of the job, and the page's two save steps; and
// the Retest post (StatusPost).
#include "ui/vek/private/status/StatusPages.h"

#include "xml/DebugOutput.h"
#include "ui/vek/private/quicktest/OfferedTests.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/private/sentrid/extension/GeneratedPages.h"
#include "ui/vek/private/sentrid/extension/PageText.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "ui/vek/private/sentrid/saving/LogPageSave.h"
#include "ui/vek/private/sentrid/extension/RequestOrigin.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "ui/vek/XmlToJavaScript.h"
#include "xml/xmldef.h"

#include <cstdlib>
#include <sstream>

namespace {

std::string Html(const std::string& text) { return HtmlEscape(text.c_str()); }

long Number(const XmlObject& element, const char* name) {
    return std::strtol(element.GetAttributeValue(name).c_str(), nullptr, 10);
}

const char* ScrollHeight() {
    if (std::getenv("FACTORY"))
        return "355px";
    if (std::getenv("QUILLON"))
        return "345px";
    return "300px";
}

void WriteRow(std::ostringstream& out, std::size_t i) {
    out << "<tr" << (i % 2 ? " bgcolor='#eeeeee'" : "") << ">\n"
        << "<td width='40%'><img id='gif" << i << "' src='unknown.gif'><span id='caption" << i
        << "'>&nbsp;</span></td>\n"
        << "<td width='35%' id='state" << i << "'>&nbsp;</td>\n"
        << "<td width='15%'><div class='sunken' style='border:2px inset; width:100%'>"
        << "<div id='progress" << i << "' style='background-color:#FFFFFF; width:0%'>&nbsp;</div></div></td>\n"
        << "<td width='8%' id='testTime" << i << "'>&nbsp;</td>\n"
        << "</tr>\n";
}

// Said once, on the page that answers a Retest that had nothing to repeat.
void WriteRetestNote(std::ostringstream& out) {
    if (!statuspage::nothingToRetest)
        return;
    statuspage::nothingToRetest = false;
    out << "<tr><td id='retestNote' align=center><b>"
        << Html(Translate("Nothing to retest: no test has run since the program started.")) << "</b></td></tr>\n";
}

void WriteFrame(std::ostringstream& out, const std::string& caption, std::size_t rows) {
    out << "<table width='100%' height='100%' cellspacing=0 cellpadding=0 border=0><tr>"
        << "<td colspan=2 align=left valign=top>\n"
        << "<form name='statusForm' method=POST>\n"
        << "<table width='100%' border=0>\n"
        << "<tr><td class='head'>" << Html(Translate("Test Status")) << "</td></tr>\n"
        << "<tr><td id='jobCaption'><b>" << Html(caption) << "</b></td></tr>\n"
        << "<tr><td><hr></td></tr>\n"
        << "<tr><td id='jobStatus' align=center nowrap>&nbsp;</td></tr>\n";
    WriteRetestNote(out);
    out << "</table>\n"
        << "<table border=0><tr>\n"
        << "<td width='500px'><div class='sunken' style='border:2px inset; width:500px'>"
        << "<div id='jobProgress' style='background-color:#3399CC; width:0%'>&nbsp;</div></div></td>\n"
        << "<td id='cancelRetest' style='visibility:visible'>&nbsp;</td>\n"
        << "<td id='retest'>&nbsp;</td>\n"
        << "</tr></table>\n"
        << "<table width='100%' border=0><tr><td id='jobLoop'>&nbsp;</td></tr></table>\n"
        << "<table width='100%' border=0 cellspacing=0><tr class='heading'>"
        << "<td width='40%'>" << Html(Translate("Device")) << ", " << Html(Translate("Test")) << "</td>"
        << "<td width='35%'>" << Html(Translate("Status")) << "</td>"
        << "<td width='15%'>" << Html(Translate("Test Progress")) << "</td>"
        << "<td width='10%'>" << Html(Translate("Test Time")) << "</td></tr></table>\n"
        << "<div class='testList' style='overflow:auto; height:" << ScrollHeight() << "'>\n"
        << "<table width='100%' border=0 cellspacing=0>\n";
    for (std::size_t i = 0; i < rows; ++i)
        WriteRow(out, i);
    out << "</table>\n</div>\n</form>\n"
        << "<form name='promptForm' method=POST>\n"
        << "<input type=hidden name='device' value=''>\n"
        << "<input type=hidden name='test' value=''>\n"
        << "<input type=hidden name='selection' value=''>\n"
        << "<div id='rootIt' style='position:absolute; left:20px; top:20px; visibility:hidden; display:none; "
           "background-color:#FFFFFF; border:2px outset'>\n"
        << "<div id='handleIt' class='head'>&nbsp;</div>\n"
        << "<div id='scrollContainerIt'><div id='scrollContentIt'>&nbsp;</div></div>\n"
        << "</div>\n</form>\n"
        << "<form name='cancelTestingForm' method=POST>\n"
        << "<input type=hidden name='cancelTesting' value=''>\n"
        << "</form>\n";
}

// The save step: a local administrator saves the page on the server (the
// step the log pages share, with the job status as the report); anyone
// else is told that only a local administrator saves there, under the
// refusal's status, and no file is written.
void WriteSave(std::string& page, EXTENSION_CONTROL_BLOCK* ecb, const XmlObject& form) {
    std::string saveAs = form.GetAttributeValue(xmldef::saveAs);
    if (!saveAs.empty() && !RequestIsLocalAdministrator(ecb)) {
        if (ecb)
            ecb->dwHttpStatusCode = 403;
        page += "<script language=Javascript>\n  alert('" + JavaScriptStringText(LocalAdministratorOnlyText()) +
                "');\n  location = \"status.htm?saveConfig=0\";\n</SCRIPT>\n";
        return;
    }
    AppendLogPageSave(ecb, page, statuspage::keptJobStatus, saveAs, form.GetAttributeValue(xmldef::saveConfig),
                      "status.htm");
}

}  // namespace

int StatusContent(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    statuspage::ResetForPageLoad();
    ExecuteDiagCommand("<diagJobStatus/>");
    statuspage::keptJobStatus = XmlObject(DiagVekServer::XmlCommandResult);
    const XmlObject& status = statuspage::keptJobStatus;
    std::string caption = status.GetAttributeValue(xmldef::caption);
    std::size_t rows = status.FindObjects(xmldef::diagUpdate).size();
    long totalTime = Number(status, xmldef::totalTestTime);
    long elapsed = Number(status, xmldef::elapsedTime);
    long percent = Number(status, xmldef::percentComplete);
    // The request's form was parsed, with its side effects, before the page
    // was expanded: only the two save fields are read here.
    XmlObject form;
    ForEachFormField(ecb && ecb->lpbData ? reinterpret_cast<const char*>(ecb->lpbData) : "",
                     [&form](const std::string& name, const std::string& value) {
                         if (compare_nocase(name, xmldef::saveAs) == 0 || compare_nocase(name, xmldef::saveConfig) == 0)
                             form.SetAttribute(name, value);
                     });

    std::ostringstream out;
    if (totalTime >= 3600 && percent <= 99)
        out << "<BODY onload=\"setTimeout('" << ReloadByPath("") << "', " << (totalTime - elapsed) * 1000 << ");\">\n";
    else
        out << "<BODY>\n";
    WriteFrame(out, caption, rows);
    if (rows > 0)
        testingWasStarted = true;
    std::string page = out.str();
    WriteSave(page, ecb, form);
    page += "</td></tr></table></BODY>";
    return WriteTagText(ecb, writer, page);
}

void StatusPost(const std::string&) {
    // A Retest before any refresh saw a test has nothing to run: the page
    // that answers says so.
    if (statuspage::diagRun.FindObjects(xmldef::runTest).empty()) {
        statuspage::nothingToRetest = true;
        return;
    }
    // A retest runs only tests this client may start.
    RequireOfferedJob(jobTestOffer, statuspage::diagRun);
    ExecuteDiagCommand(statuspage::diagRun.GetXmlString());
}
