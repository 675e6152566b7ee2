// The XML text writer: indented elements, escaped attribute values and
// content, the XML declaration on roots.
#include "XmlObject.h"

#include <ostream>
#include <sstream>

namespace {

enum class Escape { Attribute, Content };

// Attribute values keep their apostrophes (they are quoted with '"').
bool IsSpecial(char c, Escape mode) {
    return c == '"' || c == '&' || c == '<' || c == '>' || (c == '\'' && mode == Escape::Content);
}

// Writes `text` with the special bytes replaced by their entities.
void WriteEscaped(std::ostream& out, const std::string& text, Escape mode) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* run = p;
        while (p < end && !IsSpecial(*p, mode))
            ++p;
        out.write(run, p - run);
        if (p == end)
            break;
        switch (*p) {
        case '"': out << "&quot;"; break;
        case '&': out << "&amp;"; break;
        case '\'': out << "&apos;"; break;
        case '<': out << "&lt;"; break;
        default: out << "&gt;"; break;
        }
        ++p;
    }
}

void LineEnd(std::ostream& out) { out << '\n' << std::flush; }

void WriteIndent(std::ostream& out, int depth) {
    for (int i = 0; i < depth; ++i)
        out << "  ";
}

void WriteElement(std::ostream& out, const XmlObject& element) {
    const std::string& tag = element.GetTag();
    const int depth = element.GetDepth();
    if (!element.GetParentObject() && !element.GetXmlDeclaration().empty()) {
        out << "<?xml";
        for (const XmlAttribute& attribute : element.GetXmlDeclaration())
            out << ' ' << attribute;
        out << "?>";
        LineEnd(out);
    }
    for (const std::string& instruction : element.GetInstructions()) {
        if (instruction.empty())
            continue;
        WriteIndent(out, depth);
        out << instruction;
        LineEnd(out);
    }
    if (!tag.empty()) {
        WriteIndent(out, depth);
        out << '<' << tag;
    }
    for (const XmlAttribute* attribute = element.BeginAttributes(); attribute != element.EndAttributes();
         ++attribute)
        out << ' ' << *attribute;

    const bool hasChildren = element.GetNumberOfObjects() > 0;
    if (!tag.empty() && !hasChildren && element.GetContent().empty()) {
        out << "/>";
        LineEnd(out);
        return;
    }
    if (!tag.empty())
        out << '>';
    if (!element.GetContent().empty())
        WriteEscaped(out, element.GetContent(), Escape::Content);
    if (hasChildren) {
        LineEnd(out);
        for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
            WriteElement(out, *child);
    }
    if (!tag.empty()) {
        if (hasChildren)
            WriteIndent(out, depth);
        out << "</" << tag << '>';
        LineEnd(out);
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const XmlAttribute& attribute) {
    if (attribute.GetName().empty())
        return out;
    out << attribute.GetName() << "=\"";
    WriteEscaped(out, attribute.GetValue(), Escape::Attribute);
    out << '"';
    return out;
}

std::ostream& operator<<(std::ostream& out, const XmlObject& element) {
    WriteElement(out, element);
    return out;
}

std::string XmlObject::GetXmlString() const {
    std::ostringstream out;
    out << *this;
    return out.str();
}
