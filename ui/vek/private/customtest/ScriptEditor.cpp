// The script editor's project editor: the body with one clickable entry per
// identified device (the tests the login runs, with their parameters, as
// script calls), the header form, and the post that writes the collected runTest lines as a project
// file. A post with a bad name, number or line is refused whole, and so is
// one with a test only the administrator runs, unless the administrator
// sends it.
#include "ui/vek/private/customtest/CustomTest.h"

#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "ai/SchedulerNames.h"
#include "ui/vek/private/sentrid/extension/PageText.h"
#include "ui/vek/private/sentrid/extension/RunTestArguments.h"
#include "xml/TextHelpers.h"
#include "webserver/core/TempFiles.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>

namespace {

struct PictureRow {
    const char* text;  // occurs in the device's name (case counts)
    const char* picture;
};

const PictureRow pictureRows[] = {
    {"CPU", "CPU.GIF"},           {"MEM", "MEMORY.GIF"},     {"eth", "NETWORK.GIF"},     {"mouse", "MOUSE.GIF"},
    {"keyboard", "KEYBOARD.GIF"}, {"intspk", "SPEAKER.GIF"}, {"commPort", "SERIAL.GIF"}, {"Video", "VIDEO.GIF"},
    {"BMIC", "HDSCSI.GIF"},       {"lpt", "LPT.GIF"},        {"usb", "USB.GIF"},         {"hd", "HDIDE.GIF"},
    {"fd", "FLOPPY.GIF"},
};

// One script call: the function and its arguments, each in double quotes.
std::string Call(const char* function, std::initializer_list<std::string> arguments) {
    std::string call = std::string(function) + "(";
    bool first = true;
    for (const std::string& argument : arguments) {
        call += (first ? "\"" : ",\"") + ScriptTextInAttribute(argument) + "\"";
        first = false;
    }
    return call + ")";
}

std::string DeviceEntry(const XmlObject& device) {
    std::string name = device.GetAttributeValue(xmldef::name);
    const char* picture = DevicePicture(name);
    std::ostringstream out;
    out << "<div onClick=' " << Call("addDevice", {name, picture}) << "; ";
    for (const XmlObject* test : device.FindObjects(xmldef::test)) {
        // A project is kept to run later: it offers only the tests the login
        // keeps (RequireAdministratorToKeepJob).
        if (!RequestMayRunTest(test->GetAttributeValue(xmldef::name)))
            continue;
        out << "\n  "
            << Call("addTest", {device.GetAttributeValue(xmldef::component), name,
                                test->GetAttributeValue(xmldef::name), test->GetAttributeValue(xmldef::caption)})
            << "; ";
        for (const XmlObject* parameter : test->FindObjects(xmldef::parameter))
            out << "\n    "
                << Call("addParameter",
                        {parameter->GetAttributeValue(xmldef::name), parameter->GetAttributeValue(xmldef::caption),
                         parameter->GetAttributeValue(xmldef::description), parameter->GetAttributeValue(xmldef::type),
                         parameter->GetAttributeValue(xmldef::defaultValue)})
                << ";";
    }
    out << "'> \n<img style='vertical-align: middle;' src='images/" << picture << "'> " << HtmlText(name)
        << "\n</div>\n\n";
    return out.str();
}

std::string EditorBody() {
    std::ostringstream out;
    out << "<table border=1 cellspacing=5 cellpadding=5><tr>\n<td valign=middle>\n"
        << "Select <b>devices</b> and <b>tests</b>,<br> then select a <b>project name</b> <br>and press <b>SAVE</b> "
           "when done ... \n</td>\n<td valign=bottom>\n<div id=tovothree>\n<table>\n"
        << "<tr><td>Number of Loops</td><td> <input type=text name=loops size=3 value=1 "
           "onchange='changeLoops();'></td>\n"
        << "<tr><td>Total Test Time(minutes):</td><td> <input type=text name=time size=3 value=0 "
           "onchange='changeTime();'></td>\n"
        << "</table>\n<div id=tovofour><input type=hidden></div>\n</div>\n</td>\n</tr></table>\n";
    out << "<table border=1 cellspacing=2 cellpadding=5><tr><td valign=top>\n<b> Single-click to add device: </b>\n";
    for (const XmlObject* device :
         DiagVekServer::IDObject.Get().FindMatchingObjects(std::string(xmldef::category) + "/" + xmldef::device, ""))
        out << DeviceEntry(*device);
    out << "</td>\n<td valign=top>\n   <div><b> Devices selected: </b></div>\n   <div id=cart> none </div>\n</td>\n"
        << "<td valign=top>\n   <div id=tests></div>\n</td></tr>\n</table>\n";
    return out.str();
}

std::string HeaderForm() {
    std::ostringstream out;
    out << "<form name='scripterForm' method=post>\n<table width=100%>\n  <tr><td class='head'>"
        << HtmlText(Translate("Scripter")) << "</td></tr>\n</script>\n  <tr>\n";
    struct Button {
        const char* title;
        const char* action;
        const char* label;
    } buttons[] = {{"create a new script workspace", "New();", "New"},
                   {"open an existing workspace from a file", "Open();", "Open"},
                   {"save this workspace to a file", "Save();", "Save"}};
    for (const Button& button : buttons)
        out << "<td style='width:56px'><span title='" << button.title << "' onclick='" << button.action << "'>"
            << BuildButton(HtmlText(Translate(button.label)), "", "") << "</span></td>\n";
    out << "<td style='width:35%'></td>\n<td style='width:35%' rowspan=2><div>Selection list: (non-functional)</div>\n"
        << "    <div><input type=radio name=radio1 value=one checked>ID</div>\n"
        << "    <div><input type=radio name=radio1 value=one>Catalog</div>\n</td>\n </tr>\n"
        << "  <tr><td colspan=3>Project: <input type='text' name='filename' size='20' value='script.tdf'> </td></tr> \n"
        << "</table>\n<div id=tovofive style='visibility: hidden;'><input type=hidden name=numTests value=0></div>\n"
        << "</form>\n";
    return out.str();
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool Digits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A project file's name: a plain name in the program's directory.
bool ProjectName(const std::string& name) {
    if (name.empty() || name[0] == '.')
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            return false;
    return EndsWith(name, ".tdf") || EndsWith(name, ".src.xml");
}

const std::size_t maxTests = 1024;
const std::size_t maxLine = 1023;

bool NameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':';
}

// The shape of an empty runTest element: "<runTest", then blank-led
// name="value" pairs (values without '"', '<' or '>'; each name once, as
// names are read without case), then "/>".
bool RunTestShape(const std::string& line) {
    const std::string start = "<runTest";
    if (line.compare(0, start.size(), start) != 0)
        return false;
    std::vector<std::string> names;
    std::string::size_type at = start.size();
    for (;;) {
        std::string::size_type blanks = at;
        while (at < line.size() && line[at] == ' ')
            ++at;
        if (line.compare(at, std::string::npos, "/>") == 0)
            return true;
        if (at == blanks)
            return false;  // a pair needs a blank before it
        std::string::size_type name = at;
        while (at < line.size() && NameChar(line[at]))
            ++at;
        if (at == name || line.compare(at, 2, "=\"") != 0)
            return false;
        std::string attribute = line.substr(name, at - name);
        for (const std::string& seen : names)
            if (compare_nocase(seen, attribute) == 0)
                return false;
        names.push_back(attribute);
        at = line.find('"', at + 2);
        if (at == std::string::npos || line.find_first_of("<>", name) < at)
            return false;
        ++at;
    }
}

// One runTest line: a single childless runTest element in double quotes.
bool RunTestLine(const std::string& line) {
    if (line.size() > maxLine || !RunTestShape(line))
        return false;
    try {
        XmlObject element(line);
        return element.CompareTag(xmldef::runTest) == 0 && element.GetNumberOfObjects() == 0;
    } catch (const std::exception&) {
        return false;
    }
}

std::string ProjectText(const XmlObject& fields) {
    std::string fileName = fields.GetAttributeValue("fileName");
    std::string loops = fields.GetAttributeValue("loops");
    std::string time = fields.GetAttributeValue(xmldef::time);
    std::string count = fields.GetAttributeValue("numTests");
    if (!ProjectName(fileName))
        throw JvrError("Invalid project name",
                       "A project name is a file name of letters, digits, '.', '_' and '-' ending in \".tdf\" or "
                       "\".src.xml\".");
    // Either count may be left empty; one given is written as the number
    // read (the minutes as seconds).
    long loopCount = 0, minutes = 0;
    if ((!loops.empty() && !IsRunCount(loops, largestTestLoops, loopCount)) ||
        (!time.empty() && !IsRunCount(time, largestTestMinutes, minutes)))
        throw JvrError("Invalid number", "The number of loops and the test time are whole numbers.");
    if (!Digits(count) || count.size() > 4 || std::strtoul(count.c_str(), nullptr, 10) > maxTests)
        throw JvrError("Invalid number of tests", "A project holds at most 1024 tests.");
    std::size_t tests = std::strtoul(count.c_str(), nullptr, 10);
    std::string loopText = loops.empty() ? loops : std::to_string(loopCount);
    std::string seconds = time.empty() ? time : std::to_string(TestTimeSeconds(time));
    std::string text = "<diagRun testLoops=\"" + loopText + "\" totalTestTime=\"" + seconds + "\">\n";
    for (std::size_t i = 0; i < tests; ++i) {
        std::string line = fields.GetAttributeValue("runTest" + std::to_string(i));
        std::replace(line.begin(), line.end(), '\'', '"');
        if (!line.empty() && !RunTestLine(line))
            throw JvrError("Invalid test", "Test " + std::to_string(i) + " of the project is not a runTest element.");
        std::string refusal = line.empty() ? std::string() : ForeignRunTestAttribute(line);
        if (!refusal.empty())
            throw JvrError("Invalid test", refusal);
        text += line + "\n";
    }
    return text + "</diagRun>";
}

}  // namespace

const char* DevicePicture(const std::string& deviceName) {
    for (const PictureRow& row : pictureRows)
        if (deviceName.find(row.text) != std::string::npos)
            return row.picture;
    return "DEVICE.GIF";
}

int Scripter(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) { return WriteTagText(ecb, writer, EditorBody()); }

int ScripterHeader(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    return WriteTagText(ecb, writer, HeaderForm());
}

void ScripterHeaderPost(const std::string& form) {
    XmlObject fields = ReadFormData(form);
    std::string text = ProjectText(fields);
    // A project is a job that runs later, as whoever loads it: refused
    // before any field of the post acts.
    RequireAdministratorToKeepJob(XmlObject(text));
    ApplyFormFields(form);
    std::string fileName = fields.GetAttributeValue("fileName");
    // A file that cannot be written (a name too long, a full disk) is left
    // as it was, and the page says so as the write failure it is.
    if (!ReplaceFileContents(fileName.c_str(), text.data(), text.size(), 0600)) {
        int error = errno;
        throw JvrError(schedname::logWriteFailure,
                       Translate("Project not saved") + " " + fileName + ": " + std::strerror(error));
    }
}
