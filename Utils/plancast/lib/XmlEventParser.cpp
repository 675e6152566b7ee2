// XmlParser: reads XML text in one pass, in place, and reports tags,
// attributes, texts, comments and CDATA sections to its event handler.
#include "Utils/plancast/lib/XmlEventParser.h"

#include "Utils/plancast/lib/XmlTree.h"

#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace xml {

namespace {

constexpr std::array<unsigned char, 256> MakeCharflags() {
    std::array<unsigned char, 256> flags{};
    for (int c = 0; c < 256; ++c) {
        bool blank = c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20;
        bool legal = blank || c >= 0x20;
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
                      (c >= 0xD8 && c <= 0xF6) || c >= 0xF8;
        bool digit = c >= '0' && c <= '9';
        unsigned char f = 0;
        if (blank)
            f |= blankFlag;
        if (legal)
            f |= legalFlag;
        if (letter || c == '_' || c == ':')
            f |= nameFirstFlag;
        if (letter || digit || c == '-' || c == '.' || c == ':' || c == '_' || c == 0xB7)
            f |= nameFlag;
        if (legal && c != '<' && c != '&')
            f |= valueFlag;
        flags[c] = f;
    }
    return flags;
}

// A parser message on its way from where it was found to Parse.
struct ParserMessage {
    const char* text;
};

[[noreturn]] void Raise(const char* message) { throw ParserMessage{message}; }

const char* const illegalCharacter = "Illegal XML character";
const char* const missingEqual = "Missing equal character ('=')";
const char* const missingOpenQuote = "Missing open quote (' or \")";
const char* const illegalFirstCharacter = "Illegal first character in element tagname or attribute name";
const char* const missingTagname = "Missing element tagname";
const char* const illegalNameCharacter = "Illegal character in element name or attribute name";
const char* const missingRightBracket = "Missing right bracket character ('>')";
const char* const wrongCloseTag = "Wrong element tagname in close tag";
const char* const multipleDeclarations = "Multiple XML declarations";
const char* const declarationNotFirst = "XML declaration not at the beginning of document";
const char* const badProcessingInstructionEnd = "Incorrect closing to processing instruction";
const char* const missingLeftBracket = "Missing left bracket character ('>')";
const char* const nestedTooDeeply = "Elements nested too deeply";

// Ends a text at `at` for one handler call and puts the byte back on every
// way out, a handler's exception included.
class HeldNul {
public:
    explicit HeldNul(char* at) : at(at), saved(*at) { *at = '\0'; }
    HeldNul(const HeldNul&) = delete;
    HeldNul& operator=(const HeldNul&) = delete;
    ~HeldNul() { *at = saved; }

private:
    char* at;
    char saved;
};

}  // namespace

constexpr std::array<unsigned char, 256> charflags = MakeCharflags();

namespace {

// The bytes that end a run inside an attribute name: the end of the text,
// blanks, "=" and every illegal byte.
constexpr std::array<bool, 256> MakeNameStops() {
    std::array<bool, 256> stops{};
    for (int c = 0; c < 256; ++c)
        stops[c] = c == '\0' || c == '=' || (charflags[c] & blankFlag) || !(charflags[c] & legalFlag);
    return stops;
}

// The bytes that end a run inside an attribute value: the end of the text,
// a line feed (counted), both quotes, and every byte not allowed in a value
// ("&" only in an entity reference).
constexpr std::array<bool, 256> MakeValueStops() {
    std::array<bool, 256> stops{};
    for (int c = 0; c < 256; ++c)
        stops[c] = c == '\0' || c == '\n' || c == '\'' || c == '"' || !(charflags[c] & valueFlag);
    return stops;
}

constexpr std::array<bool, 256> nameStops = MakeNameStops();
constexpr std::array<bool, 256> valueStops = MakeValueStops();

// The first value stop at or after p. Sixteen bytes at a time where they
// are readable: the stops are the bytes below 0x20 but tab and carriage
// return (the NUL and the line feed among them), both quotes, "<" and "&",
// the same bytes as in valueStops.
template <typename Readable>
char* FindValueStop(char* p, Readable readable) {
#ifdef __SSE2__
    const __m128i control = _mm_set1_epi8(0x1F);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i apostrophe = _mm_set1_epi8('\'');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i lessThan = _mm_set1_epi8('<');
    const __m128i ampersand = _mm_set1_epi8('&');
    while (readable(p)) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i low =
            _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmpeq_epi8(bytes, carriageReturn)),
                             _mm_cmpeq_epi8(_mm_min_epu8(bytes, control), bytes));
        const __m128i marks =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, apostrophe), _mm_cmpeq_epi8(bytes, quote)),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, lessThan), _mm_cmpeq_epi8(bytes, ampersand)));
        const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, marks)));
        if (found)
            return p + __builtin_ctz(found);
        p += 16;
    }
