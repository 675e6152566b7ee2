// The event-driven parser of plancast's XML library: one pass over a
// writable text, names, values and texts handed to an XmlEventHandler in
// place, between temporary NUL bytes.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace xml {

// Character classes by unsigned byte value.
enum CharFlag : unsigned char {
    blankFlag = 0x01,
    legalFlag = 0x02,
    nameFirstFlag = 0x04,
    nameFlag = 0x08,
    valueFlag = 0x10,
};
extern const std::array<unsigned char, 256> charflags;

inline bool IsSpaceCharacter(char c) { return charflags[static_cast<unsigned char>(c)] & blankFlag; }
inline bool IsLegalXmlCharacter(char c) { return charflags[static_cast<unsigned char>(c)] & legalFlag; }
inline bool IsLegalNameFirstCharacter(char c) { return charflags[static_cast<unsigned char>(c)] & nameFirstFlag; }
inline bool IsLegalNameCharacter(char c) { return charflags[static_cast<unsigned char>(c)] & nameFlag; }
inline bool IsLegalXmlValueCharacter(char c) { return charflags[static_cast<unsigned char>(c)] & valueFlag; }

// Whether the text at p begins with one of the five entity references.
bool IsEntityReference(const char* p);
// Compares at most count characters, stopping where both strings end.
int CompareStrings(const char* a, const char* b, std::size_t count);
// Whether name is the length bytes at text; names are short, and a loop of
// their own beats a library call.
inline bool IsSameName(const std::string& name, const char* text, std::size_t length) {
    if (name.size() != length)
        return false;
    const char* p = name.data();
    for (std::size_t i = 0; i < length; ++i)
        if (p[i] != text[i])
            return false;
    return true;
}

class XmlParser;
class XmlDocument;

// Receives the parser's events; the texts are valid only during the call.
class XmlEventHandler {
public:
    virtual void OnXmlDeclaration(XmlParser& parser) = 0;
    virtual void OnBeginDocument(XmlParser& parser) = 0;
    virtual void OnProcessingInstruction(XmlParser& parser, const char* target) = 0;
    virtual void OnComment(XmlParser& parser, const char* text) = 0;
    virtual void OnCDATA(XmlParser& parser, const char* text) = 0;
    virtual void OnBeginElement(XmlParser& parser, const char* tagname) = 0;
    virtual void OnAttribute(XmlParser& parser, const char* name, const char* value) = 0;
    virtual void OnTextContent(XmlParser& parser, const char* text) = 0;
    virtual void OnEndElement(XmlParser& parser, const char* tagname) = 0;
    virtual void OnEndDocument(XmlParser& parser) = 0;
    virtual void OnParseError(XmlParser& parser, const char* message) = 0;

protected:
    ~XmlEventHandler() = default;
};

class XmlParser {
public:
    // Open elements beyond this many fail the parse: copying, rendering and
    // destroying a tree recurse with its depth.
    static const std::size_t maxNestingDepth = 1000;

    XmlParser() = default;
    XmlParser(const XmlParser&) = default;
    XmlParser& operator=(const XmlParser&) = default;

    void SetEventHandler(XmlEventHandler* handler) { eventHandler = handler; }
    void Parse(char* text, bool validateNames);
    void Clear();
    void ClearTagnameStack() { tagnameStack.clear(); }
    // Drops every pointer into the text, keeping line and column: for a
    // text that is released after its parse.
    void ForgetText();

    int GetCurrentLine() const { return line; }
    // The column follows from the position while the text is at hand.
    int GetCurrentColumn() const { return current && lineStart ? static_cast<int>(current - lineStart) + 1 : column; }
    std::string GetLineStr() const;
    // Where the parse stands: during an attribute or text event, the end of
    // the value or text it hands over (its length without a search).
    const char* GetCurrentPosition() const { return current; }

private:
    // The document builder reads what the parser knows of the attribute it
    // hands over, so that it need not measure or search it again.
    friend class XmlDocument;

    void AdvanceCurrentPosition(std::size_t count);
    // One byte on; the caller has made sure it is not the terminating NUL.
    void AdvanceOne() {
        if (*current++ == '\n') {
            ++line;
            lineStart = current;
        }
    }
    // Runs over bytes while `accept` holds, keeping line and column.
    template <typename Accept>
    void AdvanceWhile(Accept accept) {
        char* p = current;
        int lines = line;
        char* start = lineStart;
        for (char c; (c = *p) != '\0' && accept(c); ++p)
            if (c == '\n') {
                ++lines;
                start = p + 1;
            }
        current = p;
        line = lines;
        lineStart = start;
    }
    void ParseNextEntity();
    void ReportText();
    void ParseTag();
    void ParseAttributes();
    // Whether the 16 bytes from p are readable, moving readableEnd on.
    bool MakeReadable(const char* p);
    // Raises a message with the parser standing at `at`.
    [[noreturn]] void RaiseAt(char* at, int atLine, char* atLineStart, const char* message);
    void EndElement();

    bool validateNames = true;
    char* documentText = nullptr;
    // The bytes up to here are known to belong to the text (its terminating
    // NUL included): 16 bytes from p are readable while p + 16 does not pass
    // it. The text's end is looked for a stretch at a time, just ahead of
    // the parse, rather than in a pass of its own.
    const char* readableEnd = nullptr;
    bool textEndSeen = false;
    char* current = nullptr;
    char* documentStart = nullptr;
    char* documentEnd = nullptr;
    char* commentStart = nullptr;
    char* cdataStart = nullptr;
    char* textStart = nullptr;
    char* lineStart = nullptr;
    bool xmlDeclarationSeen = false;
    bool inCDATA = false;
    int commentDepth = 0;
    int line = 0;
    int column = 0;
    std::vector<std::string> tagnameStack;
    // The attribute of the current OnAttribute call: its name, the name's
    // length, and whether its value holds an entity reference.
    const char* attributeName = nullptr;
    std::size_t attributeNameLength = 0;
    bool attributeHasReference = false;
    XmlEventHandler* eventHandler = nullptr;
};

}  // namespace xml
