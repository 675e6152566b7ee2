// The library's own XML text parser: elements, quoted attributes, text, the
// five predefined entities, comments and processing instructions, read
// byte by byte (multi-byte text passes through untouched).
//
// Nested elements are parsed with an explicit stack of levels rather than
// by recursion, so deep nesting cannot exhaust the thread's stack; past
// kMaxNesting levels the parse fails with the usual error form. Each level
// behaves as one call of Parse: it has its own comment depth, the line and
// position counters are shared by the whole parse, and an error is reported
// once, for the innermost element being read.
#include "DebugOutput.h"
#include "XmlObject.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kMaxNesting = 1000;

// Byte classes of the parser. The *Stop classes end the runs of bytes that
// need nothing but counting: they hold every byte that can end a line,
// start or end a comment, end the text or matter to the state.
enum : unsigned char {
    kSpace = 1,
    kContentStop = 2,    // NUL \n < > -
    kValueStop = 4,      // and both quotes
    kNameStop = 8,       // and white space and '='
    kCommentStop = 16,   // NUL \n < -
    kIllegal = 32,       // bytes that cut an attribute value
};

struct ByteTable {
    unsigned char bits[256] = {};
    ByteTable() {
        for (int b = 0; b < 256; ++b)
            if (IsSpaceCharacter(static_cast<char>(b)))
                bits[b] |= kSpace | kNameStop;
        for (unsigned char b : {'\0', '\n', '<', '>', '-'})
            bits[b] |= kContentStop | kValueStop | kNameStop;
        for (unsigned char b : {'\'', '"'})
            bits[b] |= kValueStop;
        bits[static_cast<unsigned char>('=')] |= kNameStop;
        for (unsigned char b : {'\0', '\n', '<', '-'})
            bits[b] |= kCommentStop;
        for (int b = 0; b < 256; ++b)
            if (!IsLegalXmlCharacter(static_cast<char>(b)))
                bits[b] |= kIllegal;
    }
};

const ByteTable byteTable;

bool Is(char c, unsigned char kind) { return byteTable.bits[static_cast<unsigned char>(c)] & kind; }

bool IsSpace(char c) { return Is(c, kSpace); }

// Names must not start with a digit or a punctuation character.
bool RefusedNameStart(char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return std::isdigit(byte) || std::ispunct(byte);
}

void AppendConverted(std::string& out, const char* begin, const char* end) {
    struct Entity {
        const char* text;
        std::size_t length;
        char replacement;
    };
    static const Entity entities[] = {
        {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'}, {"&apos;", 6, '\''}, {"&quot;", 6, '"'},
    };
    out.reserve(out.size() + static_cast<std::size_t>(end - begin));
    const char* p = begin;
    while (p < end) {
        const char* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<std::size_t>(end - p)));
        if (!amp) {
            out.append(p, end);
            break;
        }
        out.append(p, amp);
        p = amp;
        const Entity* found = nullptr;
        for (const Entity& entity : entities) {
            if (static_cast<std::size_t>(end - p) >= entity.length &&
                std::memcmp(p, entity.text, entity.length) == 0) {
                found = &entity;
                break;
            }
        }
        if (found) {
            out += found->replacement;
            p += found->length;
        } else {
            out += '&';
            ++p;
        }
    }
}

std::string Converted(const char* begin, const char* end) {
    std::string out;
    AppendConverted(out, begin, end);
    return out;
}

}  // namespace

std::string ConvertEntitiesToChars(const char* text) {
    if (!text)
        return "";
    return Converted(text, text + std::strlen(text));
}

class XmlTextParser {
public:
    XmlTextParser(bool anyAttributeName, bool headerOnly)
        : anyAttributeName(anyAttributeName), headerOnly(headerOnly) {}

    const char* Run(XmlObject& element, const char* text, const XmlObject* parent);

private:
    enum class State {
        BeforeStart,
        TagNameStart,
        TagName,
        AttributeSeek,
        AttributeName,
        AttributeEqual,
        AttributeQuote,
        AttributeValue,
        SkipAttributes,
        Content,
    };

    // One element being read: what one call of Parse holds.
    struct Level {
        Level(XmlObject* element, bool inPlace, bool readAttributes, const char* start)
            : element(element), inPlace(inPlace), readAttributes(readAttributes), start(start) {}

        XmlObject* element;
        std::unique_ptr<XmlObject> scratch;  // an element read but not stored
        bool inPlace;                        // built inside its parent's child list
        bool readAttributes;
        const char* start;
        State state = State::BeforeStart;
        int commentDepth = 0;
        const char* mark = nullptr;
        std::string attributeName;
        char quote = '\0';
        const char* contentBegin = nullptr;
        bool holdsText = false;
        bool contentTaken = false;
        bool declared = false;  // the text gave this element a declaration
    };

