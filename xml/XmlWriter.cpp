// The XML text writer: indented elements, escaped attribute values and
// content, the XML declaration on roots. The text goes into one buffer,
// sized up front to about the text's length: a string receives it whole, a
// stream in large pieces, flushed at the end.
#include "xml/XmlObject.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace {

// Renders an element and its descendants as text by recursion, appending through a cursor into one
// string. Each append first checks for room, and growing may move the string's storage, so the
// pointers are rebuilt from a saved offset. With a stream attached, the buffer is emptied at line
// ends once it holds enough; without one it keeps the whole text. Finish has to come last, because
// until then the string is padded beyond the cursor.
enum Escape : unsigned char { kAttribute = 1, kContent = 2 };

// The bytes written as entities: '"', '&', '<' and '>' everywhere, and
// the apostrophe in content (attribute values are quoted with '"').
struct EscapeTable {
    // One flag byte per byte value, zero for bytes that are copied as they are. The flags are
    // separate bits, so one table serves both modes.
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

// The length of the element's text without its escapes.
std::size_t PlainLength(const XmlObject& element) {
    std::size_t indent = element.GetDepth() > 0 ? 2 * static_cast<std::size_t>(element.GetDepth()) : 0;
    // The 8 covers the brackets, the slash and two line ends. At depth 1, tag "ab" with content
    // "x" counts 4 + 4 + 1 + 8 = 17, while the text takes 13. The result only sizes the buffer, so
    // an estimate that is too low costs a regrowth, not lost text.
    std::size_t length = 2 * indent + 2 * element.GetTag().size() + element.GetContent().size() + 8;
    // The 4 stands for the leading space, the equals sign and two quotes.
    for (const XmlAttribute* attribute = element.BeginAttributes(); attribute != element.EndAttributes(); ++attribute)
        length += attribute->GetName().size() + attribute->GetValue().size() + 4;
    for (const std::string& instruction : element.GetInstructions())
        length += indent + instruction.size() + 1;
    for (const XmlAttribute& attribute : element.GetXmlDeclaration())
        length += attribute.GetName().size() + attribute.GetValue().size() + 4;
    for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
        length += PlainLength(*child);
    return length;
}

// Writes through a cursor into the string's own storage; the string takes
// its final length in Finish.
class TextWriter {
public:
    // A null sink means the result stays in text. The writer keeps a reference to the string,
    // which must outlive it.
    TextWriter(std::string& text, std::ostream* sink, std::size_t expected) : text(text), sink(sink) {
        // Resizing, not just reserving, makes the bytes under the cursor part of the string, so
        // writing to them directly is valid.
        text.resize(expected);
        Rebase(0);
    }

    void Element(const XmlObject& element);
    void Attribute(const XmlAttribute& attribute);
    // The text is complete: a string is cut to it, a stream receives the
    // rest and is flushed.
    void Finish() {
        std::size_t used = static_cast<std::size_t>(cursor - base);
        if (sink) {
            sink->write(base, static_cast<std::streamsize>(used));
            sink->flush();
            // The stream already has these bytes; what is left in the string is only used buffer
            // space.
            text.clear();
        } else {
            text.resize(used);
        }
    }

private:
    void Rebase(std::size_t used) {
        base = &text[0];
        cursor = base + used;
        limit = base + text.size();
    }
    void Room(std::size_t length) {
        if (static_cast<std::size_t>(limit - cursor) >= length)
            return;
        // The offset is taken before the resize, which may invalidate all three pointers. With 256
        // bytes, 250 of them used, a request for 10 grows the string to max(512, 324) = 512.
        std::size_t used = static_cast<std::size_t>(cursor - base);
        text.resize(std::max(2 * text.size(), used + length + 64));
        Rebase(used);
    }
    // The bytes must lie outside the buffer, since Room may move it before they are copied.
    void Put(const char* bytes, std::size_t length) {
        Room(length);
        if (length <= 16) {
            for (std::size_t i = 0; i < length; ++i)
                cursor[i] = bytes[i];
        } else {
            std::memcpy(cursor, bytes, length);
        }
        cursor += length;
    }
    void Put(const std::string& bytes) { Put(bytes.data(), bytes.size()); }
    void Put(char byte) {
        Room(1);
        *cursor++ = byte;
    }
    // Copies each stretch of plain bytes in one go, then the entity for the byte that stopped it:
    // "a<b" becomes "a", "&lt;" and "b".
    void Escaped(const std::string& value, Escape mode) {
        const char* p = value.data();
        const char* end = p + value.size();
        while (p < end) {
            const char* run = p;
            // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
            while (p < end && !(escapeTable.bits[static_cast<unsigned char>(*p)] & mode))
                ++p;
            Put(run, static_cast<std::size_t>(p - run));
            if (p == end)
                break;
            switch (*p) {
            case '"': Put("&quot;", 6); break;
            case '&': Put("&amp;", 5); break;
            case '\'': Put("&apos;", 6); break;
            case '<': Put("&lt;", 4); break;
            // Only '>' is left here, as the table stops at no other byte.
            default: Put("&gt;", 4); break;
            }
            ++p;
        }
    }
    void LineEnd() {
        Put('\n');
        // This is the only place that hands text on before Finish, so a long line can take the
        // buffer past the piece size. The storage is kept and refilled from its start.
        if (sink && static_cast<std::size_t>(cursor - base) >= kStreamPiece) {
            sink->write(base, static_cast<std::streamsize>(cursor - base));
            cursor = base;
        }
    }
    void Indent(int depth) {
        // This also keeps a negative depth from turning into a huge length in the cast below.
        if (depth <= 0)
            return;
        std::size_t length = 2 * static_cast<std::size_t>(depth);
        Room(length);
        std::memset(cursor, ' ', length);
        cursor += length;
    }

