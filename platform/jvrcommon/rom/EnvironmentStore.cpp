// The simulated ROM's store of environment variables (ev.xml).
#include "platform/jvrcommon/rom/EnvironmentStore.h"

#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/jvrcommon/machine/MachineState.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <cstdio>
#include <sstream>

namespace {

namespace evxml {
const char* const file = "ev.xml";
const char* const lock = "ev.lock";
const char* const valueProperty = "0000";
const char* const rootName = "evResources";
const char* const rootCaption = "ROM Environment Variables";
const char* const valueCaption = "Value";
}  // namespace evxml

// The document; an empty root when there is none or it does not parse.
XmlObject LoadDocument() {
    // Missing text and text that fails to parse both end with an empty tag, so the one check below
    // covers the two cases. The fresh root gets its tag and name here because a first write stores
    // this document as the state file.
    std::string text = ReadEnvironmentDocument();
    XmlObject document;
    if (!text.empty()) {
        try {
            document = XmlObject(text);
        } catch (const std::exception&) {
            document = XmlObject();
        }
    }
    if (document.GetTag().empty()) {
        document.SetTag(xmldef::structure);
        document.AddAttribute(xmldef::name, evxml::rootName);
        document.AddAttribute(xmldef::caption, evxml::rootCaption);
    }
    return document;
}

// Gives the variables in document order, which makes the index in the list the variable's
// position. The pointers lead into `document`, so it must outlive the list and stay unchanged
// while the list is in use.
std::vector<const XmlObject*> Variables(const XmlObject& document) {
    std::vector<const XmlObject*> list;
    for (const XmlObject* child = document.BeginObjects(); child != document.EndObjects(); ++child)
        if (child->CompareTag(xmldef::structure) == 0)
            list.push_back(child);
    return list;
}

// Reads hexadecimal words up to the first one that does not fit and keeps the bytes before it: "45
// 4E 47" gives three bytes, "45 XY 47" only 0x45. Empty text gives an empty value.
std::vector<uint8_t> ValueOf(const XmlObject& variable) {
    std::vector<uint8_t> bytes;
    std::istringstream words(variable.GetProperty(evxml::valueProperty));
    for (std::string word; words >> word;) {
        unsigned byte = 0;
        char extra = 0;
        // The trailing %c catches a leftover character: "4G" converts 4 and then G, so the count
        // is 2 and reading stops.
        if (std::sscanf(word.c_str(), "%2x%c", &byte, &extra) != 1 || word.size() > 2)
            break;
        bytes.push_back(static_cast<uint8_t>(byte));
    }
    return bytes;
}

std::string ValueText(const std::vector<uint8_t>& value) {
    std::string text;
    char pair[4];
    for (uint8_t byte : value) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += (text.empty() ? "" : " ") + std::string(pair);
    }
    return text;
}

}  // namespace

std::string ReadEnvironmentDocument() {
    std::string text;
    if (ReadMachineStateFile(evxml::file, text))
        return text;
    return ReadProfileText(evxml::file, text) ? text : std::string();
}

// The first variable of that name in document order wins. When none matches, `value` keeps what
// the caller had in it.
bool ReadEnvironmentVariable(const std::string& name, std::vector<uint8_t>& value) {
    XmlObject document = LoadDocument();
    for (const XmlObject* variable : Variables(document))
        if (variable->GetAttributeValue(xmldef::name) == name) {
            value = ValueOf(*variable);
            return true;
        }
    return false;
}

bool ReadEnvironmentVariableAt(unsigned position, std::string& name, std::vector<uint8_t>& value) {
    XmlObject document = LoadDocument();
    std::vector<const XmlObject*> variables = Variables(document);
    if (position >= variables.size())
        return false;
    name = variables[position]->GetAttributeValue(xmldef::name);
    value = ValueOf(*variables[position]);
    return true;
}

bool WriteEnvironmentVariable(const std::string& name, const std::vector<uint8_t>& value) {
    // Checked before the lock is taken, so a refused call leaves the store alone. A value of 200
    // bytes still passes, 201 does not.
    if (value.size() > romLargestValue || name.empty())
        return false;
    // Held from the load to the store. Otherwise two writers could load the same document, and the
    // later store would drop the earlier one's variable.
    MachineStateLock hold(evxml::lock);
    XmlObject document = LoadDocument();
    XmlObject* variable = nullptr;
    for (XmlObject* child = document.BeginObjects(); child != document.EndObjects(); ++child)
        if (child->CompareTag(xmldef::structure) == 0 && child->GetAttributeValue(xmldef::name) == name) {
            variable = child;
            break;
        }
    if (!variable) {
        XmlObject added;
        added.SetTag(xmldef::structure);
        added.AddAttribute(xmldef::name, name);
        added.AddAttribute(xmldef::caption, name);
        // The lines below fill the variable through the returned pointer, since `added` is a local
        // that ends with this block.
        variable = document.AddObject(added);
    }
    // The old value goes first, so that the variable ends up with a single value property.
    variable->RemoveObjects(xmldef::property);
    variable->AddProperty(evxml::valueProperty, evxml::valueCaption, ValueText(value), 0);
    return WriteMachineStateFile(evxml::file, document.GetXmlString());
}