    void Step();
    // Both pass over the bytes after the cursor's byte (already counted),
    // counting them: the white space that follows, or everything up to the
    // next byte of class `stop`.
    void SkipSpaces() {
        const char* q = p + 1;
        for (; IsSpace(*q); ++q) {
            if (*q == '\n') {
                ++line;
                position = 0;
            }
            ++position;
        }
        p = q;
    }
    void SkipRun(unsigned char stop) {
        const char* q = p + 1;
        while (!Is(*q, stop))
            ++q;
        position += static_cast<int>(q - p - 1);
        p = q;
    }
    void StartChild();
    // Ends the innermost element; the parse is done when that is the
    // top-level one.
    void Finish(const char* next);
    void EndStartTag();
    static void StoreAttribute(XmlObject& element, const std::string& name, std::string value);
    void ReadDeclaration(const char* begin, const char* end);
    // Raises the parse error for the innermost element; the message is
    // the concatenation of `parts`.
    [[noreturn]] __attribute__((noinline, cold)) void Fail(std::initializer_list<std::string_view> parts);
    void DropUnfinished();

    const bool anyAttributeName;
    const bool headerOnly;
    std::vector<Level> levels;
    const char* p = nullptr;
    const char* result = nullptr;
    int line = 1;
    int position = 0;
};

const char* XmlTextParser::Run(XmlObject& element, const char* text, const XmlObject* parent) {
    levels.emplace_back(&element, false, parent == nullptr || !headerOnly, text);
    p = text;
    try {
        while (!result)
            Step();
    } catch (...) {
        DropUnfinished();
        throw;
    }
    return result;
}

void XmlTextParser::Step() {
    Level& level = levels.back();
    XmlObject& element = *level.element;
    const char c = *p;
    if (c == '\0')
        Fail({"Missing end tag: ", element.tag});
    if (c == '\n') {
        ++line;
        position = 0;
    }
    ++position;

    if (c == '<' && p[1] == '!' && p[2] == '-' && p[3] == '-') {
        ++level.commentDepth;
        p += 4;
        position += 4;
        return;
    }
    if (c == '-' && p[1] == '-' && p[2] == '>') {
        --level.commentDepth;
        p += 3;
        position += 3;
        return;
    }
    if (level.commentDepth > 0) {
        SkipRun(kCommentStop);
        return;
    }

    switch (level.state) {
    case State::BeforeStart: {
        if (IsSpace(c)) {
            SkipSpaces();
            return;
        }
        if (c != '<')
            Fail({"Left angle bracket character expected"});
        if (p[1] != '?') {
            level.state = State::TagNameStart;
            ++p;
            return;
        }
        const char* end = std::strstr(p + 2, "?>");
        if (!end)
            Fail({"Missing end tag: <?"});
        if (compare_nocase(p, "<?xml", 5) == 0 && IsSpace(p[5])) {
            ReadDeclaration(p + 2, end);
            level.declared = true;
        } else
            element.instructions.emplace_back(p, end + 2);
        p = end + 2;
        return;
    }

    case State::TagNameStart:
        if (c == '>')
            Fail({"Invalid tag name"});
        if (!IsSpace(c)) {
            level.mark = p;
            level.state = State::TagName;
        }
        ++p;
        return;

    case State::TagName:
        if (c == '>') {
            const char* end = p;
            if (end[-1] == '/' && end - 1 >= level.mark)
                --end;
            if (end == level.mark || RefusedNameStart(*level.mark))
                Fail({"Invalid tag name"});
            element.tag.assign(level.mark, end);
            EndStartTag();
            return;
        }
        if (IsSpace(c)) {
            if (RefusedNameStart(*level.mark))
                Fail({"Invalid tag name: ", std::string_view(level.mark, static_cast<std::size_t>(p - level.mark))});
            element.tag.assign(level.mark, p);
            level.state = level.readAttributes ? State::AttributeSeek : State::SkipAttributes;
            ++p;
            return;
        }
        SkipRun(kNameStop);
        return;

    case State::Content:
        if (c == '<') {
            if (!headerOnly && !level.contentTaken && level.holdsText) {
                const char* end = p;
                while (end > level.contentBegin && IsSpace(end[-1]))
                    --end;
                element.content = Converted(level.contentBegin, end);
                level.contentTaken = true;
            }
            if (p[1] == '/') {
                const char* close = std::strchr(p + 2, '>');
                if (!close)
                    Fail({"Missing Right Angle Bracket Character"});
                Finish(close + 1);
                return;
            }
            StartChild();
            return;
        }
        if (c == '>') {
            if (p[-1] == '/') {
                Finish(p + 1);
                return;
            }
            ++p;
            return;
        }
        if (!level.contentBegin)
            level.contentBegin = p;
        if (!level.holdsText) {
            if (IsSpace(c)) {
                SkipSpaces();
                return;
            }
            level.holdsText = true;
        }
        SkipRun(kContentStop);
        return;

    default:
        break;
    }

    // The rest of the start tag: a '>' ends it wherever it stands, and an
    // attribute not complete by then is dropped.
    if (c == '>') {
        EndStartTag();
        return;
    }
    switch (level.state) {
    case State::AttributeSeek:
        if (!IsSpace(c) && c != '/') {
            level.mark = p;
            level.state = State::AttributeName;
        }
        break;
    case State::AttributeName:
        if (IsSpace(c) || c == '=') {
            if (!anyAttributeName && RefusedNameStart(*level.mark))
                Fail({"Invalid attribute name: ",
                      std::string_view(level.mark, static_cast<std::size_t>(p - level.mark))});
            level.attributeName.assign(level.mark, p);
            level.state = c == '=' ? State::AttributeQuote : State::AttributeEqual;
            break;
        }
        SkipRun(kNameStop);
        return;
    case State::AttributeEqual:
        if (c == '=')
            level.state = State::AttributeQuote;
        else if (!IsSpace(c))
            Fail({"Equal chracter expected: ", std::string_view(p, 1), " attribute value: ",
                  level.attributeName, " tag value: ", element.tag});
        break;
    case State::AttributeQuote:
        if (c == '\'' || c == '"') {
            level.quote = c;
            level.mark = p + 1;
            level.state = State::AttributeValue;
        } else if (!IsSpace(c)) {
            Fail({"Single or double quote expected: ", std::string_view(p, 1), " attribute: ",
                  level.attributeName, " tag value: ", element.tag, "\n", "\n\n"});
        }
        break;
    case State::AttributeValue:
        if (c == level.quote) {
            StoreAttribute(element, level.attributeName, Converted(level.mark, p));
            level.state = State::AttributeSeek;
            break;
        }
        SkipRun(kValueStop);
        return;
    default:  // SkipAttributes
        SkipRun(kContentStop);
        return;
    }
    ++p;
}

