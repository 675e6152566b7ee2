// The parameter form of one test, in its two variants (a device of the
// custom test by name, a device class of the script editor by its first
// device), and the handlers that keep the posted values as the test's
// formData child in the identification result.
#include "CustomTest.h"

#include "DebugOutput.h"
#include "DiagForms.h"
#include "DiagVekServer.h"
#include "IsapiControlBlock.h"
#include "PageText.h"
#include "TextHelpers.h"
#include "Translator.h"
#include "xmldef.h"

#include <sstream>

namespace {

// What tells the two variants apart.
struct ParameterFormKind {
    bool byClass;             // the field device names a class
    const char* submitForm;   // the statement with which validate() posts the form
};

const ParameterFormKind customTestForm = {
    false, "    parent.parent.parent.frames.dataFrame.frames.parmFrame.document.parametersForm.submit();\n"};
const ParameterFormKind definitionForm = {
    true, "    parent.parent.frames.dataFrame.frames.defiineParamFrame.document.defineParamForm.submit();\n"};

bool IsBool(const std::string& type) { return type == "bool"; }
bool IsChoice(const std::string& type) { return type.find("ENUM") != std::string::npos; }

std::string RequestBody(EXTENSION_CONTROL_BLOCK* ecb) {
    if (!ecb || !ecb->lpbData)
        return "";
    return reinterpret_cast<const char*>(ecb->lpbData);
}

void WriteControl(std::ostream& out, const XmlObject& parameter, const std::string& value) {
    std::string name = HtmlText(parameter.GetAttributeValue(xmldef::name));
    std::string type = parameter.GetAttributeValue(xmldef::type);
    std::string description = HtmlText(parameter.GetAttributeValue(xmldef::description));
    if (IsBool(type)) {
        out << "<td><input type=checkbox name='" << name << "' title='" << description << "'"
            << (value == "1" ? " checked" : "") << "></td></tr>\n";
    } else if (IsChoice(type)) {
        out << "<td><select name='" << name << "'>";
        for (const XmlObject* item : parameter.FindObjects(xmldef::textItem)) {
            std::string itemName = item->GetAttributeValue(xmldef::name);
            out << "<option value='" << HtmlText(itemName) << "'"
                << (compare_nocase(itemName, value) == 0 ? " selected" : "") << ">"
                << HtmlText(item->GetAttributeValue(xmldef::caption)) << "</option>";
        }
        out << "</select></td></tr>\n";
    } else {
        out << "<td><input type=text name='" << name << "' title='" << description << "' value='" << HtmlText(value)
            << "'" << (type == "dword" ? "" : " onchange='validate(this.value)'") << "></td></tr>\n";
    }
}

std::string ParameterForm(const ParameterFormKind& kind, const std::string& body) {
    XmlObject fields = ParseFormData(body);
    std::string deviceKey = fields.GetAttributeValue(xmldef::device);
    std::string testName = fields.GetAttributeValue(xmldef::test);
    XmlObject* device = nullptr;
    const XmlObject* test = FindIdentifiedTest(deviceKey, testName, kind.byClass, &device);

    std::ostringstream out;
    out << "<script language=Javascript>\n"
        << "function validate(parameter)\n{\n"
        << "  var number = new Number(parameter);\n"
        << "  if (number != parameter) {\n"
        << "    alert(" << ScriptString(Translate("Please only input numeric values")) << ");\n"
        << "    location.reload();\n"
        << "  } else {\n"
        << kind.submitForm << "    getNewParms();\n"
        << "  }\n}\n"
        << "</script>\n";
    out << "<table><tr><td class='head'>" << HtmlText(Translate("Test Parameters")) << "</td></tr></table><hr>\n";
    if (!test)
        return out.str();

    std::vector<XmlObject*> parameters = test->FindObjects(xmldef::parameter);
    const XmlObject* stored = test->FindFirstMatch(xmldef::formData, "");
    out << "<input type=hidden name='device' value='" << HtmlText(deviceKey) << "'>\n"
        << "<input type=hidden name='test' value='" << HtmlText(testName) << "'>\n";
    out << "<table>\n"
        << " <tr><td colspan=2 class=head>" << HtmlText(test->GetAttributeValue(xmldef::caption)) << "</td></tr>\n"
        << " <tr><td colspan=2 class=subhead>" << HtmlText(device->GetAttributeValue(xmldef::caption))
        << "</td></tr>\n"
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
    XmlObject fields = ParseFormData(form);
    XmlObject* test = FindIdentifiedTest(fields.GetAttributeValue(xmldef::device),
                                         fields.GetAttributeValue(xmldef::test), kind.byClass);
    dbgprintf(" Parameters form submitted - ");
    if (!test)
        return;
    dbgprintf(" content found\n");
    for (const XmlObject* parameter : test->FindObjects(xmldef::parameter)) {
        std::string name = parameter->GetAttributeValue(xmldef::name);
        XmlAttribute* posted = fields.FindAttribute(name);
        if (IsBool(parameter->GetAttributeValue(xmldef::type))) {
            // A ticked box posts "on"; an unticked one posts nothing.
            std::string value = posted && posted->GetValue() == "on" ? "1" : "0";
            fields.SetAttribute(name, value);
        } else if (!posted) {
            fields.SetAttribute(name, parameter->GetAttributeValue(xmldef::defaultValue));
        }
    }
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
    for (XmlObject* candidate : DiagVekServer::IDObject.FindMatchingObjects(
             std::string(xmldef::category) + "/" + xmldef::device, "")) {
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
