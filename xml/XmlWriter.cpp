// The XML text writer: indented elements, escaped attribute values and
// content, the XML declaration on roots. The text is appended to one
// buffer; a stream receives it in large pieces and is flushed at the end.
#include "XmlObject.h"

#include <ostream>

namespace {

enum Escape : unsigned char { kAttribute = 1, kContent = 2 };

// The bytes written as entities: '"', '&', '<' and '>' everywhere, and
// the apostrophe in content (attribute values are quoted with '"').
struct EscapeTable {
    unsigned char bits[256] = {};
    EscapeTable() {
        for (unsigned char c : {'"', '&', '<', '>'})
            bits[c] = kAttribute | kContent;
        bits[static_cast<unsigned char>('\'')] = kContent;
    }
};

const EscapeTable escapeTable;

// How much text a stream's buffer gathers before it is handed on.
constexpr std::size_t kStreamPiece = 64 * 1024;

class TextWriter {
public:
    TextWriter(std::string& text, std::ostream* sink) : text(text), sink(sink) {}

    void Element(const XmlObject& element);
    void Attribute(const XmlAttribute& attribute);
    // Hands the text gathered so far to the stream and flushes it.
    void Flush() {
        if (!sink)
            return;
        sink->write(text.data(), static_cast<std::streamsize>(text.size()));
        text.clear();
        sink->flush();
    }

private:
    void Escaped(const std::string& value, Escape mode) {
        const char* p = value.data();
        const char* end = p + value.size();
        while (p < end) {
            const char* run = p;
            while (p < end && !(escapeTable.bits[static_cast<unsigned char>(*p)] & mode))
                ++p;
            text.append(run, static_cast<std::size_t>(p - run));
            if (p == end)
                break;
            switch (*p) {
            case '"': text.append("&quot;", 6); break;
            case '&': text.append("&amp;", 5); break;
            case '\'': text.append("&apos;", 6); break;
            case '<': text.append("&lt;", 4); break;
            default: text.append("&gt;", 4); break;
            }
            ++p;
        }
    }
    void LineEnd() {
        text += '\n';
        if (sink && text.size() >= kStreamPiece) {
            sink->write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
    void Indent(int depth) {
        if (depth > 0)
            text.append(2 * static_cast<std::size_t>(depth), ' ');
    }

    std::string& text;
    std::ostream* sink;
};

void TextWriter::Attribute(const XmlAttribute& attribute) {
    if (attribute.GetName().empty())
        return;
    text += attribute.GetName();
    text.append("=\"", 2);
    Escaped(attribute.GetValue(), kAttribute);
    text += '"';
}

void TextWriter::Element(const XmlObject& element) {
    const std::string& tag = element.GetTag();
    const int depth = element.GetDepth();
    if (!element.GetParentObject() && !element.GetXmlDeclaration().empty()) {
        text.append("<?xml", 5);
        for (const XmlAttribute& attribute : element.GetXmlDeclaration()) {
            text += ' ';
            Attribute(attribute);
        }
        text.append("?>", 2);
        LineEnd();
    }
    for (const std::string& instruction : element.GetInstructions()) {
        if (instruction.empty())
            continue;
        Indent(depth);
        text += instruction;
        LineEnd();
    }
    if (!tag.empty()) {
        Indent(depth);
        text += '<';
        text += tag;
    }
    for (const XmlAttribute* attribute = element.BeginAttributes(); attribute != element.EndAttributes();
         ++attribute) {
        text += ' ';
        Attribute(*attribute);
    }

    const bool hasChildren = element.GetNumberOfObjects() > 0;
    const std::string& content = element.GetContent();
    if (!tag.empty() && !hasChildren && content.empty()) {
        text.append("/>", 2);
        LineEnd();
        return;
    }
    if (!tag.empty())
        text += '>';
    if (!content.empty())
        Escaped(content, kContent);
    if (hasChildren) {
        LineEnd();
        for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
            Element(*child);
    }
    if (!tag.empty()) {
        if (hasChildren)
            Indent(depth);
        text.append("</", 2);
        text += tag;
        text += '>';
        LineEnd();
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const XmlAttribute& attribute) {
    std::string text;
    TextWriter(text, nullptr).Attribute(attribute);
    return out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::ostream& operator<<(std::ostream& out, const XmlObject& element) {
    std::string text;
    TextWriter writer(text, &out);
    writer.Element(element);
    writer.Flush();
    return out;
}

std::string XmlObject::GetXmlString() const {
    std::string text;
    TextWriter(text, nullptr).Element(*this);
    return text;
}
