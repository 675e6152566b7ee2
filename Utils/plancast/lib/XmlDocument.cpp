// XmlDocument: its declaration and prefix nodes, the tree built from the
// parser's events, its rendering and the parse error it raises.
#include "Utils/plancast/lib/XmlDocument.h"

#include "Utils/plancast/lib/XmlTreeMemory.h"

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace xml {

namespace {
// Builds an element tree from the parser's events and writes it out again. The document is itself
// the root element; nodes met while no element is open go to prefixObjects. Children of all open
// elements collect in the single list openChildren, and elementStack records where each element's
// share begins, so that closing an element hands it the tail of the list. currentTagObject is the
// node that receives the next attributes. The parser reports to a handler pointer, which has to be
// set to this object again whenever the parser is copied or cleared.
const char* const versionAttribute = "version";
const char* const defaultVersion = "1.0";

// The length of a value or text the parser hands over: it ends where the
// parser stands (at the NUL it holds there).
std::size_t TextLength(const XmlParser& parser, const char* text) {
    const char* end = parser.GetCurrentPosition();
    // Without a position, or with one before the text, the text is measured up to its NUL.
    return end && end >= text ? static_cast<std::size_t>(end - text) : std::strlen(text);
}
}  // namespace

XmlDocument::XmlDocument(const std::string& filename) : filename(filename) { parser.SetEventHandler(this); }

// The prefix nodes are duplicated because each document deletes its own. Elements still open in a
// running parse of the other document are not taken over.
XmlDocument::XmlDocument(const XmlDocument& other)
    : XmlElement(other),
      XmlEventHandler(),
      filename(other.filename),
      xmlDeclaration(other.xmlDeclaration),
      parser(other.parser) {
    // With the room reserved, push_back cannot throw and lose the node just created.
    prefixObjects.reserve(other.prefixObjects.size());
    for (const XmlObject* object : other.prefixObjects)
        prefixObjects.push_back(object->CreateCopy());
    // The copied parser must report to this document, not to the one it was copied from.
    parser.SetEventHandler(this);
}

XmlDocument& XmlDocument::operator=(const XmlDocument& other) {
    if (this != &other) {
        // Copying first means that an exception while duplicating the nodes leaves this document
        // unchanged.
        XmlDocument copy(other);
        XmlElement::operator=(copy);
        filename = copy.filename;
        xmlDeclaration = copy.xmlDeclaration;
        DeleteObjects(prefixObjects);
        // The swap hands over ownership, so the destructor of copy does not delete the nodes taken
        // from it.
        prefixObjects.swap(copy.prefixObjects);
        parser = copy.parser;
        // copy ends with this block, so the parser must not go on reporting to it.
        parser.SetEventHandler(this);
        elementStack.clear();
        DeleteObjects(openChildren);
        currentTagObject = nullptr;
    }
    return *this;
}

XmlDocument::~XmlDocument() { XmlDocument::Clear(); }

// Empties the file name as well, which is why Parse sets it aside. The declaration's tag name and
// the parser's handler are set again so that the next parse can begin.
void XmlDocument::Clear() {
    XmlElement::Clear();
    filename.clear();
    xmlDeclaration.Clear();
    xmlDeclaration.SetTagname(xmlDecTag);
    DeleteObjects(prefixObjects);
    elementStack.clear();
    DeleteObjects(openChildren);
    currentTagObject = nullptr;
    parser.Clear();
    parser.SetEventHandler(this);
}

// The declaration and the prefix are written just for a document that has no parent element.
// Although const, this may rewrite xmlDeclaration to bring version to the front: encoding, version
// becomes version, encoding, and a missing version is added as 1.0.
std::ostream& XmlDocument::OutputStream(std::ostream& out) const {
    if (!GetParentElement()) {
        if (xmlDeclaration.GetNumberOfAttributes() > 0 &&
            xmlDeclaration.BeginAttributes()->GetName() != versionAttribute) {
            std::string version = xmlDeclaration.GetAttributeValue(versionAttribute, defaultVersion);
            // Taken out first, or the loop below would come upon it a second time.
            xmlDeclaration.DeleteAttribute(versionAttribute);
            XmlProcessingInstruction reordered(xmlDecTag);
            reordered.SetAttribute(versionAttribute, version);
            for (auto a = xmlDeclaration.BeginAttributes(); a != xmlDeclaration.EndAttributes(); ++a)
                reordered.SetAttribute(a->GetName(), a->GetValue());
            xmlDeclaration = reordered;
        }
        if (xmlDeclaration.GetNumberOfAttributes() > 0)
            xmlDeclaration.OutputStream(out);
        for (const XmlObject* object : prefixObjects)
            object->OutputStream(out);
    }
    return OutputElement(out);
}

namespace {

// Elements left open when a parse ends, by the end of the text or by an
// error, keep the nodes read for them.
class CloseElementsAfterParse {
public:
    explicit CloseElementsAfterParse(std::function<void()> close) : close(std::move(close)) {}
    CloseElementsAfterParse(const CloseElementsAfterParse&) = delete;
    CloseElementsAfterParse& operator=(const CloseElementsAfterParse&) = delete;
    ~CloseElementsAfterParse() { close(); }

private:
    std::function<void()> close;
};

}  // namespace

void XmlDocument::Parse(char* text, bool validateNames) {
    // Clear empties the name, but a parse error reports it.
    std::string kept = filename;
    Clear();
    filename = kept;
    // Set up after Clear and before the parser starts, so it runs on a normal return and also
    // while an exception from OnParseError passes through.
    CloseElementsAfterParse close([this] { CloseOpenElements(); });
    parser.Parse(text, validateNames);
}

namespace {

// The parser must not point into a private copy once it is released.
class ForgetTextAfterParse {
public:
    explicit ForgetTextAfterParse(XmlParser& parser) : parser(parser) {}
    ForgetTextAfterParse(const ForgetTextAfterParse&) = delete;
    ForgetTextAfterParse& operator=(const ForgetTextAfterParse&) = delete;
    ~ForgetTextAfterParse() { parser.ForgetText(); }

private:
    XmlParser& parser;
};

// The private copy of a text parsed from a string. The thread keeps the
// memory of its last copy for the next one (up to a bound), so that parsing
// one text after another does not take a large block from the heap and give
// it back each time, which would also make the heap merge all its small free
// blocks again before every parse.
class PrivateCopy {
public:
    explicit PrivateCopy(const std::string& text) {
        // A second parse begun on this thread while the spare is in use gets its own memory;
        // overwriting the spare would destroy the text the outer parse is reading.
        if (spareInUse) {
            // The extra character is the terminating NUL.
            own.assign(text.c_str(), text.c_str() + text.size() + 1);
            data = own.data();
            return;
        }
        spareInUse = true;
        usesSpare = true;
        spare.assign(text.c_str(), text.c_str() + text.size() + 1);
        data = spare.data();
    }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;
    ~PrivateCopy() {
        if (!usesSpare)
            return;
        // Above 8 MiB the memory is given back. Swapping with an empty vector does that, where
        // clear would keep the capacity.
        if (spare.capacity() > maxKept)
            std::vector<char>().swap(spare);
        spareInUse = false;
    }

    char* data = nullptr;

private:
    static constexpr std::size_t maxKept = std::size_t{8} << 20;
    static thread_local std::vector<char> spare;
    static thread_local bool spareInUse;
    std::vector<char> own;
    bool usesSpare = false;
};

thread_local std::vector<char> PrivateCopy::spare;
thread_local bool PrivateCopy::spareInUse = false;

}  // namespace

void XmlDocument::Parse(const std::string& text, bool validateNames) {
    PrivateCopy copy(text);
    // Declared after copy and therefore destroyed before it: the parser lets go of the text while
    // its memory is still held.
    ForgetTextAfterParse forget(parser);
    Parse(copy.data, validateNames);
}

// Parses into a temporary document and takes over just its element part, so the declaration and
// prefix nodes are dropped. If the parse throws, this element keeps its former content.
void XmlElement::Parse(char* text, bool validateNames) {
    XmlDocument document;
    document.Parse(text, validateNames);
    *this = static_cast<const XmlElement&>(document);
}

void XmlElement::Parse(const std::string& text, bool validateNames) {
    XmlDocument document;
    document.Parse(text, validateNames);
    *this = static_cast<const XmlElement&>(document);
}

void XmlDocument::SetXmlDeclarationAttribute(const std::string& name, const std::string& value) {
    xmlDeclaration.SetAttribute(name, value);
}

std::string XmlDocument::GetXmlDeclarationAttributeValue(const std::string& name,
                                                         const std::string& defaultValue) const {
    return xmlDeclaration.GetAttributeValue(name, defaultValue);
}

// The document stores and owns a copy; the caller keeps the comment passed in. The iterator
// returned points at the new node.
XmlDocument::prefix_iterator XmlDocument::AddPrefixComment(const XmlComment& comment) {
    return prefixObjects.insert(prefixObjects.end(), comment.CreateCopy());
}

XmlDocument::prefix_iterator XmlDocument::AddPrefixCDATA(const XmlCDATA& cdata) {
    return prefixObjects.insert(prefixObjects.end(), cdata.CreateCopy());
}

XmlDocument::prefix_iterator XmlDocument::AddPrefixProcessingInstruction(const XmlProcessingInstruction& instruction) {
    return prefixObjects.insert(prefixObjects.end(), instruction.CreateCopy());
}

XmlDocument::prefix_iterator XmlDocument::DeletePrefixObject(prefix_iterator position) {
    // The pointer is fetched before erase, which makes position invalid. position must refer to a
    // node, not to the end.
    XmlObject* object = *position;
    prefix_iterator next = prefixObjects.erase(position);
    delete object;
    return next;
}

// Nodes before the root go to the prefix, the others to the open element.
void XmlDocument::AddNode(XmlObject* node) {
    if (elementStack.empty()) {
        prefixObjects.push_back(node);
        return;
    }
    // Nothing else owns the node yet, so it is deleted here if the list cannot grow.
    try {
        openChildren.push_back(node);
    } catch (...) {
        delete node;
        throw;
    }
}

// A child element is already in openChildren when it is opened, so its share begins behind itself:
// as the first node of the root it has index 0 and its firstChild is 1.
void XmlDocument::OpenElementAt(XmlElement* element) {
    elementStack.push_back(OpenElement{element, openChildren.size()});
    currentTagObject = element;
}

// With nodes a, b, c in openChildren and firstChild 1, the element adopts b and c and the list
// shrinks to a. The stack must not be empty.
void XmlDocument::CloseElement() {
    const OpenElement& open = elementStack.back();
    if (openChildren.size() > open.firstChild) {
        open.element->Adopt(openChildren.data() + open.firstChild, openChildren.size() - open.firstChild);
        // This drops just the pointers; the nodes now belong to the element.
        openChildren.resize(open.firstChild);
    }
    // open refers to the top of the stack, so the pop has to come last.
    elementStack.pop_back();
}

// Works from the innermost element outwards, since just the innermost one's children form the tail
// of the list.
void XmlDocument::CloseOpenElements() {
    while (!elementStack.empty())
        CloseElement();
}

// The attributes that follow go to the declaration.
void XmlDocument::OnXmlDeclaration(XmlParser&) { currentTagObject = &xmlDeclaration; }

void XmlDocument::OnBeginDocument(XmlParser&) {
    CloseOpenElements();
    currentTagObject = nullptr;
}

void XmlDocument::OnEndDocument(XmlParser&) {
    CloseOpenElements();
    currentTagObject = nullptr;
}

void XmlDocument::OnProcessingInstruction(XmlParser&, const char* target) {
    auto* instruction = new XmlProcessingInstruction(target);
    // AddNode takes ownership; the pointer kept below just directs the instruction's attributes to
    // it.
    AddNode(instruction);
    currentTagObject = instruction;
}

void XmlDocument::OnComment(XmlParser&, const char* text) { AddNode(new XmlComment(text)); }

void XmlDocument::OnCDATA(XmlParser&, const char* text) { AddNode(new XmlCDATA(text)); }

// The parser stands at the end of the tag name.
void XmlDocument::OnBeginElement(XmlParser& parser, const char* tagname) {
    if (elementStack.empty()) {
        // Qualified on purpose: the document's own Clear would also drop the prefix nodes, the
        // declaration and the file name.
        XmlElement::Clear();
        SetTagname(tagname);
        OpenElementAt(this);
        return;
    }
    auto* element = new XmlElement;
    // Added before the name is assigned, so the element already has an owner if that assignment
    // throws.
    AddNode(element);
    element->tagname = std::string(tagname, TextLength(parser, tagname));
    OpenElementAt(element);
}

// The parser stands at the end of the value or text it hands over.
void XmlDocument::OnAttribute(XmlParser& parser, const char* name, const char* value) {
    if (!currentTagObject)
        return;
    // Told by the parser during its own call, measured otherwise.
    const bool known = parser.attributeName == name;
    // known compares addresses, not characters: the parser's stored length applies just to the
    // name it is handing over now.
    const std::size_t nameLength = known ? parser.attributeNameLength : std::strlen(name);
    const std::size_t valueLength = TextLength(parser, value);
    const bool hasReference = known ? parser.attributeHasReference : std::memchr(value, '&', valueLength) != nullptr;
    currentTagObject->SetParsedAttribute(name, nameLength, value, valueLength, hasReference);
}

void XmlDocument::OnTextContent(XmlParser& parser, const char* text) {
    // Text outside the root element is dropped.
    if (elementStack.empty())
        return;
    XmlElement* top = elementStack.back().element;
    const std::size_t length = TextLength(parser, text);
    // The first text becomes the element's own; a later one becomes a child without a tag name,
    // which keeps its place among the children. For x, a child b and then y, the element holds x
    // and its children are b and the text y.
    if (top->GetTextValue().empty()) {
        AssignEntitiesConverted(top->textValue, text, length);
        return;
    }
    auto* run = new XmlElement;
    AddNode(run);
    AssignEntitiesConverted(run->textValue, text, length);
}

void XmlDocument::OnEndElement(XmlParser&, const char*) {
    if (!elementStack.empty())
        CloseElement();
    // Attributes are directed to the parent again, or nowhere once the root is closed.
    currentTagObject = elementStack.empty() ? nullptr : elementStack.back().element;
}

void XmlDocument::OnParseError(XmlParser&, const char* message) { throw XmlParsingError(message, *this); }

// Copies the position and the line out of the parser at once, because the parser may forget its
// text while the exception travels up.
XmlParsingError::XmlParsingError(const std::string& message, const XmlDocument& document)
    : std::runtime_error(message),
      line(document.GetParser().GetCurrentLine()),
      column(document.GetParser().GetCurrentColumn()),
      filename(document.GetFilename()),
      lineText(document.GetParser().GetLineStr()) {}

std::ostream& operator<<(std::ostream& out, const XmlParsingError& error) {
    out << "XML parsing error"
        << ": " << error.what() << std::endl;
    out << error.GetFilename() << std::endl;
    out << "Line " << error.GetLine() << ", Column " << error.GetColumn() << std::endl;
    out << error.GetLineText() << std::endl;
    // Column 4 puts four spaces before the caret; a negative column counts as 0.
    out << std::string(static_cast<std::size_t>(error.GetColumn() > 0 ? error.GetColumn() : 0), ' ') << "^"
        << std::endl;
    return out;
}

}  // namespace xml
