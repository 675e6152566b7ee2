// The test log and error log pages. Everything a log brings (captions,
// descriptions, details, repairs, codes, times) is HTML-escaped; the
// translated confirm text is escaped for its script string.
#include "ui/vek/private/sentrid/pages/LogPages.h"
#include "platform/jvrcommon/base/JvrError.h"

#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "webserver/http/HttpText.h"
#include "ui/vek/private/sentrid/saving/LogPageSave.h"
#include "xml/Translator.h"
#include "ui/vek/XmlToJavaScript.h"
#include "xml/xmldef.h"

#include <cstdlib>
#include <iostream>
#include <vector>

namespace {

// Builds the test log and error log pages and clears the logs behind them. Each page first sends
// the engine a command, then takes its log from a different place: the test log from the shared
// DiagVekServer::XmlCommandResult, the error log from its file. The rows follow under a fixed
// heading, a clear button appears if the log has entries, and the save step is added last, before
// the page is written. The button submits the page's form, whose post ends in ClearEngineLog,
// which reads the shared result again to learn whether the engine refused.
std::string Escaped(const std::string& text) { return HtmlEscape(text.c_str()); }

// A count from the log: decimal text, anything else counts as 0.
long Count(const XmlObject& element, const char* attribute) {
    // strtol reads leading digits and stops at the first other character, so "12 runs" counts as
    // 12 and a missing attribute as 0.
    return std::strtol(element.GetAttributeValue(attribute).c_str(), nullptr, 10);
}

// The row colour: empty, then "#eeeeee", alternating after each row.
class RowColour {
public:
    const std::string& Now() const { return colour; }
    // Kept apart from Now so that the colour advances only after a row was really written; skipped
    // entries then do not disturb the alternation.
    void Next() { colour = colour.empty() ? "#eeeeee" : ""; }

private:
    std::string colour;
};

std::string ClearScript(const char* formName) {
    // The page must contain a form of this name and a button that calls ClearLog(). Declining the
    // question submits nothing, so the log stays.
    return "function ClearLog(){\n  if (window.confirm('" +
           JavaScriptStringText(Translate("Are you sure that you want to clear the log?")) + "'))\n    document." +
           formName + ".submit();\n}\n";
}

std::string Heading(const char* title) {
    return "<table>\n<tr valign=top><td class='head'>" + Translate(title) + "</td></tr>\n</table><hr>\n";
}

struct HeadingCell {
    // The cell's opening tag with its width; the text goes behind it unescaped, so it must already
    // be HTML.
    const char* start;
    std::string text;
};

std::string HeadingRow(const char* tableStart, const std::vector<HeadingCell>& cells) {
    // The heading is a closed table of its own, so it stays in view while the rows scroll in the
    // box below. The columns line up only if the widths given here agree with those of the rows,
    // such as 500, 150 and 100 in the test log.
    std::string row = std::string(tableStart) + "\n  <tr class=heading>\n";
    for (const HeadingCell& cell : cells)
        row += std::string(cell.start) + cell.text + "</td>\n";
    return row + "  </tr>\n</table>\n";
}

bool HasChildElement(const XmlObject& element) { return element.GetNumberOfObjects() > 0; }

// The page's save step, from the request's saveAs and saveConfig.
void SaveStep(EXTENSION_CONTROL_BLOCK* ecb, std::string& page, const XmlObject& log, const XmlObject& form,
              const char* pageName) {
    // The save step gets the page by reference and adds to it, so the pages call it once their own
    // content is complete.
    AppendLogPageSave(ecb, page, log, form.GetAttributeValue(xmldef::saveAs),
                      form.GetAttributeValue(xmldef::saveConfig), pageName);
}

std::string TestLogRow(const XmlObject& record, const std::string& colour) {
    // The log holds passes and failures but the page shows runs: 3 passed and 1 failed give 4
    // tested, 1 failed and the failure image. A single failure is enough for that image.
    long failed = Count(record, xmldef::FailedCount);
    long passed = Count(record, xmldef::PassedCount);
    return "  <tr bgcolor='" + colour + "'>\n    <td width=500><img src='" + (failed != 0 ? "failed.gif" : "ok.gif") +
           "'>&nbsp;&nbsp;" + Escaped(record.GetAttributeValue(xmldef::TestCaption)) +
           "</td>\n    <td width=150 align=center>" + std::to_string(passed + failed) +
           "</td>\n    <td width=100 align=center>" + std::to_string(failed) + "</td>\n    <td align=center>" +
           Escaped(record.GetAttributeValue(xmldef::testTime)) + "</td>\n  </tr>\n";
}

// The rows of one error log record (number `index`): one per testResult
// whose first error has a caption.
std::string ErrorLogRows(const XmlObject& record, int index, RowColour& colour) {
    std::cerr << "ErrorRecord\n";
    std::string rows;
    std::vector<XmlObject*> results = record.FindObjects(xmldef::testResult);
    // The first result's caption stands for the whole record; a record without results yields no
    // rows.
    std::string testCaption = results.empty() ? "" : results.front()->GetAttributeValue(xmldef::TestCaption);
    long failed = Count(record, xmldef::FailedCount);
    for (size_t j = 0; j < results.size(); ++j) {
        std::cerr << "testResult\n";
        // Only the first error of a result is shown. A result without one, or whose error has no
        // caption, is passed over without using up a row colour.
        const XmlObject* error = results[j]->FindFirstMatch(xmldef::error, "");
        if (!error)
            continue;
        std::string description = error->GetAttributeValue(xmldef::caption);
        if (description.empty())
            continue;
        std::string detail = error->GetContent();
        const XmlObject* repairAction = error->FindFirstMatch(xmldef::repairAction, "");
        // The repair as the catalog words it: a sentence of its own, which
        // no separator follows.
        std::string repair = repairAction ? repairAction->GetContent() : "";
        rows += "  <tr bgcolor='" + colour.Now() + "'>\n";
        // Caption and failed count belong to the record, so they go on the row of its first
        // result; the other rows get blank cells to keep the columns in place.
        rows += j == 0 ? "    <td width=150>" + Escaped(testCaption) + "&nbsp;" : "    <td width=150>&nbsp;";
        if (!detail.empty())
            rows += "<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;" + Escaped(detail);
        rows += "\n</td>\n    <td width=100>\n";
        // Factory mode puts the record's time above the description, in the same cell, so the
        // heading needs no further column.
        if (IsFactoryMode())
            rows += Escaped(record.GetAttributeValue(xmldef::time)) + "<br>\n";
        rows += Escaped(description) + "</td>\n";
        rows += "    <td width=300 id='repairAction" + std::to_string(index) + "'>" + Escaped(repair) + "</td>\n";
        rows += j == 0 ? "    <td width=50>" + std::to_string(failed) + "&nbsp;</td>\n"
                       : "    <td width=50>&nbsp;</td>\n";
        rows += "    <td width=50>" + Escaped(error->GetAttributeValue(xmldef::errorCode)) + "</td>\n  </tr>\n";
        colour.Next();
    }
    return rows;
}

}  // namespace

