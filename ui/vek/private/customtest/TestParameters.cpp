// The parameter form of one test, in its two variants (a device of the
// custom test by name, a device class of the script editor by its first
// device), and the handlers that keep the posted values as the test's
// formData child in the identification result (for a test only the
// administrator runs, only the administrator's values, and only the
// administrator sees its form).
#include "ui/vek/private/customtest/CustomTest.h"

#include "xml/DebugOutput.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "webserver/http/IsapiControlBlock.h"
#include "ui/vek/private/sentrid/extension/PageText.h"
#include "ui/vek/private/sentrid/extension/RunTestArguments.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <sstream>

namespace {

// What tells the two variants apart.
struct ParameterFormKind {
    bool byClass;          // the field device names a class
    const char* formName;  // the page's form around the fields
};

const ParameterFormKind customTestForm = {false, "parametersForm"};
const ParameterFormKind definitionForm = {true, "defineParamForm"};

bool IsBool(const std::string& type) { return type == "bool"; }
bool IsChoice(const std::string& type) { return type.find("ENUM") != std::string::npos; }

std::string RequestBody(EXTENSION_CONTROL_BLOCK* ecb) {
    if (!ecb || !ecb->lpbData)
        return "";
    return reinterpret_cast<const char*>(ecb->lpbData);
}

// The handlers that store a field's edit: at its change, and at Enter,
// which posts nothing by itself in a form of several fields. Numbers
// ("word", "int", ...) are checked first; a dword takes sizes such as "4M".
std::string SaveHandlers(const std::string& type) {
    std::string numeric = IsBool(type) || IsChoice(type) || type == "dword" ? "false" : "true";
    std::string handlers = " onchange='fieldChanged(this, " + numeric + ")'";
    if (!IsBool(type) && !IsChoice(type))
        handlers += " onkeydown='return enterSaves(event, this, " + numeric + ")'";
    return handlers;
}

void WriteControl(std::ostream& out, const XmlObject& parameter, const std::string& value) {
    std::string name = HtmlText(parameter.GetAttributeValue(xmldef::name));
    std::string type = parameter.GetAttributeValue(xmldef::type);
    std::string description = HtmlText(parameter.GetAttributeValue(xmldef::description));
    std::string handlers = SaveHandlers(type);
    if (IsBool(type)) {
        out << "<td><input type=checkbox name='" << name << "' title='" << description << "'"
            << (value == "1" ? " checked" : "") << handlers << "></td></tr>\n";
    } else if (IsChoice(type)) {
        out << "<td><select name='" << name << "'" << handlers << ">";
        for (const XmlObject* item : parameter.FindObjects(xmldef::textItem)) {
            std::string itemName = item->GetAttributeValue(xmldef::name);
            out << "<option value='" << HtmlText(itemName) << "'"
                << (compare_nocase(itemName, value) == 0 ? " selected" : "") << ">"
                << HtmlText(item->GetAttributeValue(xmldef::caption)) << "</option>";
        }
        out << "</select></td></tr>\n";
    } else {
        out << "<td><input type=text name='" << name << "' title='" << description << "' value='" << HtmlText(value)
            << "'" << handlers << "></td></tr>\n";
    }
}

// The page's script. Each edit is posted at once in the background (the
// page stays, so no navigation of its own frame or of a neighbour cancels
// the post); saveParameters() answers a promise that is kept once every
// edit so far is stored, for the buttons and links that leave the page.
void WriteSaveScript(std::ostream& out, const ParameterFormKind& kind) {
    out << "<script language=Javascript>\n"
        << "var pendingSave = Promise.resolve();\n"
        << "function saveParameters()\n{\n"
        << "  var form = document." << kind.formName << ";\n"
        << "  if (!form || !form.device || !form.test)\n"
        << "    return pendingSave;\n"
        << "  var body = new URLSearchParams(new FormData(form));\n"
        << "  pendingSave = pendingSave.then(function() {\n"
        << "    return fetch(form.action, {method: 'POST', body: body, keepalive: true, credentials: 'same-origin'});\n"
        << "  }).then(function() {}, function() {});\n"
        << "  return pendingSave;\n"
        << "}\n"
        << "function fieldChanged(field, numeric)\n{\n"
        << "  var number = new Number(field.value);\n"
        << "  if (numeric && number != field.value) {\n"
        << "    alert(" << ScriptString(Translate("Please only input numeric values")) << ");\n"
        // The field goes back to its last saved value, without a reload.
        << "    field.value = field.defaultValue;\n"
        << "    return;\n"
        << "  }\n"
        << "  field.defaultValue = field.value;\n"
        << "  saveParameters();\n"
        << "}\n"
        << "function enterSaves(event, field, numeric)\n{\n"
        << "  if (event.key != 'Enter')\n"
        << "    return true;\n"
        << "  fieldChanged(field, numeric);\n"
        << "  return false;\n"
        << "}\n"
        << "</script>\n";
}

std::string ParameterForm(const ParameterFormKind& kind, const std::string& body) {
    XmlObject fields = ParseFormData(body);
    std::string deviceKey = fields.GetAttributeValue(xmldef::device);
    std::string testName = fields.GetAttributeValue(xmldef::test);
    XmlObject* device = nullptr;
    const XmlObject* test = FindIdentifiedTest(deviceKey, testName, kind.byClass, &device);

    std::ostringstream out;
    WriteSaveScript(out, kind);
    out << "<table><tr><td class='head'>" << HtmlText(Translate("Test Parameters")) << "</td></tr></table><hr>\n";
    // A test the login does not run has no form for it: its post is refused.
    if (!test || !RequestMayRunTest(test->GetAttributeValue(xmldef::name)))
        return out.str();

    std::vector<XmlObject*> parameters = test->FindObjects(xmldef::parameter);
    const XmlObject* stored = test->FindFirstMatch(xmldef::formData, "");
    out << "<input type=hidden name='device' value='" << HtmlText(deviceKey) << "'>\n"
        << "<input type=hidden name='test' value='" << HtmlText(testName) << "'>\n";
    out << "<table>\n"
        << " <tr><td colspan=2 class=head>" << HtmlText(test->GetAttributeValue(xmldef::caption)) << "</td></tr>\n"
        << " <tr><td colspan=2 class=subhead>" << HtmlText(device->GetAttributeValue(xmldef::caption)) << "</td></tr>\n"
        << " <tr><td colspan=2 class=subhead>" << HtmlText(device->GetAttributeValue(xmldef::description))
        << "</td></tr>\n"
        << " <tr><td colspan=2 class=subhead><br>" << HtmlText(test->GetAttributeValue(xmldef::description))
        << "</td></tr>\n";
    for (const XmlObject* parameter : parameters) {
        // Stored values hold every parameter of their day; one added since
        // shows empty until the next post.
        std::string value = stored ? stored->GetAttributeValue(parameter->GetAttributeValue(xmldef::name))
                                   : parameter->GetAttributeValue(xmldef::defaultValue);
        out << "<tr><td align=left nowrap>&nbsp;&nbsp;&nbsp;&nbsp;"
            << HtmlText(parameter->GetAttributeValue(xmldef::caption)) << "</td>";
        WriteControl(out, *parameter, value);
    }
    out << " </table>\n";
    return out.str();
}

void StoreParameters(const ParameterFormKind& kind, const std::string& form) {
    XmlObject fields = ReadFormData(form);
    XmlObject* test = FindIdentifiedTest(fields.GetAttributeValue(xmldef::device),
                                         fields.GetAttributeValue(xmldef::test), kind.byClass);
    dbgprintf(" Parameters form submitted - ");
    // Stored values go with every later run of the test, whoever starts it:
    // refused before any field of the post acts.
    if (test)
        RequireAdministratorToKeepTest(test->GetAttributeValue(xmldef::name));
    ApplyFormFields(form);
    if (!test)
        return;
    dbgprintf(" content found\n");
    // The stored values become attributes of the test's runTest: only the
    // test's published parameters are kept, with the form's device and test.
    std::vector<XmlAttribute> kept;
    for (const XmlAttribute* field = fields.BeginAttributes(); field != fields.EndAttributes(); ++field) {
        bool published = compare_nocase(field->GetName(), xmldef::device) == 0 ||
                         compare_nocase(field->GetName(), xmldef::test) == 0;
        for (const XmlObject* parameter : test->FindObjects(xmldef::parameter))
            published = published || compare_nocase(parameter->GetAttributeValue(xmldef::name), field->GetName()) == 0;
        if (published)
            kept.push_back(*field);
    }
    fields.SetAttributeList(kept);
    // A ticked box posts "on"; an unticked one posts nothing.
    for (const XmlObject* parameter : test->FindObjects(xmldef::parameter)) {
        if (!IsBool(parameter->GetAttributeValue(xmldef::type)))
            continue;
        std::string name = parameter->GetAttributeValue(xmldef::name);
        XmlAttribute* posted = fields.FindAttribute(name);
        fields.SetAttribute(name, std::string(posted && posted->GetValue() == "on" ? "1" : "0"));
    }
    // Any other parameter not posted gets its published default.
    AddPublishedDefaults(fields, *test, true);
    if (XmlObject* stored = test->FindFirstMatch(xmldef::formData, "")) {
        stored->RemoveAllObjects();
        stored->SetAttributeList(fields.GetAttributeList());
    } else {
        test->AddObject(fields);
    }
}

}  // namespace

