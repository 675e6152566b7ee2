// The body of a quick- or complete-test page: the script with checkStatus,
// validate, the media table and PromptForMedia, the heading with the
// schedule button, and the form with the device picker, the loop or time
// fields and the stop-on-error box. Texts from the engine and from earlier
// posts are escaped for markup or for a script string.
#include "ui/vek/private/quicktest/TestPageKind.h"

#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/private/sentrid/extension/PageText.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <cstdlib>
#include <sstream>

namespace {

// For text placed in markup or in a quoted attribute; script literals go through Script instead.
std::string Html(const std::string& text) { return HtmlText(text); }
// Callers write the result with no quotes around it, so it has to be a complete script literal,
// quotes included.
std::string Script(const std::string& text) { return ScriptString(text); }

// Ends up in a single-quoted script string inside a double-quoted onclick, so it must contain
// neither kind of quote.
const char* const scheduleFeatures =
    "width=400,height=500,dependent=yes,directories=no,hotkeys=no,location=no,menubar=no,resizable=no,"
    "status=no,toolbar=no,alwaysRaised=yes";

// Whether the last engine reply says that a job runs.
bool JobRunning() {
    // No reply yet counts as no job running, and the empty text never reaches the XML parser.
    if (DiagVekServer::XmlCommandResult.empty())
        return false;
    XmlObject reply(DiagVekServer::XmlCommandResult);
    return reply.GetAttributeValue(xmldef::currentState) == xmldef::running;
}

// One test with requiresMedia 1 is enough. The page's offer filter is not applied here.
bool NeedsMedia(const XmlObject& device) {
    return !device.FindMatchingObjects(std::string(xmldef::test) + "[@" + xmldef::requiresMedia + "='1']", "").empty();
}

// The devices must be the same list, in the same order, that WriteForm gets: the script finds a
// device's media entry by its position in the picker.
void WriteScript(std::ostream& out, const TestPageKind& kind, const std::vector<XmlObject*>& devices) {
    std::string form = std::string("document.") + kind.formName;
    out << "<SCRIPT language='JavaScript'>\n";
    out << "function checkStatus()\n{\n";
    // Decided while the page is built: with no job running, checkStatus is written with an empty
    // body and does nothing in the browser.
    if (JobRunning())
        out << "  parent.frames.headerFrame.doTab(2);\n  parent.frames.menuFrame.location='statusmenu.htm';\n";
    out << "}\n";
    std::string numeric = Translate("Please only input numeric values");
    // The first check rejects text such as "abc", since NaN differs from everything. An empty
    // field converts to 0, passes that check and is caught by the second. A fraction such as 1.5
    // is accepted.
    out << "function validate(parameter)\n{\n"
        << "  var number = new Number(parameter);\n"
        << "  if (number != parameter) {\n    alert(" << Script(numeric) << ");\n    return false;\n  }\n"
        << "  if (number <= 0) {\n    alert(" << Script(numeric + " > 0") << ");\n    return false;\n  }\n"
        << "  return true;\n}\n";
    // One entry more than there are devices, as entry 0 stands for "All Devices". Two devices give
    // new Array(3), with the devices at 1 and 2.
    out << "var mediaFlags = new Array(" << devices.size() + 1 << ");\n";
    bool anyMedia = false;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        bool media = NeedsMedia(*devices[i]);
        anyMedia = anyMedia || media;
        out << "mediaFlags[" << i + 1 << "] = new Array(" << (media ? "true" : "false") << ", "
            << Script(devices[i]->GetAttributeValue(xmldef::caption)) << ");\n";
    }
    // Written after the loop because it asks for media as soon as one device does, which is known
    // only then.
    out << "mediaFlags[0] = new Array(" << (anyMedia ? "true" : "false") << ", " << Script(Translate("All Devices"))
        << ");\n";
    // Checks only the field of the chosen run mode, and a bad value returns before the submit. The
    // media message is just a reminder: the form is submitted once it is closed. The loop relies
    // on the form having several runMode buttons, as a single one would not be a list with a
    // length.
    out << "function PromptForMedia()\n{\n"
        << "  var modes = " << form << ".runMode;\n"
        << "  for (var i = 0; i < modes.length; i++) {\n"
        << "    if (modes[i].value == 'loops' && modes[i].checked && !validate(" << form << ".testLoops.value))\n"
        << "      return false;\n"
        << "    if (modes[i].value == 'time' && modes[i].checked && !validate(" << form << ".totalTestTime.value))\n"
        << "      return false;\n"
        << "  }\n"
        << "  var entry = mediaFlags[" << form << ".deviceSelection.selectedIndex];\n"
        << "  if (entry[0])\n"
        << "    alert(" << Script(Translate("Please make sure the required media is installed for testing") + " ")
        << " + entry[1]);\n"
        << "  " << form << ".submit();\n"
        << "}\n";
    out << "</SCRIPT>\n";
}