int TestLog(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    ExecuteDiagCommand("<diagTestLog/>");
    // The result is shared by the engine's commands, so it is parsed into a local log before
    // another command can replace it.
    XmlObject log(DiagVekServer::XmlCommandResult);
    XmlObject form = ParseFormData(RequestFormText(ecb));

    std::string page = "<script language=Javascript>\n" + ClearScript("testLogForm") + "</script>\n";
    page += Heading("Test Log");
    page += HeadingRow("<table width=100%>",
                       {{"    <td class=heading width=500>", Translate("Device") + ", " + Translate("Test")},
                        {"    <td class=heading width=150>", Translate("Number of Times Tested")},
                        {"    <td class=heading width=100>", Translate("Failed Count")},
                        {"    <td class=heading>", Translate("Test Time")}});
    // The fixed height makes this box scroll on its own beneath the heading.
    page += "<div style='height:310px;overflow:auto'>\n<table width=100%>\n";
    RowColour colour;
    for (const XmlObject* record : log.FindObjects(xmldef::TestLogRecord)) {
        page += TestLogRow(*record, colour.Now());
        colour.Next();
    }
    page += "</table>\n</div>\n<form name='testLogForm' method='post'>\n";
    // An empty log offers no clear button, though the form itself is always written.
    if (HasChildElement(log))
        page += "<table width=100%>\n  <tr><td>&nbsp;</td></tr>\n  <tr><td align=center>" +
                BuildButton(Translate("Clear Test Log"), "ClearLog();", "") + "</td></tr>\n</table>\n";
    page += "</form>\n";
    SaveStep(ecb, page, log, form, "testlog.htm");
    return WriteText(ecb, writer, page);
}