XmlObject* FindIdentifiedTest(const std::string& device, const std::string& test, bool byClass,
                              XmlObject** deviceElement) {
    const char* key = byClass ? xmldef::class_x : xmldef::name;
    for (XmlObject* candidate :
         DiagVekServer::IDObject.Edit().FindMatchingObjects(std::string(xmldef::category) + "/" + xmldef::device, "")) {
        if (compare_nocase(candidate->GetAttributeValue(key), device) != 0)
            continue;
        if (deviceElement)
            *deviceElement = candidate;
        for (XmlObject* found : candidate->FindObjects(xmldef::test))
            if (compare_nocase(found->GetAttributeValue(xmldef::name), test) == 0)
                return found;
        return nullptr;  // the first device of that key stands for it
    }
    return nullptr;
}

void RequireAdministratorToKeepChosenTests(const XmlObject& fields) {
    for (const XmlAttribute* field = fields.BeginAttributes(); field != fields.EndAttributes(); ++field) {
        std::string::size_type dash = field->GetName().find('-');
        if (field->GetValue() == "on" && dash != std::string::npos)
            RequireAdministratorToKeepTest(field->GetName().substr(dash + 1));
    }
}

void ForEachChosenTest(const XmlObject& fields, bool byClass,
                       const std::function<void(XmlObject& device, XmlObject& test)>& chosen) {
    for (const XmlAttribute* field = fields.BeginAttributes(); field != fields.EndAttributes(); ++field) {
        if (field->GetValue() != "on")
            continue;
        const std::string& name = field->GetName();
        std::string::size_type dash = name.find('-');
        if (dash == std::string::npos)
            continue;
        XmlObject* device = nullptr;
        XmlObject* test = FindIdentifiedTest(name.substr(0, dash), name.substr(dash + 1), byClass, &device);
        if (!test)
            continue;
        test->SetAttribute(xmldef::selected, "1");
        chosen(*device, *test);
    }
}

void RequireOfferedChosenTests(const TestOffer& offer, const XmlObject& fields, bool byClass,
                               const TestModes& modes) {
    for (const XmlAttribute* field = fields.BeginAttributes(); field != fields.EndAttributes(); ++field) {
        std::string::size_type dash = field->GetName().find('-');
        if (field->GetValue() != "on" || dash == std::string::npos)
            continue;
        for (const XmlObject* test :
             IdentifiedTests(field->GetName().substr(0, dash), field->GetName().substr(dash + 1), byClass))
            RequireOfferedTest(offer, *test, modes);
    }
}

int BuildParameters(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    writer(ecb, "%s", ParameterForm(customTestForm, RequestBody(ecb)).c_str());
    return 1;
}

int BuildScriptClassParameters(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    writer(ecb, "%s", ParameterForm(definitionForm, RequestBody(ecb)).c_str());
    return 1;
}

void ParametersPost(const std::string& form) { StoreParameters(customTestForm, form); }

void TDefinitionParamPost(const std::string& form) { StoreParameters(definitionForm, form); }
