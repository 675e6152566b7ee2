// The survey page: its state, the menu and its POST handler, and the page
// body with the view chooser, the current-survey view and the save steps.
#include "ui/vek/private/sentrid/pages/SurveyPages.h"

#include "ai/SchedulerNames.h"
#include "xml/DebugOutput.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/EngineBridge.h"
#include "ui/vek/private/sentrid/extension/GeneratedPages.h"
#include "ui/vek/XmlToJavaScript.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "ui/vek/private/sentrid/saving/LogPageSave.h"
#include "ui/vek/private/sentrid/saving/SavedPages.h"
#include "ui/vek/private/sentrid/pages/SurveyTables.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <optional>
#include <sstream>

SurveyPageState surveyPageState;
int writeFailed = SurveyWriteNone;
std::string writeOutcome;
const char* const surveyLogFileName = "surveycaptures.xml";

namespace {

const char* const saveConfigField = "saveConfig";

// What the current-survey view last showed, and the change of the
// identification result it is a copy of: none when it is one category (or
// nothing yet).
XmlObject shownSurvey;
std::optional<unsigned long> shownResultChange;
// The length of the last current-survey view.
size_t lastViewSize = 0;

// While the identification result carries a file the engine could not
// write, the engine is asked for the result again this often: every diagID
// that finds the survey complete saves it again, and its answer carries the
// files that still fail (none once the disk has room again).
constexpr std::chrono::seconds writeRetryInterval(60);

// Survey texts are escaped: a quote or "<" in them cannot end the markup around them.
std::string Escaped(const std::string& text) { return HtmlEscape(text.c_str()); }

// Messages go into a single-quoted script string, escaped for it.
std::string Alert(const std::string& message) { return "alert('" + JavaScriptStringText(message) + "');"; }

std::string WriteErrorText() {
    return Translate(
        "Error writing.  Please check for sufficient disk space, write protected diskette, or invalid "
        "filename.");
}

#ifndef NDEBUG
// Whether the two trees are the same, to the letter (XmlObject's own
// comparison looks at the tags only): builds with checks make sure by it
// that no change of the identification result went uncounted.
bool SameTree(const XmlObject& a, const XmlObject& b) {
    if (a.GetTag() != b.GetTag() || a.GetContent() != b.GetContent() ||
        a.GetNumberOfAttributes() != b.GetNumberOfAttributes() || a.GetNumberOfObjects() != b.GetNumberOfObjects() ||
        a.GetInstructions() != b.GetInstructions())
        return false;
    const std::vector<XmlAttribute>& aDeclaration = a.GetXmlDeclaration();
    const std::vector<XmlAttribute>& bDeclaration = b.GetXmlDeclaration();
    auto sameAttribute = [](const XmlAttribute& x, const XmlAttribute& y) {
        return x.GetName() == y.GetName() && x.GetValue() == y.GetValue();
    };
    if (!std::equal(aDeclaration.begin(), aDeclaration.end(), bDeclaration.begin(), bDeclaration.end(),
                    sameAttribute) ||
        !std::equal(a.BeginAttributes(), a.EndAttributes(), b.BeginAttributes(), sameAttribute))
        return false;
    for (unsigned i = 0; i < a.GetNumberOfObjects(); ++i)
        if (!SameTree(*a.GetObjectAt(i), *b.GetObjectAt(i)))
            return false;
    return true;
}
#endif

bool CarriesWriteFailure(const XmlObject& result) {
    for (const XmlObject* error : result.FindObjects(xmldef::error))
        if (error->GetAttributeValue(xmldef::caption) == schedname::logWriteFailure)
            return true;
    return false;
}

// A survey file the engine could not write: the engine is asked again for
// the identification result, at most once every writeRetryInterval, and its
// complete answer replaces the one held.
void RetryUnwrittenSurvey() {
    std::optional<std::chrono::steady_clock::time_point>& due = surveyPageState.writeRetryDue;
    if (DiagVekServer::surveyOnlyEnvior || !engineInitialized || !CarriesWriteFailure(DiagVekServer::IDObject.Get())) {
        due.reset();
        return;
    }
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    if (due && now < *due)
        return;
    bool first = !due;
    due = now + writeRetryInterval;
    if (first)
        return;  // the result was just made: its save was the try
    ExecuteDiagCommand("<diagID/>");
    XmlObject answer(DiagVekServer::XmlCommandResult);
    if (std::strtol(answer.GetAttributeValue(xmldef::percentComplete, "0").c_str(), nullptr, 10) >= 100)
        DiagVekServer::IDObject = std::move(answer);
}

// The alerts for the identification result's errors: each error once, as
// long as it lasts; one that is gone and comes again is shown again.
std::string ErrorAlerts() {
    std::vector<std::string> errors;
    for (const XmlObject* error : DiagVekServer::IDObject.Get().FindObjects(xmldef::error)) {
        std::string text = error->GetAttributeValue(xmldef::caption) + " " + error->GetContent();
        if (std::find(errors.begin(), errors.end(), text) == errors.end())
            errors.push_back(text);
    }
    std::string alerts;
    std::vector<std::string>& shown = surveyPageState.shownErrors;
    for (const std::string& text : errors)
        if (std::find(shown.begin(), shown.end(), text) == shown.end())
            alerts += Alert(text) + "\n";
    shown = std::move(errors);
    return alerts;
}

// The direct "category" children of the document (tag without case).
std::vector<const XmlObject*> Categories(const XmlObject& document) {
    std::vector<const XmlObject*> categories;
    for (const XmlObject* child = document.BeginObjects(); child != document.EndObjects(); ++child)
        if (child->CompareTag(xmldef::category) == 0)
            categories.push_back(child);
    return categories;
}

// The menu's two-line link row.
void MenuRow(std::ostringstream& out, int k, const std::string& call, const std::string& href,
             const std::string& label) {
    out << "<tr><td><a id='item" << k << "' onClick='doMenuItem(" << k << call << "\n"
        << "   target=dataFrame href='" << href << "'> " << label << "  </a></td></tr>\n";
}

std::string Checked(bool on) { return on ? " checked" : ""; }

void ViewChooser(std::string& head) {
    const std::string& view = surveyPageState.surveyView;
    std::ostringstream out;
    out << "<table width=100%>\n<tr><td\n"
        << (view == "noCompare" ? "class=head" : "") << "\n"
        << ">" << Translate("View Current System Configuration")
        << " : <input type=radio name=compare_no id='compare' value=compare onclick='ReloadSurveyPage()'"
        << Checked(view == "noCompare") << "\n"
        << "></td><td" << (view == "compare" ? " class=head" : "") << ">\n"
        << Translate("Compare System Configuration Changes")
        << " : <input type=radio name=compare_no id='no' value=no onclick='ReloadSurveyPage()'"
        << Checked(view == "compare") << "\n"
        << "></td>\n<td" << (view == "manage" ? " class=head" : "") << "\n"
        << ">" << Translate("Manage System Configurations")
        << " : <input type=radio name=compare_no id='manage' onclick='ReloadSurveyPage()' value=manage"
        << Checked(view == "manage") << "\n"
        << "></td>\n";
    // Only the administrator schedules captures: no one else is offered it.
    if (DiagVekServer::administratorRequest)
        out << "<td><input type=button value='" << Escaped(Translate("Schedule Captures"))
            << "' onclick=window.open(\"schedule.htm\",\"schedule\",\"width=400,height=500,dependent=yes,"
               "directories=no,hotkeys=no,location=no,menubar=no,resizable=no,status=no,toolbar=no,alwaysRaised=yes\")>"
               "</td>\n";
    out << "</tr>\n</table>\n<hr>\n";
    head += out.str();
}

// The current identification result as tables: every category, or the
// one chosen.
void CurrentSurveyView(std::string& body) {
    const std::string& chosen = surveyPageState.surveyCategory;
    surveyPageState.leftSelection.clear();
    surveyPageState.rightSelection.clear();
    // The rows go straight into the body: they are most of the page. It is
    // made room for by the size of the last view, not grown by copies.
    const size_t start = body.size();
    body.reserve(start + lastViewSize);
    for (const XmlObject* category : Categories(DiagVekServer::IDObject.Get())) {
        std::string name = category->GetAttributeValue(xmldef::name);
        if (!chosen.empty() && name != chosen)
            continue;
        body += "<table width=100%>\n";
        if (chosen.empty()) {
            const XmlObject* only = category->GetNumberOfObjects() == 1 ? category->GetObjectAt(0) : nullptr;
            if (only && only->GetAttributeValue(xmldef::name) == name)
                AppendPropertyTable(body, only, 2, "");
            else
                AppendPropertyTable(body, category, 1, "");
        } else {
            for (const XmlObject* child = category->BeginObjects(); child != category->EndObjects(); ++child)
                AppendPropertyTable(body, child, 2, "");
        }
        body += "<tr><td></td><td width=50%>&nbsp;</td></tr>\n</table>\n";
    }
    body += "</div>\n";
    lastViewSize = body.size() - start;

    // The whole result is copied only when it has changed since the last
    // page: most pages draw the same result again.
    const IdentificationResult& result = DiagVekServer::IDObject;
    if (chosen.empty()) {
        if (shownResultChange == result.Changes()) {
            // A change made past the count would leave a stale copy here.
            assert(SameTree(shownSurvey, result.Get()));
            return;
        }
        shownSurvey = result.Get();
        shownResultChange = result.Changes();
        return;
    }
    for (const XmlObject* category : Categories(result.Get())) {
        if (category->GetAttributeValue(xmldef::name) != chosen)
            continue;
        shownSurvey = *category;
        shownResultChange.reset();
        for (XmlObject* device : shownSurvey.FindObjects(xmldef::device))
            device->RemoveObjects(xmldef::test);
        return;
    }
}

}  // namespace