#else
    static_cast<void>(readable);
#endif
    while (!valueStops[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

}  // namespace

bool IsEntityReference(const char* p) {
    if (*p != '&')
        return false;
    for (const char* const* entry = entityRefs; *entry; ++entry) {
        const char* reference = *entry + 2;  // after the character and the "&"
        const char* q = p + 1;
        while (*reference && *q == *reference) {
            ++q;
            ++reference;
        }
        if (!*reference)
            return true;
    }
    return false;
}

int CompareStrings(const char* a, const char* b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (a[i] != b[i])
            return static_cast<signed char>(a[i]) - static_cast<signed char>(b[i]);
        if (a[i] == '\0')
            break;
    }
    return 0;
}

void XmlParser::Clear() { *this = XmlParser(); }

void XmlParser::ForgetText() {
    column = GetCurrentColumn();
    documentText = current = documentStart = documentEnd = nullptr;
    readableEnd = nullptr;
    textEndSeen = false;
    commentStart = cdataStart = textStart = lineStart = nullptr;
}

std::string XmlParser::GetLineStr() const {
    const int column = GetCurrentColumn();
    if (!lineStart || column <= 0)
        return std::string();
    // The current character may be the text's terminating NUL.
    const void* end = std::memchr(lineStart, '\0', static_cast<std::size_t>(column));
    std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - lineStart)
                             : static_cast<std::size_t>(column);
    return std::string(lineStart, length);
}

bool XmlParser::MakeReadable(const char* p) {
    // A stretch holding no NUL belongs to the text; memchr reads no further
    // than the NUL it finds.
    const std::size_t stretch = 4096;
    while (readableEnd - p < 16) {
        if (textEndSeen)
            return false;
        if (const void* end = std::memchr(readableEnd, '\0', stretch)) {
            readableEnd = static_cast<const char*>(end) + 1;
            textEndSeen = true;
        } else {
            readableEnd += stretch;
        }
    }
    return true;
}

void XmlParser::AdvanceCurrentPosition(std::size_t count) {
    for (; count > 0 && *current; --count)
        AdvanceOne();
}

void XmlParser::Parse(char* text, bool validate) {
    validateNames = validate;
    documentText = current = lineStart = text;
    readableEnd = text;
    textEndSeen = false;
    documentStart = documentEnd = commentStart = cdataStart = textStart = nullptr;
    xmlDeclarationSeen = inCDATA = false;
    commentDepth = 0;
    line = column = 1;
    ClearTagnameStack();
    try {
        while (current && *current && !documentEnd)
            ParseNextEntity();
        column = GetCurrentColumn();
    } catch (const ParserMessage& message) {
        column = GetCurrentColumn();
        if (eventHandler)
            eventHandler->OnParseError(*this, message.text);
    }
}

