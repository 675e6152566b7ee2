// Building the process tests' parameter elements.
#include "tc/process/ParameterElement.h"

#include "xml/Translator.h"
#include "xml/xmldef.h"

// Builds the XML that describes test parameters to whoever configures a run. Tests make single
// elements with the first two functions and pass them to the third, which adds them to the
// framework's own text and renders the whole back to a string.
XmlObject ParameterElement(const AttributeList& attributes) {
    XmlObject parameter;
    parameter.SetTag(xmldef::parameter);
    for (const auto& [name, value] : attributes)
        parameter.SetAttribute(name, value);
    return parameter;
}

XmlObject ChoiceParameter(const std::string& text, const std::string& caption, const std::string& description,
                          const std::vector<std::pair<const char*, const char*>>& items) {
    // The text is parsed first, so the name, type and default it carries are already there when
    // caption and description are set.
    XmlObject parameter(text);
    parameter.SetAttribute(xmldef::caption, caption);
    parameter.SetAttribute(xmldef::description, description);
    for (const auto& [name, key] : items) {
        XmlObject item(std::string("<TextItem/>"));
        item.SetAttribute(xmldef::name, name);
        item.SetAttribute(xmldef::caption, Translate(key));
        item.SetAttribute(xmldef::description, Translate(key));
        parameter.AddObject(item);
    }
    return parameter;
}

std::string WithRetriesDefaultZero(const std::string& text, const std::vector<XmlObject>& parameters) {
    XmlObject element(text);
    for (const XmlObject& parameter : parameters)
        element.AddObject(parameter);
    std::string filter = std::string("@") + xmldef::name + "='" + xmldef::retries + "'";
    // No match gives a null pointer, and the element is then rendered without a retries default.
    // The pointer leads into the element, so the change has to come before the rendering.
    if (XmlObject* retries = element.FindFirstMatch(xmldef::parameter, filter))
        retries->SetAttribute(xmldef::defaultValue, "0");
    return element.GetXmlString();
}