void WriteHeading(std::ostream& out, const TestPageKind& kind) {
    out << "<table width=100%><tr><td class='head'>" << Html(Translate(kind.caption)) << "</td>";
    // Under either of these modes the heading has no schedule button.
    if (!IsQuillonMode() && !IsFactoryMode())
        out << "<td align=right><input type=button value='" << Html(Translate(kind.scheduleLabel))
            << "' onclick=\"window.open('schedule.htm?task=" << kind.scheduleTask << "','schedule','"
            << scheduleFeatures << "')\"></td>";
    out << "</tr></table><hr>\n";
}

// The mode must be one of the words PromptForMedia compares with, "loops" or "time"; under another
// word the field would be submitted unchecked. The button is preselected when it matches the
// remembered run mode.
void WriteRunField(std::ostream& out, const TestPageKind& kind, const char* mode, const char* label, const char* field,
                   const std::string& value) {
    out << "<tr><td><input type=radio name='runMode' value='" << mode << "'"
        << (kind.remembered->runMode == mode ? " checked" : "") << ">" << Html(Translate(label)) << ":</td>"
        << "<td><input type=text name='" << field << "' size=3 maxlength=4 value='" << Html(value) << "'"
        << (kind.validateOnChange ? " onchange='validate(this.value)'" : "") << "></td></tr>\n";
}

void WriteForm(std::ostream& out, const TestPageKind& kind, const std::vector<XmlObject*>& devices) {
    out << "<FORM name='" << kind.formName << "' method=post>\n<table>\n";
    out << "<tr><td colspan=2>" << Html(Translate("Select a device to test")) << ":</td></tr>\n";
    out << "<tr><td colspan=2><select name='deviceSelection'>\n";
    // Has to stay the first option: its selectedIndex 0 picks mediaFlags[0].
    out << "<option value='allDevices' selected>" << Html(Translate("All Devices")) << "</option>\n";
    // The device's name is what gets posted, while the user sees its caption and description.
    for (const XmlObject* device : devices)
        out << "<option value='" << Html(device->GetAttributeValue(xmldef::name)) << "'>"
            << Html(device->GetAttributeValue(xmldef::caption) + ": " + device->GetAttributeValue(xmldef::description))
            << "</option>\n";
    out << "</select></td></tr>\n";
    WriteRunField(out, kind, "loops", "Number of Loops", xmldef::testLoops, kind.remembered->testLoops);
    WriteRunField(out, kind, "time", "Total Test Time(minutes)", xmldef::totalTestTime, kind.remembered->totalTestTime);
    // The button calls PromptForMedia, which submits the form itself after its checks. Unlike the
    // loop and time fields, the box is not refilled from the remembered values and starts
    // unchecked.
    out << "<tr><td>" << BuildButton(Html(Translate("Begin Testing")), "PromptForMedia()", "") << "</td>"
        << "<td><input type=checkbox name='" << xmldef::stopOnError << "'>" << Html(Translate("Stop on First Error"))
        << "</td></tr>\n</table>\n";
    // Without closesForm the FORM element is left open and no saveScript field is written here.
    if (kind.closesForm)
        out << "<input type=hidden name=" << xmldef::saveScript << " value=0>\n</FORM>\n";
}

}  // namespace

// Building the body uses up one-time messages kept in the kind's remembered values, so a second
// call for the same request would lose them.
std::string TestPageBody(const TestPageKind& kind) {
    std::string filter = PageTestFilter(kind);
    std::vector<XmlObject*> devices;
    // A device is listed when at least one of its tests passes the filter and may be run by the
    // login; the others are left to the notices below the form.
    for (XmlObject* device :
         DiagVekServer::IDObject.Get().FindMatchingObjects(std::string(xmldef::category) + "/" + xmldef::device, ""))
        if (!FindOfferedTests(*device, xmldef::test, filter).empty())
            devices.push_back(device);

    std::ostringstream out;
    out << TakeRefusalAlert(*kind.remembered);
    WriteScript(out, kind, devices);
    WriteHeading(out, kind);
    // Said once: the page that answers the post.
    if (!kind.remembered->nothingToRun.empty()) {
        // An empty nothingToRunAtServer blames the test mode; otherwise the text blames the
        // browser's place and appends that value after a colon.
        out << "<p id='nothingToRun'><b>"
            << Html(Translate("Nothing was run: this page offers no test of") + " " + kind.remembered->nothingToRun +
                    " " +
                    (kind.remembered->nothingToRunAtServer.empty()
                         ? Translate("in this test mode")
                         : Translate("to a browser on another machine") + ": " + kind.remembered->nothingToRunAtServer))
            << "</b></p>\n";
        // Clearing this alone is enough to silence the message, as nothingToRunAtServer is read
        // here only while nothingToRun is set.
        kind.remembered->nothingToRun.clear();
    }
    out << TakeSavedScriptLine(*kind.remembered);
    WriteForm(out, kind, devices);
    out << LeftOutDevicesNotice(PageTestOffer(kind));
    // Passing true skips devices with no offered test at all, which the notice above already
    // names, so none appears in both.
    out << LeftOutForRemoteNotice(PageTestOffer(kind), true);
    out << Html(Translate(kind.helpDevice)) << "<br>\n" << Html(Translate(kind.helpAll)) << "<br>\n";
    return out.str();
}