void XmlParser::ParseNextEntity() {
    if (commentDepth == 0 && !inCDATA) {
        for (;;) {
            AdvanceWhile([](char c) { return IsSpaceCharacter(c); });
            const char c = *current;
            if (c == '\0' || c == '<')
                break;
            if (!IsLegalXmlCharacter(c))
                Raise(illegalCharacter);
            if (tagnameStack.empty())
                Raise(missingLeftBracket);
            if (!textStart)
                textStart = current;
            // The rest of the text: legal characters up to the next tag.
            AdvanceWhile([](char c) { return c != '<' && IsLegalXmlCharacter(c); });
        }
        // A tag that opens no comment and no CDATA section.
        if (*current == '<' && current[1] != '!') {
            if (textStart)
                ReportText();
            ParseTag();
            AdvanceOne();
            return;
        }
    }
    // A text run ends where a comment or CDATA section begins, so that the
    // section's markup never becomes part of the text.
    if (textStart && commentDepth == 0 && !inCDATA &&
        (CompareStrings(current, openComment, 4) == 0 || CompareStrings(current, openCDATA, 9) == 0))
        ReportText();
    if (!inCDATA && CompareStrings(current, openComment, 4) == 0) {
        AdvanceCurrentPosition(4);
        if (commentDepth++ == 0)
            commentStart = current;
        return;
    }
    if (!inCDATA && commentDepth > 0 && CompareStrings(current, closeComment, 3) == 0) {
        if (--commentDepth == 0 && commentStart) {
            if (eventHandler) {
                HeldNul end(current);
                eventHandler->OnComment(*this, commentStart);
            }
            commentStart = nullptr;
        }
        AdvanceCurrentPosition(3);
        return;
    }
    if (commentDepth == 0 && CompareStrings(current, openCDATA, 9) == 0) {
        AdvanceCurrentPosition(9);
        if (!inCDATA)
            cdataStart = current;
        inCDATA = true;
        return;
    }
    if (inCDATA && CompareStrings(current, closeCDATA, 3) == 0) {
        if (cdataStart && eventHandler) {
            HeldNul end(current);
            eventHandler->OnCDATA(*this, cdataStart);
        }
        AdvanceCurrentPosition(3);
        cdataStart = nullptr;
        inCDATA = false;
        return;
    }
    if (commentDepth > 0 || inCDATA) {
        // Content: nothing in it is examined up to the next byte that may
        // begin a marker ("<!--" or "-->" in a comment, "]]>" in a CDATA
        // section; the "<![CDATA[" passed over in a section holds no "]").
        AdvanceOne();
        if (inCDATA)
            AdvanceWhile([](char c) { return c != ']'; });
        else
            AdvanceWhile([](char c) { return c != '<' && c != '-'; });
        return;
    }
    if (textStart)
        ReportText();
    if (*current) {
        ParseTag();
        AdvanceOne();
    }
}

void XmlParser::ReportText() {
    char* start = textStart;
    textStart = nullptr;
    if (eventHandler) {
        HeldNul end(current);
        eventHandler->OnTextContent(*this, start);
    }
}

void XmlParser::ParseTag() {
    enum Kind { startTag, endTag, processingInstruction };
    char* open = current;
    AdvanceOne();
    if (IsSpaceCharacter(*current))
        Raise(missingTagname);
    Kind kind = *current == '/' ? endTag : *current == '?' ? processingInstruction : startTag;
    if (kind != startTag)
        AdvanceOne();

    char* name = current;
    if (!IsLegalNameFirstCharacter(*current))
        Raise(illegalFirstCharacter);
    // No line feed passes here: it is a blank, and no name character.
    char* p = current;
    while (*p && !IsSpaceCharacter(*p) && *p != '>' && !(p[0] == '/' && p[1] == '>')) {
        if (!IsLegalNameCharacter(*p)) {
            current = p;
            Raise(illegalNameCharacter);
        }
        ++p;
        while (IsLegalNameCharacter(*p))
            ++p;
    }
    current = p;
    char* nameEnd = current;
    std::size_t nameLength = static_cast<std::size_t>(nameEnd - name);
    const bool declaration = kind == processingInstruction && nameLength == 3 && std::strncmp(name, xmlDecTag, 3) == 0;

    if (!declaration && !documentStart) {
        documentStart = open;
        if (eventHandler)
            eventHandler->OnBeginDocument(*this);
    }
    if (kind == endTag && *current != '>')
        Raise(missingRightBracket);

    if (kind == endTag) {
        if (tagnameStack.empty() || !IsSameName(tagnameStack.back(), name, nameLength))
            Raise(wrongCloseTag);
        EndElement();
    } else if (declaration) {
        if (xmlDeclarationSeen)
            Raise(multipleDeclarations);
        if (documentStart)
            Raise(declarationNotFirst);
        xmlDeclarationSeen = true;
        if (eventHandler)
            eventHandler->OnXmlDeclaration(*this);
    } else if (kind == processingInstruction) {
        if (eventHandler) {
            HeldNul end(nameEnd);
            eventHandler->OnProcessingInstruction(*this, name);
        }
    } else {
        if (tagnameStack.size() >= maxNestingDepth)
            Raise(nestedTooDeeply);
        tagnameStack.emplace_back(name, nameLength);
        if (eventHandler) {
            HeldNul end(nameEnd);
            eventHandler->OnBeginElement(*this, name);
        }
    }

    if (kind != endTag)
        ParseAttributes();
    if (kind == startTag && *current == '/') {
        AdvanceOne();
        EndElement();
    }
    if (kind == processingInstruction) {
        if (*current != '?')
            Raise(badProcessingInstructionEnd);
        AdvanceOne();
    }
    if (*current != '>')
        Raise(missingRightBracket);
}

