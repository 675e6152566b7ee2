// XmlDocument: a whole XML text as a tree, with its declaration and the
// nodes before the root; it builds itself from its parser's events and turns
// the parser's messages into XmlParsingError.
#pragma once

#include "Utils/plancast/lib/XmlEventParser.h"
#include "Utils/plancast/lib/XmlTree.h"

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace xml {

class XmlDocument : public XmlElement, public XmlEventHandler {
public:
    using prefix_iterator = Objects::iterator;
    using const_prefix_iterator = Objects::const_iterator;

    explicit XmlDocument(const std::string& filename = std::string());
    XmlDocument(const XmlDocument& other);
    XmlDocument& operator=(const XmlDocument& other);
    XmlObject* CreateCopy() const override { return new XmlDocument(*this); }
    ~XmlDocument() override;
    void Clear() override;
    std::ostream& OutputStream(std::ostream& out) const override;
    void Parse(char* text, bool validateNames) override;
    void Parse(const std::string& text, bool validateNames) override;

    const std::string& GetFilename() const { return filename; }
    const XmlParser& GetParser() const { return parser; }

    void SetXmlDeclarationAttribute(const std::string& name, const std::string& value);
    std::string GetXmlDeclarationAttributeValue(const std::string& name, const std::string& defaultValue) const;

    prefix_iterator AddPrefixComment(const XmlComment& comment);
    prefix_iterator AddPrefixCDATA(const XmlCDATA& cdata);
    prefix_iterator AddPrefixProcessingInstruction(const XmlProcessingInstruction& instruction);
    prefix_iterator DeletePrefixObject(prefix_iterator position);
    std::size_t GetNumberOfPrefixObjects() const { return prefixObjects.size(); }
    prefix_iterator BeginPrefixObjects() { return prefixObjects.begin(); }
    prefix_iterator EndPrefixObjects() { return prefixObjects.end(); }
    const_prefix_iterator BeginPrefixObjects() const { return prefixObjects.begin(); }
    const_prefix_iterator EndPrefixObjects() const { return prefixObjects.end(); }

    void OnXmlDeclaration(XmlParser& parser) override;
    void OnBeginDocument(XmlParser& parser) override;
    void OnProcessingInstruction(XmlParser& parser, const char* target) override;
    void OnComment(XmlParser& parser, const char* text) override;
    void OnCDATA(XmlParser& parser, const char* text) override;
    void OnBeginElement(XmlParser& parser, const char* tagname) override;
    void OnAttribute(XmlParser& parser, const char* name, const char* value) override;
    void OnTextContent(XmlParser& parser, const char* text) override;
    void OnEndElement(XmlParser& parser, const char* tagname) override;
    void OnEndDocument(XmlParser& parser) override;
    void OnParseError(XmlParser& parser, const char* message) override;

private:
    void AddNode(XmlObject* node);
    void OpenElementAt(XmlElement* element);
    // Hands the innermost open element the nodes read for it and closes it.
    void CloseElement();
    // Closes every element still open (at the end of the text or of a
    // failed parse).
    void CloseOpenElements();

    std::string filename;
    // Rendering puts "version" first, although it is a const operation.
    mutable XmlProcessingInstruction xmlDeclaration{xmlDecTag};
    Objects prefixObjects;
    XmlParser parser;
    // An element being read, and where its nodes begin in openChildren.
    struct OpenElement {
        XmlElement* element;
        std::size_t firstChild;
    };
    std::vector<OpenElement> elementStack;
    // The nodes read for the open elements, each element's after those of
    // the elements around it, so that each element gets its list at its
    // final size once, when it ends.
    XmlObjects openChildren;
    XmlTagObject* currentTagObject = nullptr;
};

class XmlParsingError : public std::runtime_error {
public:
    XmlParsingError(const std::string& message, const XmlDocument& document);
    int GetLine() const { return line; }
    int GetColumn() const { return column; }
    const std::string& GetFilename() const { return filename; }
    const std::string& GetLineText() const { return lineText; }

private:
    int line;
    int column;
    std::string filename;
    std::string lineText;
};

// Five lines: the message, the file, the position, the line and a caret.
std::ostream& operator<<(std::ostream& out, const XmlParsingError& error);

}  // namespace xml
