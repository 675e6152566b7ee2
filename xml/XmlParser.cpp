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
#include <vector>

namespace {

constexpr std::size_t kMaxNesting = 1000;

bool IsSpace(char c) { return IsSpaceCharacter(c); }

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
    };

    void Step();
    void StartChild();
    // Ends the innermost element; false when it was the top-level one.
    bool Finish(const char* next);
    void EndStartTag();
    void ReadDeclaration(const char* begin, const char* end);
    [[noreturn]] void Fail(const std::string& message);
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
        Fail("Missing end tag: " + element.tag);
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
        ++p;
        return;
    }

    switch (level.state) {
    case State::BeforeStart: {
        if (IsSpace(c)) {
            ++p;
            return;
        }
        if (c != '<')
            Fail("Left angle bracket character expected");
        if (p[1] != '?') {
            level.state = State::TagNameStart;
            ++p;
            return;
        }
        const char* end = std::strstr(p + 2, "?>");
        if (!end)
            Fail("Missing end tag: <?");
        if (compare_nocase(p, "<?xml", 5) == 0 && IsSpace(p[5]))
            ReadDeclaration(p + 2, end);
        else
            element.instructions.emplace_back(p, end + 2);
        p = end + 2;
        return;
    }

    case State::TagNameStart:
        if (c == '>')
            Fail("Invalid tag name");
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
                Fail("Invalid tag name");
            element.tag.assign(level.mark, end);
            EndStartTag();
            return;
        }
        if (IsSpace(c)) {
            std::string name(level.mark, p);
            if (RefusedNameStart(name[0]))
                Fail("Invalid tag name: " + name);
            element.tag = std::move(name);
            level.state = level.readAttributes ? State::AttributeSeek : State::SkipAttributes;
        }
        ++p;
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
                    Fail("Missing Right Angle Bracket Character");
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
        if (!IsSpace(c))
            level.holdsText = true;
        ++p;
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
            std::string name(level.mark, p);
            if (!anyAttributeName && RefusedNameStart(name[0]))
                Fail("Invalid attribute name: " + name);
            level.attributeName = std::move(name);
            level.state = c == '=' ? State::AttributeQuote : State::AttributeEqual;
        }
        break;
    case State::AttributeEqual:
        if (c == '=')
            level.state = State::AttributeQuote;
        else if (!IsSpace(c))
            Fail(std::string("Equal chracter expected: ") + c + " attribute value: " +
                 level.attributeName + " tag value: " + element.tag);
        break;
    case State::AttributeQuote:
        if (c == '\'' || c == '"') {
            level.quote = c;
            level.mark = p + 1;
            level.state = State::AttributeValue;
        } else if (!IsSpace(c)) {
            Fail(std::string("Single or double quote expected: ") + c + " attribute: " +
                 level.attributeName + " tag value: " + element.tag + "\n" + "\n\n");
        }
        break;
    case State::AttributeValue:
        if (c == level.quote) {
            element.SetAttribute(level.attributeName, Converted(level.mark, p));
            level.state = State::AttributeSeek;
        }
        break;
    default:  // SkipAttributes
        break;
    }
    ++p;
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
        Fail("Elements nested too deeply");
    XmlObject& holder = *levels.back().element;
    Level child(nullptr, !headerOnly, !headerOnly, p);
    if (headerOnly) {
        child.scratch = std::make_unique<XmlObject>();
        child.element = child.scratch.get();
    } else {
        holder.children.emplace_back();
        child.element = &holder.children.back();
        child.element->parent = &holder;
        child.element->depth = holder.depth + 1;
    }
    levels.push_back(std::move(child));
}

bool XmlTextParser::Finish(const char* next) {
    p = next;
    if (levels.size() == 1) {
        result = next;
        return false;
    }
    if (levels.back().inPlace)
        levels.back().element->declaration.clear();
    levels.pop_back();
    return true;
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

void XmlTextParser::Fail(const std::string& message) {
    const Level& level = levels.back();
    dbgprintf("XML:'%s'\n", level.start);
    dbgprinttrace();
    std::ostringstream text;
    text << "XML Parsing Error (line " << line << ", position " << position << ") " << message;
    if (level.inPlace)
        text << XmlObject(*level.element);  // a nested element is reported as a fresh root
    else
        text << *level.element;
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
