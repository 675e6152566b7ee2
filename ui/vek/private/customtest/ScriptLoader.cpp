// The script loader: the test scripts of the program's directory (every
// name containing ".src.xml", in the directory's own order; to a login
// only those whose tests it runs) and the post that submits the chosen one
// unchanged. Only a script of the directory that holds a job with tests,
// each offered to the client (jobTestOffer), is submitted.
#include "ui/vek/private/customtest/CustomTest.h"

#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "ui/vek/private/sentrid/extension/PageText.h"
#include "ui/vek/private/sentrid/extension/RunTestArguments.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <sstream>

namespace {

const char* const scriptMark = ".src.xml";

// The names of the program directory's scripts, in the directory's order.
std::vector<std::string> ScriptNames() {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(".", error), end; !error && entry != end; entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (name.find(scriptMark) != std::string::npos)
            names.push_back(name);
    }
    return names;
}

// The script of that name, or false when it does not load.
bool LoadScript(const std::string& name, XmlObject& script) {
    try {
        return script.LoadFromFile(name);
    } catch (const std::exception&) {
        return false;
    }
}

// Whether the list offers the script to the login of the request: not one
// that names a test the login does not run, whose run is refused (one
// that does not load is listed, and its run says why it does not run).
bool ListedScript(const std::string& name) {
    XmlObject script;
    return !LoadScript(name, script) || RequestMayRunJob(script);
}

std::string LoaderForm() {
    std::ostringstream out;
    out << "<form name='scriptLoader' method=post>\n<table>\n<tr valign=top><td class='head'>"
        << HtmlText(Translate("Script Loader")) << "</td></tr>\n</table><hr>\n";
    out << "<table>\n<tr><td>" << HtmlText(Translate("Found Scripts:")) << "<br>\n";
    out << "&nbsp;&nbsp;<select name='foundScripts'>\n<option name=default value='0' selected>"
        << HtmlText(Translate("Please Choose Script")) << "</option>\n";
    for (const std::string& name : ScriptNames())
        if (ListedScript(name))
            out << "<option name='" << HtmlText(name) << "' value='" << HtmlText(name) << "'>" << HtmlText(name)
                << "</option>\n";
    out << "</select></td>\n";
    out << "<td>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
        << BuildButton(HtmlText(Translate("Run Script")), "validate()", "") << "</td>\n</tr>\n</table>\n</form>\n";
    return out.str();
}

}  // namespace

int ScriptLoader(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    return WriteTagText(ecb, writer, LoaderForm());
}

void ScriptLoadPost(const std::string& form) {
    XmlObject fields = ReadFormData(form);
    std::string name = fields.GetAttributeValue("foundScripts");
    std::vector<std::string> listed = ScriptNames();
    if (name.empty() || std::find(listed.begin(), listed.end(), name) == listed.end())
        throw JvrError("No script chosen", "Choose one of the listed scripts.");
    XmlObject script;
    if (!LoadScript(name, script) || script.CompareTag(xmldef::diagRun) != 0)
        throw JvrError("Not a test script", name + " holds no test job.");
    // A job without tests would run and end at once as if it had passed: a
    // script saved with no test chosen must not report a machine tested.
    if (script.GetNumberOfObjects() == 0)
        throw JvrError("No tests defined", name + " holds no test.");
    // A script written by hand or before its tests changed runs only with
    // the arguments its tests take.
    std::string refusal = ForeignRunTestAttribute(script);
    if (!refusal.empty())
        throw JvrError("Invalid test", refusal);
    // It runs only the tests the script pages offer this client, in the
    // modes the post asks for; nothing of the post acts before.
    RequireOfferedJob(jobTestOffer, script, ModesAfterForm(form));
    ApplyFormFields(form);
    ExecuteDiagCommand(script.GetXmlString());
}