const XmlObject& ShownSurvey() { return shownSurvey; }

void ForgetShownSurvey() {
    shownSurvey = XmlObject();
    shownResultChange.reset();
}

bool SurveyViewsLimited() { return IsQuillonMode() || IsFactoryMode(); }

void SurveyMenuPost(const std::string& form) {
    surveyPageState.surveyLevel = ParseFormData(form).GetAttributeValue(xmldef::level);
    dbgprintf(" survey level selected = %s\n", surveyPageState.surveyLevel.c_str());
}

int SurveyMenu(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    const std::string& level = surveyPageState.surveyLevel;
    std::ostringstream out;
    out << "<fieldset><legend> " << Translate("View") << " </legend>\n"
        << "<table><tr><td> \n"
        << Translate("Level") << " : <select name=level onchange=surveyMenuForm.submit()>\n"
        << "<option name=Summary value=Summary" << (level == "Summary" ? " selected" : "") << ">"
        << Translate("Summary") << "</option>\n"
        << "<option name=Advanced value=Advanced" << (level == "Advanced" ? " selected" : "") << ">"
        << Translate("Advanced") << "</option>\n"
        << "</select></td></tr></table></fieldset>\n"
        << "<fieldset><legend> " << Translate("Categories") << " </legend><table>\n";
    std::vector<const XmlObject*> categories = Categories(DiagVekServer::IDObject.Get());
    int count = static_cast<int>(categories.size());
    for (int i = 0; i < count; ++i) {
        std::string name = categories[i]->GetAttributeValue(xmldef::name);
        if (name == xmldef::operatingSystem && IsQuillonMode())
            continue;
        // The category name is escaped for the query it goes into.
        std::string url = "survey.htm?category=" + UrlQueryText(name);
        if (i == 0) {
            if (name == xmldef::overview)
                MenuRow(out, 0, ",\"" + url + "\")'", url, Translate("Overview"));
            MenuRow(out, count, ", \"survey.htm\")'", "survey.htm?category=", Translate("All"));
            out << "<tr><td>&nbsp;</td></tr>\n";
        } else {
            MenuRow(out, i, ",\"" + url + "\");'", url,
                    " " + Escaped(categories[i]->GetAttributeValue(xmldef::caption)) + " ");
        }
    }
    return WriteTagText(ecb, writer, out.str());
}