// As SetAttribute stores it: the value cut at its first illegal byte, the
// value of an attribute of the same name (in any case) replaced, else a new
// attribute appended.
void XmlTextParser::StoreAttribute(XmlObject& element, const std::string& name, std::string value) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (Is(value[i], kIllegal)) {
            value.resize(i);
            break;
        }
    }
    if (XmlAttribute* existing = element.FindAttribute(name))
        existing->SetValue(value);
    else
        element.attributes.emplace_back(name, value);
}

// The '>' at the cursor closes the start tag; after "/" the element is
// complete.
void XmlTextParser::EndStartTag() {
    if (p[-1] == '/') {
        Finish(p + 1);
        return;
    }
    levels.back().state = State::Content;
    ++p;
}

// A child begins at the '<' under the cursor; its level reads that '<'
// again (and counts it again).
void XmlTextParser::StartChild() {
    if (levels.size() >= kMaxNesting)
        Fail({"Elements nested too deeply"});
    XmlObject& holder = *levels.back().element;
    Level child(nullptr, !headerOnly, !headerOnly, p);
    if (headerOnly) {
        child.scratch = std::make_unique<XmlObject>();
        child.element = child.scratch.get();
    } else {
        static const XmlObject blank;  // a copy made as a child takes no declaration
        holder.children.emplace_back(XmlObject::ChildOf{}, blank, &holder);
        child.element = &holder.children.back();
    }
    levels.push_back(std::move(child));
}

void XmlTextParser::Finish(const char* next) {
    p = next;
    if (levels.size() == 1) {
        result = next;
        return;
    }
    if (levels.back().inPlace)
        levels.back().element->declaration.clear();
    levels.pop_back();
}

// "<?xml ...?>" is read as the empty element "<xml .../>" by a parse of its
// own; its attributes become the element's declaration.
void XmlTextParser::ReadDeclaration(const char* begin, const char* end) {
    std::string text = "<";
    text.append(begin, end);
    text += "/>";
    XmlObject declaration;
    XmlTextParser(false, false).Run(declaration, text.c_str(), nullptr);
    levels.back().element->declaration = declaration.attributes;
}

void XmlTextParser::Fail(std::initializer_list<std::string_view> parts) {
    const Level& level = levels.back();
    dbgprintf("XML:'%s'\n", level.start);
    dbgprinttrace();
    std::ostringstream text;
    text << "XML Parsing Error (line " << line << ", position " << position << ") ";
    for (std::string_view part : parts)
        text << part;
    if (level.inPlace) {
        // A nested element is reported as the fresh default element that
        // the parse of a child starts from.
        XmlObject root(*level.element);
        if (!level.declared)
            root.declaration = XmlObject().declaration;
        text << root;
    } else {
        text << *level.element;
    }
    throw std::runtime_error(text.str());
}

// Elements still being read were never appended: take them back out of the
// tree, which keeps what was complete before the error.
void XmlTextParser::DropUnfinished() {
    for (std::size_t i = 1; i < levels.size(); ++i) {
        if (levels[i].inPlace) {
            levels[i - 1].element->children.pop_back();
            break;
        }
    }
    levels.clear();
}

const char* XmlObject::Parse(const char* text, const XmlObject* parentElement, bool anyAttributeName,
                             bool headerOnly) {
    if (!text || !*text)
        return text;
    return XmlTextParser(anyAttributeName, headerOnly).Run(*this, text, parentElement);
}

XmlObject::XmlObject(const std::string& text) {
    Parse(text.c_str(), nullptr, false, false);
    ClaimChildren();
}