    std::string& text;
    std::ostream* sink;
    char* base = nullptr;
    char* cursor = nullptr;
    char* limit = nullptr;
};

void TextWriter::Attribute(const XmlAttribute& attribute) {
    if (attribute.GetName().empty())
        return;
    Put(attribute.GetName());
    Put("=\"", 2);
    Escaped(attribute.GetValue(), kAttribute);
    Put('"');
}

void TextWriter::Element(const XmlObject& element) {
    const std::string& tag = element.GetTag();
    const int depth = element.GetDepth();
    // A nested element that carries a declaration is written without it.
    if (!element.GetParentObject() && !element.GetXmlDeclaration().empty()) {
        Put("<?xml", 5);
        for (const XmlAttribute& attribute : element.GetXmlDeclaration()) {
            Put(' ');
            Attribute(attribute);
        }
        Put("?>", 2);
        LineEnd();
    }
    for (const std::string& instruction : element.GetInstructions()) {
        if (instruction.empty())
            continue;
        Indent(depth);
        Put(instruction);
        LineEnd();
    }
    if (!tag.empty()) {
        Indent(depth);
        Put('<');
        Put(tag);
    }
    for (const XmlAttribute* attribute = element.BeginAttributes(); attribute != element.EndAttributes(); ++attribute) {
        Put(' ');
        Attribute(*attribute);
    }

    const bool hasChildren = element.GetNumberOfObjects() > 0;
    const std::string& content = element.GetContent();
    // An element with a tag but no content or children closes itself, as in <a/>, and needs no end
    // tag.
    if (!tag.empty() && !hasChildren && content.empty()) {
        Put("/>", 2);
        LineEnd();
        return;
    }
    if (!tag.empty())
        Put('>');
    // Content follows the '>' directly, with no line end or indent added, so its own whitespace is
    // unchanged. If there are children too, they start on the next line.
    if (!content.empty())
        Escaped(content, kContent);
    if (hasChildren) {
        LineEnd();
        for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
            Element(*child);
    }
    if (!tag.empty()) {
        // Without children the end tag shares the line with the content, as in <a>x</a>, and an
        // indent here would add spaces to that content.
        if (hasChildren)
            Indent(depth);
        Put("</", 2);
        Put(tag);
        Put('>');
        LineEnd();
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const XmlAttribute& attribute) {
    std::string text;
    TextWriter writer(text, nullptr, attribute.GetName().size() + attribute.GetValue().size() + 4);
    writer.Attribute(attribute);
    writer.Finish();
    // The attribute is written unformatted, so a field width set on the stream does not pad it,
    // and the stream is not flushed.
    return out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::ostream& operator<<(std::ostream& out, const XmlObject& element) {
    std::string text;
    TextWriter writer(text, &out, 256);  // grows to about one piece
    writer.Element(element);
    writer.Finish();
    return out;
}

std::string XmlObject::GetXmlString() const {
    std::string text;
    std::size_t length = PlainLength(*this) + 64;
    // The added sixteenth leaves slack for entities, which are longer than the bytes they replace;
    // text with more of them makes the buffer grow.
    TextWriter writer(text, nullptr, length + length / 16);  // room for a few escapes
    writer.Element(*this);
    writer.Finish();
    return text;
}
