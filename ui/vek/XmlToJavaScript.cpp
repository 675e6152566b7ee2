// The XML-to-JavaScript converter of the pages.
#include "ui/vek/XmlToJavaScript.h"

#include "xml/TextHelpers.h"
#include "xml/xmldef.h"

#include <ostream>

namespace {

// The keywords and future reserved words of ECMAScript, 3rd edition.
const char* const reservedWords[] = {
    "break",   "case",     "catch",     "continue", "default",      "delete",     "do",        "else",
    "finally", "for",      "function",  "if",       "in",           "instanceof", "new",       "return",
    "switch",  "this",     "throw",     "try",      "typeof",       "var",        "void",      "while",
    "with",    "abstract", "boolean",   "byte",     "char",         "class",      "const",     "debugger",
    "double",  "enum",     "export",    "extends",  "final",        "float",      "goto",      "implements",
    "import",  "int",      "interface", "long",     "native",       "package",    "private",   "protected",
    "public",  "short",    "static",    "super",    "synchronized", "throws",     "transient", "volatile",
};

// The whole text has to match, in any case: "Class" counts as reserved, "classes" does not.
bool IsReservedWord(const std::string& text) {
    for (const char* word : reservedWords)
        if (compare_nocase(text, word) == 0)
            return true;
    return false;
}

bool IsTag(const XmlObject& element, const char* tag) { return element.CompareTag(tag) == 0; }

}  // namespace

// Builds the result in one pass over the input, so a backslash written as part of an escape is not
// escaped again.
std::string JavaScriptStringText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::string::size_type at = 0; at < text.size(); ++at) {
        // An E2 80 cut short at the end of the text fails the length test below and is copied as
        // it is.
        char c = text[at];
        // U+2028 and U+2029 (UTF-8 E2 80 A8/A9) end a line inside a script.
        if (c == '\xE2' && at + 2 < text.size() && text[at + 1] == '\x80' &&
            (text[at + 2] == '\xA8' || text[at + 2] == '\xA9')) {
            out += text[at + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // Two bytes are skipped here and the loop's own step takes the third.
            at += 2;
            continue;
        }
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\'': out += "\\'"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '<': out += "\\x3c"; break;
        default: out += c;
        }
    }
    return out;
}

// Explicit ranges keep the answer independent of the locale and refuse bytes outside ASCII.
bool IsJavaScriptNameChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

std::string MakeJavaScriptName(const std::string& text) {
    std::string name = text;
    // The replacement goes byte by byte, so a letter of two UTF-8 bytes becomes two underscores.
    for (char& c : name)
        if (!IsJavaScriptNameChar(c))
            c = '_';
    if (IsReservedWord(name))
        name = "_" + name;
    // A reserved word already has its "_" by now, so no name gets two. "2nd-try" becomes "2nd_try"
    // above and "_2nd_try" here; an empty text stays empty.
    if (!name.empty() && name[0] >= '0' && name[0] <= '9')
        name = "_" + name;
    return name;
}

// Writes the element before its properties and children, because each later statement assigns into
// an object that must already exist.
void XmlToJavaScript(std::ostream& out, const XmlObject& element, const std::string& prefix, int index) {
    std::string name = element.GetAttributeValue(xmldef::name, "");
    std::string tag = element.GetTag();
    // The type replaces the name even when it is missing: a diagOutput without a type counts as
    // nameless.
    if (IsTag(element, xmldef::diagOutput))
        name = element.GetAttributeValue(xmldef::type, "");
    if (!name.empty())
        name = MakeJavaScriptName(name);
    else
        tag = MakeJavaScriptName(tag);

    bool arrayMember = name.empty() || IsTag(element, xmldef::device);
    std::string scope = prefix.empty() ? "" : prefix + ".";
    if (arrayMember && index == 0)
        out << scope << tag << " = new Array();\n";
    // With prefix "r" and index 2, a nameless "item" gives "r.item[2]", and an element named "cpu"
    // gives "r.cpu".
    std::string variable = scope + (arrayMember ? tag + "[" + std::to_string(index) + "]" : name);
    // "var" declares a top-level name only: "var x[0]" would not parse.
    out << (prefix.empty() && !arrayMember ? "var " : "") << variable << " = new Array();\n";

    // The name and type attributes are written too, with their original text as value; an
    // attribute called "class" becomes the property "_class".
    for (const XmlAttribute* attribute = element.BeginAttributes(); attribute != element.EndAttributes(); ++attribute)
        out << variable << "." << MakeJavaScriptName(attribute->GetName()) << " = \""
            << JavaScriptStringText(attribute->GetValue()) << "\";\n";
    // Without content the property is left out, so a script reads it as undefined.
    if (!element.GetContent().empty())
        out << variable << ".content = \"" << JavaScriptStringText(element.GetContent()) << "\";\n";

    int childIndex = 0;
    for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child) {
        // The full variable becomes the child's prefix, so paths grow with depth, as in
        // "r.item[2].cpu".
        XmlToJavaScript(out, *child, variable, childIndex);
        // The index is shared by children of all tags, named ones included. A "structure" followed
        // by a "device" leaves the device at index 0.
        if (!IsTag(*child, xmldef::structure) && !IsTag(*child, xmldef::property))
            ++childIndex;
    }
}
