// How the server's object tags write JavaScript: string values escaped so
// that request text cannot end the string or the script block, list
// objects with their constructor, elements and count, single objects and
// their documentation texts.
#include "webserver/services/tags/SystemTags.h"

#include "webserver/http/HTTPRequest.h"
#include "webserver/http/IsapiControlBlock.h"

#include <cstdio>
#include <cstring>

// Builds each JavaScript fragment as one string and hands it to the caller's writer. Values arrive
// in ScriptValues already turned into literals and are joined unchanged. For a list, the
// constructor text has to come first, because it also creates the array and sets the count to 0;
// elements and the final count follow. Escaping stops at the given length or at a zero byte, and a
// null text gives an empty string.
std::string ScriptString(const char* text, size_t length) {
    std::string out;
    if (!text)
        return out;
    for (size_t n = 0; n < length && text[n]; ++n) {
        char c = text[n];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '<': out += "\\x3c"; break;
        default: out += c;
        }
    }
    return out;
}

std::string ScriptString(const char* text) { return ScriptString(text, text ? std::strlen(text) : 0); }

ScriptValues& ScriptValues::Number(long value) {
    values_.push_back(std::to_string(static_cast<int>(value)));
    return *this;
}

// Adds the quotes itself, so a null text becomes an empty literal and still takes its place among
// the values.
ScriptValues& ScriptValues::Text(const char* text) {
    values_.push_back("\"" + ScriptString(text) + "\"");
    return *this;
}

// Property names serve as both parameters and fields (this.A = A), so an element's values must be
// added in property order.
void WriteScriptConstructor(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const ScriptList& list) {
    std::string text = std::string("function ") + list.Object + "(\r\n";
    for (size_t n = 0; n < list.Properties.size(); ++n)
        text += std::string(list.Properties[n]) + (n + 1 < list.Properties.size() ? ",\r\n" : ")\r\n");
    text += "{\r\n";
    for (const char* name : list.Properties)
        text += std::string("this.") + name + " = " + name + ";\r\n";
    text += std::string("}\r\n") + list.Array + " = new Array();\r\nvar " + list.Count + " = 0;\r\n";
    // Passed through %s because a percent sign in the text would otherwise be read as a
    // conversion.
    writer(ecb, "%s", text.c_str());
}

void WriteScriptElement(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const ScriptList& list, int index,
                        const ScriptValues& values) {
    std::string text = std::string(list.Array) + "[" + std::to_string(index) + "] = new " + list.Object + "(";
    const std::vector<std::string>& items = values.Values();
    for (size_t n = 0; n < items.size(); ++n)
        text += items[n] + (n + 1 < items.size() ? ",\r\n" : ");\r\n");
    // The loop closes the call along with the last value; without values it never runs, so the
    // call is closed here.
    if (items.empty())
        text += ");\r\n";
    writer(ecb, "%s", text.c_str());
}

void WriteScriptCount(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const ScriptList& list, int count) {
    writer(ecb, "%s = %d;\r\n", list.Count, count);
}

// The constructor takes no parameters: values are assigned in its body, paired with properties by
// position. The shorter list decides, so three properties with two values give two assignments.
void WriteScriptObject(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const char* object, const char* variable,
                       const std::vector<const char*>& properties, const ScriptValues& values) {
    std::string text = std::string("function ") + object + "()\r\n{\r\n";
    const std::vector<std::string>& items = values.Values();
    for (size_t n = 0; n < properties.size() && n < items.size(); ++n)
        text += std::string("this.") + properties[n] + " = " + items[n] + ";\r\n";
    text += std::string("}\r\n") + variable + " = new " + object + "();\r\n";
    writer(ecb, "%s", text.c_str());
}

// Ends a pre block and opens it again afterwards, so it belongs inside one.
void WriteScriptObjectDocumentation(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const char* variable,
                                    const std::vector<const char*>& properties) {
    std::string text = std::string("</pre> Creates a JavaScript object called <b>") + variable +
                       "</b>, with the following parameters;\r\n<ul>\r\n";
    for (const char* name : properties)
        text += std::string("<li>") + name + "\r\n";
    text += "</ul><pre>";
    writer(ecb, "%s", text.c_str());
}

HTTPRequest* TagRequest(EXTENSION_CONTROL_BLOCK* ecb) { return ecb ? static_cast<HTTPRequest*>(ecb->ConnID) : nullptr; }

// Null means no request or no argument; the text is not copied.
const char* TagArgumentText(EXTENSION_CONTROL_BLOCK* ecb) {
    HTTPRequest* request = TagRequest(ecb);
    return request ? request->TagArgument : nullptr;
}
