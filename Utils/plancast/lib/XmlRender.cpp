// The text form of every node: indentation by nesting level, escaped texts
// and values, one line per node.
#include "Utils/plancast/lib/XmlTree.h"

namespace xml {

// Turns nodes back into text: a node indents itself by its depth, writes its markup and ends the
// line, and an element then has its nested objects do the same in their stored order. Depth is
// counted through the parent links at each call rather than passed down, so wrong links give wrong
// indentation. Attribute values and element texts pass through ConvertCharsToEntities; comment and
// CDATA texts go out unchanged.
void XmlObject::Indent(std::ostream& out) const {
    for (int level = GetNestingLevel(); level > 0; --level)
        out << space << space;
}

std::ostream& operator<<(std::ostream& out, const XmlAttributes& attributes) {
    for (const XmlAttribute& a : attributes)
        if (!a.GetName().empty())
            out << space << a.GetName() << equal << quotes << ConvertCharsToEntities(a.GetValue()) << quotes;
    return out;
}

std::ostream& XmlProcessingInstruction::OutputStream(std::ostream& out) const {
    if (GetTagname().empty())
        return out;
    Indent(out);
    out << openProcInst << GetTagname() << GetAttributes();
    // The parser reads "?" right after a target as part of its name.
    if (GetNumberOfAttributes() == 0)
        out << space;
    return out << closeProcInst << newLine;
}

std::ostream& XmlComment::OutputStream(std::ostream& out) const {
    Indent(out);
    return out << openComment << text << closeComment << newLine;
}

std::ostream& XmlCDATA::OutputStream(std::ostream& out) const {
    Indent(out);
    return out << openCDATA << text << closeCDATA << newLine;
}

std::ostream& XmlElement::OutputStream(std::ostream& out) const { return OutputElement(out); }

std::ostream& XmlElement::OutputElement(std::ostream& out) const {
    const bool named = !GetTagname().empty();
    Indent(out);
    if (named) {
        out << ltChar << GetTagname() << GetAttributes();
        if (textValue.empty() && nestedObjects.empty())
            return out << slash << gtChar << newLine;
        out << gtChar;
    }
    if (!textValue.empty())
        out << ConvertCharsToEntities(textValue);
    // Children, or a line break in the text, put the closing tag on an indented line of its own; a
    // plain text such as x stays on one line between its tags. Without a tag name there is no
    // closing tag to place.
    const bool multiLine = named && (!nestedObjects.empty() || textValue.find('\n') != std::string::npos);
    if (multiLine)
        out << newLine;
    for (const XmlObject* object : nestedObjects)
        object->OutputStream(out);
    if (named) {
        if (multiLine)
            Indent(out);
        out << ltChar << slash << GetTagname() << gtChar;
    }
    return out << newLine;
}

}  // namespace xml