void XmlParser::EndElement() {
    if (tagnameStack.empty())
        return;
    if (eventHandler)
        eventHandler->OnEndElement(*this, tagnameStack.back().c_str());
    tagnameStack.pop_back();
    if (tagnameStack.empty()) {
        documentEnd = current;
        if (eventHandler)
            eventHandler->OnEndDocument(*this);
    }
}

namespace {
// Passes over blanks, counting lines.
inline void SkipBlanks(char*& p, int& lines, char*& start) {
    for (char c; IsSpaceCharacter(c = *p); ++p)
        if (c == '\n') {
            ++lines;
            start = p + 1;
        }
}
}  // namespace

void XmlParser::RaiseAt(char* at, int atLine, char* atLineStart, const char* message) {
    current = at;
    line = atLine;
    lineStart = atLineStart;
    Raise(message);
}

// Name and value pairs: a name runs up to a blank or "=", the value between
// two equal quote characters. Both are passed over in runs of bytes that
// need no more than a table look-up each (or sixteen at once). The
// position, line and line start are kept in locals on the way (the NUL
// bytes written into the text could otherwise be taken for changes to them)
// and stored back before every handler call, message and return.
void XmlParser::ParseAttributes() {
    char* p = current;
    int lines = line;
    char* start = lineStart;
    for (;;) {
        SkipBlanks(p, lines, start);
        const char c = *p;
        if (c == '\0' || c == '>' || ((c == '/' || c == '?') && p[1] == '>'))
            break;
        if (!IsLegalXmlCharacter(c))
            RaiseAt(p, lines, start, illegalCharacter);
        char* nameStart = p++;
        // A name holds no line feed: that is a blank, which ends it. Most
        // names are name characters up to their end, which settles their
        // check on the way.
        bool nameValid = false;
        if (IsLegalNameFirstCharacter(c)) {
            while (IsLegalNameCharacter(*p))
                ++p;
            nameValid = nameStops[static_cast<unsigned char>(*p)];
        }
        while (!nameStops[static_cast<unsigned char>(*p)])
            ++p;
        if (*p == '\0')
            break;
        if (!IsSpaceCharacter(*p) && *p != '=')
            RaiseAt(p, lines, start, illegalCharacter);
        char* nameEnd = p;
        if (*p != '=') {
            SkipBlanks(p, lines, start);
            if (*p == '\0')
                break;
            if (*p != '=')
                RaiseAt(p, lines, start, missingEqual);
        }
        ++p;
        SkipBlanks(p, lines, start);
        if (*p == '\0')
            break;
        if (*p != '\'' && *p != '"')
            RaiseAt(p, lines, start, missingOpenQuote);
        const char quote = *p++;
        char* valueStart = p;
        bool hasReference = false;
        for (;;) {
            p = FindValueStop(p, [this](const char* at) { return readableEnd - at >= 16 || MakeReadable(at); });
            const char v = *p;
            if (v == quote || v == '\0')
                break;
            if (v == '\n') {
                ++lines;
                start = ++p;
                continue;
            }
            if (v == '\'' || v == '"') {
                ++p;
                continue;
            }
            if (v == '&' && IsEntityReference(p)) {
                hasReference = true;
                ++p;
                continue;
            }
            RaiseAt(p, lines, start, illegalCharacter);
        }
        if (*p == '\0')
            break;
        if (validateNames && !nameValid) {
            if (!IsLegalNameFirstCharacter(*nameStart))
                RaiseAt(p, lines, start, illegalFirstCharacter);
            for (const char* q = nameStart + 1; q < nameEnd; ++q)
                if (!IsLegalNameCharacter(*q))
                    RaiseAt(p, lines, start, illegalNameCharacter);
        }
        if (eventHandler) {
            current = p;
            line = lines;
            lineStart = start;
            HeldNul endOfName(nameEnd);
            HeldNul endOfValue(p);
            attributeName = nameStart;
            attributeNameLength = static_cast<std::size_t>(nameEnd - nameStart);
            attributeHasReference = hasReference;
            eventHandler->OnAttribute(*this, nameStart, valueStart);
            attributeName = nullptr;
            // The handler may have looked at the parser, not moved it.
            p = current;
            lines = line;
            start = lineStart;
        }
        ++p;
    }
    current = p;
    line = lines;
    lineStart = start;
}

}  // namespace xml