// The posted fields are not looked at: the question was already answered in the browser, and the
// arrival of the post is the order to clear.
void TestLogPost(const std::string&) { ClearEngineLog("<diagTestLog action='clear'/>"); }

std::string ErrorLogFileName() {
    const XmlObject* directory = DiagVekServer::diagConfigObject.FindFirstMatch(xmldef::logDirectory, "");
    // Directory and file name are joined as they stand, so the configured name must end in a
    // separator: "logs/" gives "logs/errorlog.xml".
    std::string name = directory ? directory->GetAttributeValue(xmldef::name) : "./";
    return name + "errorlog.xml";
}

int ErrorLog(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // Sent before the file is read, so the page shows the log as it stands after the command. The
    // reply itself is not used.
    ExecuteDiagCommand("<diagErrorLog/>");
    XmlObject log;
    // The result is not checked: if the log stays empty, the page shows its headings without rows
    // or a clear button.
    log.LoadFromFile(ErrorLogFileName());
    XmlObject form = ParseFormData(RequestFormText(ecb));

    std::cerr << "************************ ERROR LOGG ******************************\n"
              << log.GetXmlString() << "\n"
              << "******************************************************************\n";

    // Browsers with document.all open their own save dialog; the others request this page again
    // with saveConfig=2, which reaches the save step through the request's form.
    std::string page =
        "<SCRIPT Language='JavaScript'>\nfunction saveConfig()\n{\n  if (document.all)\n"
        "    document.execCommand('SaveAs');\n  else\n    location = \"errorlog.htm?saveConfig=2\";\n}\n" +
        ClearScript("errorLogForm") + "</SCRIPT>\n";
    page += "<form name='errorLogForm' method='post'>\n";
    page += Heading("Error Log");
    // Heading and rows share this table start, because differing spacing would shift their columns
    // against each other.
    const char* table = "<table width=100% cellspacing=0 cellpadding=0>";
    page += HeadingRow(table, {{"    <td class=heading width=150>", Translate("Device") + ", " + Translate("Test")},
                               {"    <td class=heading width=100>", Translate("Description")},
                               {"    <td class=heading width=300>", Translate("Recommended Repair")},
                               {"    <td class=heading width=50>", Translate("Failed Count")},
                               {"    <td class=heading width=50>", Translate("Error Code")}});
    page += "<div style='height:310px;overflow:auto'>\n" + std::string(table) + "\n";
    // One colour object serves the whole log, so the alternation runs on from one record to the
    // next.
    RowColour colour;
    int index = 0;
    // The index counts records, not rows, and advances even for a record that yields no row.
    for (const XmlObject* record : log.FindObjects(xmldef::ErrorLogRecord))
        page += ErrorLogRows(*record, index++, colour);
    page += "</table>\n</div>\n";
    if (HasChildElement(log))
        page += "<table width=100%>\n  <tr><td>&nbsp;</td></tr>\n  <tr><td align=center>" +
                BuildButton(Translate("Clear Error Log"), "ClearLog();", "") + "</td>\n</tr>\n</table>\n";
    page += "</form>\n";
    SaveStep(ecb, page, log, form, "errorlog.htm");
    return WriteText(ecb, writer, page);
}

void ErrorLogPost(const std::string&) { ClearEngineLog("<diagErrorLog action='clear'/>"); }

void ClearEngineLog(const std::string& command) {
    ExecuteDiagCommand(command);
    // The engine reports refusal in its reply, so this must be read straight after the command. An
    // error element becomes an exception with its caption and text; any other reply counts as
    // cleared.
    XmlObject reply(DiagVekServer::XmlCommandResult);
    if (reply.CompareTag(xmldef::error) == 0)
        throw JvrError(reply.GetAttributeValue(xmldef::caption), reply.GetContent());
}