int SurveyContent(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    EngineReadSurveyFiles();
    XmlObject form = ParseFormData(RequestFormText(ecb));
    surveyPageState.surveyCategory = form.GetAttributeValue(xmldef::category);
    const std::string& category = surveyPageState.surveyCategory;
    bool limited = SurveyViewsLimited();

    std::string head = "<SCRIPT Language='JavaScript'>\n";
    // The outcome names the file written, or what failed.
    std::string outcome = writeOutcome.empty() ? "" : "\n" + writeOutcome;
    // A file the page could not write (its cause named) is told under an
    // error status, as every act that could not be stored.
    if (writeFailed == SurveyWriteFailed && !writeOutcome.empty() && ecb)
        ecb->dwHttpStatusCode = 503;
    // A chosen survey that the list does not hold is not found: nothing of
    // the choice was done.
    if (writeFailed == SurveyNotListed && ecb)
        ecb->dwHttpStatusCode = 404;
    if (writeFailed == SurveyWriteFailed)
        head += Alert(WriteErrorText() + outcome) + "\n";
    else if (writeFailed == SurveyNotListed)
        head += Alert(Translate("Not in the list of saved surveys; nothing was done:") + outcome) + "\n";
    else if (writeFailed == SurveyWriteDone)
        head += Alert(Translate("File write complete") + outcome) + "\n";
    else if (writeFailed == SurveyWriteRefused)
        head += Alert(Translate("Only a local administrator (a browser on the server itself) can save files on "
                                "the server.")) +
                "\n";
    writeFailed = SurveyWriteNone;
    writeOutcome.clear();
    // A survey file the engine could not keep (a full or read-only disk):
    // the identification result carries its error while that lasts.
    RetryUnwrittenSurvey();
    head += ErrorAlerts();
    head +=
        "function saveConfig()\n{\n  if (document.all)\n    document.execCommand('SaveAs');\n  else\n"
        "    location = \"survey.htm?saveConfig=2&category=" +
        UrlQueryText(category) + "\";\n}\n";
    head +=
        "function validate()\n{\n"
        "  if (document.surveyForm.leftConfig.value == document.surveyForm.rightConfig.value)\n"
        "    " +
        Alert(Translate("You are attempting to compare two configurations that are identical.  Please choose a "
                        "new configuration.")) +
        "\n  else\n    document.surveyForm.submit();\n}\n</SCRIPT>\n";
    head += "<form name=surveyForm method='POST'>\n<input type=hidden name='category' value='" + Escaped(category) +
            "'>\n";
    if (!limited)
        ViewChooser(head);

    std::string body = "<input type=hidden name=vm id=vm>\n";
    const std::string& view = surveyPageState.surveyView;
    if (view == "compare" && !limited)
        WriteCompareView(body);
    else if (view == "noCompare")
        CurrentSurveyView(body);
    else if (view == "manage")
        WriteManageView(body);

    AppendLogPageSave(ecb, body, shownSurvey, form.GetAttributeValue(xmldef::saveAs),
                      form.GetAttributeValue(saveConfigField), "");
    body += "</form>\n";
    surveyPageState.surveyCategory.clear();
    writer(ecb, "%s", head.c_str());
    writer(ecb, "%s", body.c_str());
    return 1;
}
