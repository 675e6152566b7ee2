// Operator prompts: the refresh's prompt step, which shows a test's pending
// question in the status page's prompt box; the answer post, which hands
// the answer to the engine as diagResponse; and the tags of the separate
// prompt page. Question texts, captions and names from the engine are
// escaped for markup and for script strings.
#include "ui/vek/private/status/StatusPages.h"

#include "xml/DebugOutput.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <cstdlib>
#include <sstream>

using statuspage::ScriptHtml;
using statuspage::ScriptText;

namespace {

// Component texts are escaped: a quote or "<" in them cannot end the markup or script around them.
std::string Html(const std::string& text) { return HtmlEscape(text.c_str()); }

const char* const statusPage = "parent.dataFrame.document.getElementById";

std::string BoxContent(const XmlObject& question) {
    std::ostringstream box;
    box << "<center><table border=0><tr><td><b>" << Html(question.GetContent())
        << "</b></td></tr><tr><td align=center>";
    if (question.GetAttributeValue(xmldef::type) == "text") {
        box << "<input type=text value='' id='prompttext' name='selection' onkeypress='return checkEnter(event)'>"
            << "<input type=button value='" << Html(Translate("OK"))
            << "' onclick=\"sendPrompt(document.getElementById('prompttext').value);\">";
    } else {
        std::vector<XmlObject*> options = question.FindObjects(xmldef::option);
        for (std::size_t j = 0; j < options.size(); ++j) {
            if (j != 0 && j % 4 == 0)
                box << "<br>";
            box << "<input type=button value=' " << Html(options[j]->GetAttributeValue(xmldef::caption))
                << " ' name='button" << j << "'" << (j + 1 == options.size() ? " id='cancel'" : "")
                << " onclick='sendPrompt(" << j << ");'>&nbsp;&nbsp;&nbsp;";
        }
    }
    box << "</td></tr></table>";
    return box.str();
}

// A pixel size: the attribute's decimal value, else the default.
std::string Pixels(const XmlObject& question, const char* name, long fallback) {
    std::string text = question.GetAttributeValue(name);
    return std::to_string(text.empty() ? fallback : std::strtol(text.c_str(), nullptr, 10)) + "px";
}

}  // namespace

namespace statuspage {

void WritePromptStep(std::ostream& out, const XmlObject& row, int currentLoop, const std::string& cancelControl) {
    for (const XmlObject* question : row.FindObjects(xmldef::diagPrompt)) {
        std::string text = question->GetContent();
        std::string device = question->GetAttributeValue(xmldef::device);
        std::string test = question->GetAttributeValue(xmldef::test);
        // The names go into single-quoted script strings, escaped for them.
        out << "parent.frames.invisibleFrame.document.promptForm.device.value = '" << ScriptText(device) << "';\n"
            << "parent.frames.invisibleFrame.document.promptForm.test.value = '" << ScriptText(test) << "';\n";
        // Just answered, and the engine has not taken the answer yet.
        if (text == prompt.lastShownQuestion && test == prompt.lastAnsweredTest &&
            device == prompt.lastAnsweredDevice && currentLoop == prompt.lastShownLoop)
            return;
        prompt.lastShownQuestion = text;
        prompt.lastShownLoop = currentLoop;
        DiagVekServer::currentlyPromptingUser = true;

        bool superTest = IsFactoryMode() && row.GetAttributeValue(xmldef::superLedTest) == "1";
        // Box and caption go into double-quoted script strings: escaped for them (the caption as markup too).
        out << statusPage << "('scrollContentIt').innerHTML = \"" << ScriptText(BoxContent(*question)) << "\";\n"
            << statusPage << "('rootIt').style.width = \"" << Pixels(*question, xmldef::width, 500) << "\";\n"
            << statusPage << "('rootIt').style.height = \"" << Pixels(*question, xmldef::height, 200) << "\";\n"
            << statusPage << "('handleIt').innerHTML = \""
            << (superTest ? std::string("Super Test") : ScriptHtml(row.GetAttributeValue(xmldef::TestCaption)))
            << "\";\n"
            << statusPage << "('rootIt').style.display = 'inline';\n"
            << statusPage << "('rootIt').style.visibility = 'visible';\n"
            << statusPage << "('cancelRetest').innerHTML = \"" << ScriptText(cancelControl)
            << "\";\n"
            // The page lays the box out below the loop line, its question
            // inside it, and moves the test list down out of its way.
            << "parent.dataFrame.placePrompt();\n"
            << "parent.dataFrame.document.promptForm."
            << (question->GetAttributeValue(xmldef::type) == "text" ? "prompttext" : "button0") << ".focus();\n";
    }
}

}  // namespace statuspage

void TestStatusPost(const std::string& form) {
    if (!DiagVekServer::currentlyPromptingUser)
        return;
    XmlObject fields = ParseFormData(form);
    dbgprintf("%s\n", fields.GetXmlString().c_str());
    std::string device = fields.GetAttributeValue(xmldef::device);
    std::string test = fields.GetAttributeValue(xmldef::test);
    statuspage::prompt.lastAnsweredTest = test;
    statuspage::prompt.lastAnsweredDevice = device;
    XmlObject response;
    response.SetTag(xmldef::diagResponse);
    response.SetAttribute(xmldef::device, device);
    response.SetAttribute(xmldef::test, test);
    response.SetAttribute(xmldef::value, fields.GetAttributeValue(xmldef::selection));
    DiagVekServer::currentlyPromptingUser = false;
    ExecuteDiagCommand(response.GetXmlString());
}

int UserPrompt(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    return WriteTagText(ecb, writer, Html(Translate("User Prompt")));
}

int BuildUserPrompts(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    ParseFormData(ecb && ecb->lpbData ? reinterpret_cast<const char*>(ecb->lpbData) : "");
    XmlObject reply(DiagVekServer::XmlCommandResult);
    const XmlObject* question = reply.FindFirstMatch(std::string(xmldef::diagUpdate) + "/" + xmldef::diagPrompt, "");
    if (!question)
        return WriteTagText(ecb, writer, "");
    // Script strings inside an attribute: escaped for the string, then for the attribute.
    std::string device = Html(ScriptText(question->GetAttributeValue(xmldef::device)));
    std::string test = Html(ScriptText(question->GetAttributeValue(xmldef::test)));
    std::ostringstream out;
    out << "<FORM name='promptForm' method=post>\n<center><table border=0>\n<tr><td><b>" << Html(question->GetContent())
        << "</b></td></tr>\n<tr><td align=center>\n";
    int j = 0;
    for (const XmlObject* option : question->FindObjects(xmldef::option)) {
        std::string caption = Html(option->GetAttributeValue(xmldef::caption));
        out << "<input type='submit' value='" << caption << "' name='" << caption << "' onclick=\"sendPrompt('"
            << device << "','" << test << "'," << j++ << ");\">&nbsp;&nbsp;&nbsp;\n";
    }
    out << "</td></tr>\n</table>\n"
        << "<input type=hidden name='device' value=''>\n"
        << "<input type=hidden name='test' value=''>\n"
        << "<input type=hidden name='selection' value=''>\n"
        << "</form>\n";
    return WriteTagText(ecb, writer, out.str());
}
