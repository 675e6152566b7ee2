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
//
// Nothing is copied byte by byte: runs of bytes that need nothing but
// counting are passed over at once, names and values are kept as positions
// in the text until their element's start tag ends, and every string is
// built once in place, a long one in memory that the long strings of
// destroyed trees left behind. The elements being read and the completed
// children of each open element wait on one stack, so that each element's
// attribute and child vectors are allocated once, at their final size.
#include "xml/DebugOutput.h"
#include "xml/XmlObject.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::size_t kMaxNesting = 1000;

// Byte classes of the parser. The *Stop classes end the runs of bytes that
// need nothing but counting: they hold every byte that can end a line,
// start or end a comment, end the text or matter to the state.
enum : unsigned short {
    kSpace = 1,
    kContentStop = 2,       // NUL \n < > -
    kValueStop = 4,         // and both quotes
    kNameStop = 8,          // and white space and '='
    kCommentStop = 16,      // NUL \n < -
    kIllegal = 32,          // bytes that cut an attribute value
    kChecked = 64,          // bytes looked at before the state: NUL \n < -
    kCleanValueStop = 128,  // value stops and illegal bytes
    kPlainValueStop = 256,  // and '&'
};

struct ByteTable {
    unsigned short bits[256] = {};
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
            bits[b] |= kCommentStop | kChecked;
        for (int b = 0; b < 256; ++b) {
            if (!IsLegalXmlCharacter(static_cast<char>(b)))
                bits[b] |= kIllegal;
            if (bits[b] & (kValueStop | kIllegal))
                bits[b] |= kCleanValueStop | kPlainValueStop;
        }
        bits[static_cast<unsigned char>('&')] |= kPlainValueStop;
    }
};

const ByteTable byteTable;

inline bool Is(char c, unsigned short kind) { return byteTable.bits[static_cast<unsigned char>(c)] & kind; }

// The first byte at or after `p` of class `stop` (NUL is in every class,
// so nothing past the text is read).
inline const char* RunEnd(const char* p, unsigned short stop) {
    for (;; p += 4) {
        if (Is(p[0], stop))
            return p;
        if (Is(p[1], stop))
            return p + 1;
        if (Is(p[2], stop))
            return p + 2;
        if (Is(p[3], stop))
            return p + 3;
    }
}

inline bool IsSpace(char c) { return Is(c, kSpace); }

// Names must not start with a digit or a punctuation character (the C
// library's classes, which the locale may change; no locale makes an ASCII
// letter either).
inline bool RefusedNameStart(char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    if ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z')
        return false;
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
    const std::size_t length = static_cast<std::size_t>(end - begin);
    if (out.empty() && length > out.capacity())
        TreeStringReserve(out, length);
    const char* p = begin;
    const char* amp = static_cast<const char*>(std::memchr(p, '&', length));
    if (!amp) {
        out.append(p, static_cast<std::size_t>(end - p));
        return;
    }
    out.reserve(out.size() + static_cast<std::size_t>(end - begin));
    while (amp) {
        out.append(p, static_cast<std::size_t>(amp - p));
        p = amp;
        const Entity* found = nullptr;
        for (const Entity& entity : entities) {
            if (static_cast<std::size_t>(end - p) >= entity.length && std::memcmp(p, entity.text, entity.length) == 0) {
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
        amp = static_cast<const char*>(std::memchr(p, '&', static_cast<std::size_t>(end - p)));
    }
    out.append(p, static_cast<std::size_t>(end - p));
}

// Attribute names are unique without regard to case.
// Names of equal length that begin with two different ASCII letters (in
// any case) differ, whatever the locale: that settles most pairs without
// a call.
bool SameName(const std::string& stored, const char* name, std::size_t length) {
    if (stored.size() != length)
        return false;
    if (length == 0)
        return true;
    const unsigned char a = static_cast<unsigned char>(stored[0]) | 0x20;
    const unsigned char b = static_cast<unsigned char>(name[0]) | 0x20;
    if (a != b && a >= 'a' && a <= 'z' && b >= 'a' && b <= 'z')
        return false;
    if (std::memcmp(stored.data(), name, length) == 0)
        return true;
    return compare_nocase(stored.c_str(), name, static_cast<unsigned>(length)) == 0;
}

// Attribute names as SameName compares them: hashed over their bytes
// folded as compare_nocase folds them, so that names equal without regard
// to case meet in one bucket.
struct FoldedNameHash {
    std::size_t operator()(std::string_view name) const noexcept {
        std::uint64_t hash = 14695981039346656037ULL;
        for (char c : name) {
            hash ^= static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
            hash *= 1099511628211ULL;
        }
        return static_cast<std::size_t>(hash);
    }
};

struct FoldedNameEqual {
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        return a.size() == b.size() && compare_nocase(a.data(), b.data(), static_cast<unsigned>(a.size())) == 0;
    }
};

// Up to this many names an element's start tag compares them in turn.
constexpr std::size_t kScannedNames = 16;

}  // namespace

std::string ConvertEntitiesToChars(const char* text) {
    std::string out;
    if (text)
        AppendConverted(out, text, text + std::strlen(text));
    return out;
}

class XmlTextParser {
public:
    XmlTextParser(bool anyAttributeName, bool headerOnly)
        : anyAttributeName(anyAttributeName), headerOnly(headerOnly) {}

    const char* Run(XmlObject& element, const char* text, const XmlObject* parent);

private:
    enum class State : unsigned char {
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

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // One element being read: what one call of Parse holds.
    struct Level {
        Level(std::size_t index, std::unique_ptr<XmlObject> scratch, const char* start, bool readAttributes)
            : index(index), scratch(std::move(scratch)), start(start), readAttributes(readAttributes) {}

        std::size_t index;                   // its place on the waiting stack, or kNone
        std::unique_ptr<XmlObject> scratch;  // an element read but not stored
        const char* start;
        bool readAttributes;
        const char* mark = nullptr;
        const char* contentBegin = nullptr;
        const char* attributeName = nullptr;
        std::size_t attributeNameLength = 0;
        int commentDepth = 0;
        State state = State::BeforeStart;
        char quote = '\0';
        bool holdsText = false;
        bool contentTaken = false;
        bool declared = false;  // the text gave this element a declaration

        // Built inside the tree (on the waiting stack), not apart.
        bool InPlace() const { return index != kNone; }
    };

    // An attribute read from the start tag being read, as positions in
    // the text; stored when the start tag ends.
    struct PendingAttribute {
        PendingAttribute(const char* name, std::size_t nameLength, const char* value, const char* valueEnd, bool plain)
            : name(name), nameLength(nameLength), value(value), valueEnd(valueEnd), plain(plain) {}
        const char* name;
        std::size_t nameLength;
        const char* value;
        const char* valueEnd;
        bool plain;  // known to hold no illegal byte and no entity
    };

    XmlObject& ElementOf(const Level& level) {
        if (level.InPlace())
            return waiting[level.index];
        return level.scratch ? *level.scratch : *top;
    }
    void Loop();
    void StartChild();
    // The common start of an element, '<' (at the cursor) and a name that
    // begins with a letter and ends at a blank or at '>', read in one step,
    // with `uncounted` added to the count of its bytes; false, with nothing
    // changed, for any other start, which goes on byte by byte.
    bool TakeStartTag(int uncounted);
    static void SetName(std::string& name, const char* begin, const char* end);
    // Ends the innermost element; the parse is done when that is the
    // top-level one.
    void Finish(const char* next);
    void EndStartTag();
    void StoreAttributes(XmlObject& element);
    static std::string CutAndConverted(const PendingAttribute& pending);
    // Moves the waiting elements from `from` on into the element's
    // children.
    void Adopt(XmlObject& element, std::size_t from);
    void ReadDeclaration(const char* begin, const char* end);
    // Raises the parse error for the innermost element; the message is
    // the concatenation of `parts`.
    [[noreturn]] __attribute__((noinline, cold)) void Fail(std::initializer_list<std::string_view> parts);
    void KeepCompleted();

    const bool anyAttributeName;
    const bool headerOnly;
    XmlObject* top = nullptr;
    std::vector<Level> levels;
    // The nested elements being read below the top-level one, each
    // followed by its completed children (which are followed by the next
    // level's element).
    XmlObject::ObjectList waiting;
    // The elements on the waiting stack; those above were moved into the
    // tree and are used again, empty, for the next elements.
    std::size_t waitingCount = 0;
    std::vector<PendingAttribute> pendingAttributes;
    // The names of the element whose attributes are being stored, when
    // it has more than a few: its list's positions by folded name.
    std::unordered_map<std::string_view, std::size_t, FoldedNameHash, FoldedNameEqual> nameIndex;
    Level* level = nullptr;        // the innermost level
    XmlObject* current = nullptr;  // its element
    const char* p = nullptr;
    const char* result = nullptr;
    int line = 1;
    int position = 0;
};

const char* XmlTextParser::Run(XmlObject& element, const char* text, const XmlObject* parent) {
    top = &element;
    levels.emplace_back(kNone, nullptr, text, parent == nullptr || !headerOnly);
    level = &levels.back();
    current = top;
    p = text;
    try {
        Loop();
    } catch (...) {
        KeepCompleted();
        throw;
    }
    return result;
}

void XmlTextParser::Loop() {
    while (!result) {
        const char c = *p;
        if (Is(c, kChecked)) {
            if (c == '\0')
                Fail({"Missing end tag: ", current->tag});
            if (c == '\n') {
                ++line;
                position = 0;
            } else if (c == '<') {
                if (p[1] == '!' && p[2] == '-' && p[3] == '-') {
                    ++level->commentDepth;
                    p += 4;
                    position += 5;
                    continue;
                }
            } else if (p[1] == '-' && p[2] == '>') {  // c is '-'
                --level->commentDepth;
                p += 3;
                position += 4;
                continue;
            }
        }
        ++position;

        // Passes over the bytes after the cursor's (already counted) up to
        // the next byte of class `stop`, counting them.
        auto skipRun = [this](unsigned short stop) {
            const char* q = RunEnd(p + 1, stop);
            position += static_cast<int>(q - p - 1);
            p = q;
        };
        // Passes over the white space after the cursor's byte, counting it.
        // Runs of plain blanks, the indentation, are counted at once.
        auto skipSpaces = [this] {
            const char* q = p + 1;
            for (;;) {
                const char* run = q;
                while (*q == ' ')
                    ++q;
                position += static_cast<int>(q - run);
                if (!IsSpace(*q))
                    break;
                if (*q == '\n') {
                    ++line;
                    position = 0;
                }
                ++position;
                ++q;
            }
            p = q;
        };

        if (level->commentDepth > 0) {
            skipRun(kCommentStop);
            continue;
        }

        switch (level->state) {
        case State::BeforeStart: {
            if (IsSpace(c)) {
                skipSpaces();
                continue;
            }
            if (c != '<')
                Fail({"Left angle bracket character expected"});
            if (p[1] != '?') {
                if (TakeStartTag(0))
                    continue;
                level->state = State::TagNameStart;
                ++p;
                continue;
            }
            const char* end = std::strstr(p + 2, "?>");
            if (!end)
                Fail({"Missing end tag: <?"});
            if (compare_nocase(p, "<?xml", 5) == 0 && IsSpace(p[5])) {
                ReadDeclaration(p + 2, end);
                level->declared = true;
            } else {
                current->instructions.emplace_back(p, end + 2);
            }
            p = end + 2;
            continue;
        }

        case State::TagNameStart:
            if (c == '>')
                Fail({"Invalid tag name"});
            if (!IsSpace(c)) {
                level->mark = p;
                level->state = State::TagName;
                skipRun(kNameStop);
            } else {
                skipSpaces();
            }
            continue;

        case State::TagName:
            if (c == '>') {
                const char* end = p;
                if (end[-1] == '/' && end - 1 >= level->mark)
                    --end;
                if (end == level->mark || RefusedNameStart(*level->mark))
                    Fail({"Invalid tag name"});
                SetName(current->tag, level->mark, end);
                EndStartTag();
                continue;
            }
            if (IsSpace(c)) {
                if (RefusedNameStart(*level->mark))
                    Fail({"Invalid tag name: ",
                          std::string_view(level->mark, static_cast<std::size_t>(p - level->mark))});
                SetName(current->tag, level->mark, p);
                level->state = level->readAttributes ? State::AttributeSeek : State::SkipAttributes;
                ++p;
                continue;
            }
            skipRun(kNameStop);
            continue;

        case State::Content:
            if (c == '<') {
                if (!headerOnly && !level->contentTaken && level->holdsText) {
                    const char* end = p;
                    while (end > level->contentBegin && IsSpace(end[-1]))
                        --end;
                    current->content.clear();
                    AppendConverted(current->content, level->contentBegin, end);
                    level->contentTaken = true;
                }
                if (p[1] == '/') {
                    const char* close = std::strchr(p + 2, '>');
                    if (!close)
                        Fail({"Missing Right Angle Bracket Character"});
                    Finish(close + 1);
                    continue;
                }
                StartChild();
                // The child's level would read this '<' again and count it
                // again; the common start tag is taken here at once.
                TakeStartTag(1);
                continue;
            }
            if (c == '>') {
                if (p[-1] == '/')
                    Finish(p + 1);
                else
                    ++p;
                continue;
            }
            if (!level->contentBegin)
                level->contentBegin = p;
            if (!level->holdsText) {
                if (IsSpace(c)) {
                    skipSpaces();
                    continue;
                }
                level->holdsText = true;
            }
            skipRun(kContentStop);
            continue;

        default: break;
        }

        // The rest of the start tag: a '>' ends it wherever it stands, and an
        // attribute not complete by then is dropped.
        if (c == '>') {
            EndStartTag();
            continue;
        }
        switch (level->state) {
        case State::AttributeSeek: {
            if (IsSpace(c)) {
                skipSpaces();
                continue;
            }
            if (c == '/')
                break;
            // The common attribute, name="value" with nothing in it that the
            // parser must look at, is taken in one step, and so is the next
            // one when only blanks stand before it; anything else goes on
            // byte by byte from where it shows.
            char first = c;  // counted, at p
            for (;;) {
                const char* nameEnd = RunEnd(p + 1, kNameStop);
                const char quote = *nameEnd == '=' ? nameEnd[1] : '\0';
                if ((quote != '"' && quote != '\'') || (!anyAttributeName && RefusedNameStart(first))) {
                    level->mark = p;
                    level->state = State::AttributeName;
                    position += static_cast<int>(nameEnd - p - 1);
                    p = nameEnd;
                    break;
                }
                const char* value = nameEnd + 2;
                const char* valueEnd = RunEnd(value, kPlainValueStop);
                bool plain = true;
                while (*valueEnd == '&') {
                    plain = false;
                    valueEnd = RunEnd(valueEnd + 1, kPlainValueStop);
                }
                const std::size_t nameLength = static_cast<std::size_t>(nameEnd - p);
                if (*valueEnd != quote) {
                    level->attributeName = p;
                    level->attributeNameLength = nameLength;
                    level->quote = quote;
                    level->mark = value;
                    level->state = State::AttributeValue;
                    position += static_cast<int>(valueEnd - p - 1);
                    p = valueEnd;
                    break;
                }
                // An entity holds no illegal byte.
                pendingAttributes.emplace_back(p, nameLength, value, valueEnd, plain);
                position += static_cast<int>(valueEnd - p);
                p = valueEnd + 1;
                const char* next = p;
                while (*next == ' ')
                    ++next;
                first = *next;
                // The start tag's end, ">" or "/>", right after the value.
                if (first == '>' || (first == '/' && next[1] == '>')) {
                    position += static_cast<int>(next - p) + (first == '>' ? 1 : 2);
                    p = first == '>' ? next : next + 1;
                    EndStartTag();
                    break;
                }
                if (Is(first, kChecked | kSpace) || first == '/')
                    break;  // the byte loop takes it from here
                position += static_cast<int>(next - p) + 1;
                p = next;
            }
            continue;
        }
        case State::AttributeName:
            if (IsSpace(c) || c == '=') {
                if (!anyAttributeName && RefusedNameStart(*level->mark))
                    Fail({"Invalid attribute name: ",
                          std::string_view(level->mark, static_cast<std::size_t>(p - level->mark))});
                level->attributeName = level->mark;
                level->attributeNameLength = static_cast<std::size_t>(p - level->mark);
                level->state = c == '=' ? State::AttributeQuote : State::AttributeEqual;
                break;
            }
            skipRun(kNameStop);
            continue;
        case State::AttributeEqual:
            if (c == '=') {
                level->state = State::AttributeQuote;
            } else if (IsSpace(c)) {
                skipSpaces();
                continue;
            } else {
                Fail({"Equal chracter expected: ", std::string_view(p, 1),
                      " attribute value: ", std::string_view(level->attributeName, level->attributeNameLength),
                      " tag value: ", current->tag});
            }
            break;
        case State::AttributeQuote:
            if (c == '\'' || c == '"') {
                level->quote = c;
                level->mark = p + 1;
                level->state = State::AttributeValue;
                skipRun(kValueStop);
                continue;
            } else if (IsSpace(c)) {
                skipSpaces();
                continue;
            } else {
                Fail({"Single or double quote expected: ", std::string_view(p, 1),
                      " attribute: ", std::string_view(level->attributeName, level->attributeNameLength),
                      " tag value: ", current->tag, "\n", "\n\n"});
            }
            break;
        case State::AttributeValue:
            if (c == level->quote) {
                pendingAttributes.emplace_back(level->attributeName, level->attributeNameLength, level->mark, p, false);
                level->state = State::AttributeSeek;
                break;
            }
            skipRun(kValueStop);
            continue;
        default:  // SkipAttributes
            skipRun(kContentStop);
            continue;
        }
        ++p;
    }
}

std::string XmlTextParser::CutAndConverted(const PendingAttribute& pending) {
    const char* end = pending.value;
    while (end < pending.valueEnd && !Is(*end, kIllegal))
        ++end;
    std::string value;
    AppendConverted(value, pending.value, end);
    return value;
}

// As SetAttribute stores them, in order: each value cut at its first
// illegal byte (entities hold none, so the text is cut before it is
// converted), the value of an attribute of the same name (in any case)
// replaced, else a new attribute appended.
void XmlTextParser::StoreAttributes(XmlObject& element) {
    if (pendingAttributes.empty())
        return;
    XmlObject::AttributeList& list = element.attributes;
    list.reserve(list.size() + pendingAttributes.size());
    // A long start tag finds its names through an index, so that reading
    // it costs the same per attribute however many there are; a short one
    // compares the few names it holds. The list does not move while the
    // index points into it: it has its final size.
    const bool indexed = list.size() + pendingAttributes.size() > kScannedNames;
    if (indexed) {
        nameIndex.clear();
        nameIndex.reserve(list.size() + pendingAttributes.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            nameIndex.emplace(list[i].name, i);
    }
    for (const PendingAttribute& pending : pendingAttributes) {
        XmlAttribute* stored = nullptr;
        if (indexed) {
            auto found = nameIndex.find(std::string_view(pending.name, pending.nameLength));
            if (found != nameIndex.end())
                stored = &list[found->second];
        } else {
            for (XmlAttribute& attribute : list) {
                if (SameName(attribute.name, pending.name, pending.nameLength)) {
                    stored = &attribute;
                    break;
                }
            }
        }
        const std::size_t plainLength = pending.plain ? static_cast<std::size_t>(pending.valueEnd - pending.value) : 0;
        if (stored) {
            stored->value = pending.plain ? std::string(pending.value, plainLength) : CutAndConverted(pending);
            continue;
        }
        if (pending.plain && plainLength <= kTreeShortString) {
            list.emplace_back(pending.name, pending.nameLength, pending.value, plainLength);
        } else if (pending.plain) {
            std::string& value = list.emplace_back(pending.name, pending.nameLength, pending.value, 0).value;
            TreeStringReserve(value, plainLength);
            value.append(pending.value, plainLength);
        } else {
            list.emplace_back(pending.name, pending.nameLength, pending.value, 0).value = CutAndConverted(pending);
        }
        if (indexed)
            nameIndex.emplace(list.back().name, list.size() - 1);
    }
    pendingAttributes.clear();
}

// The '>' at the cursor closes the start tag; after "/" the element is
// complete.
void XmlTextParser::EndStartTag() {
    StoreAttributes(*current);
    if (p[-1] == '/') {
        Finish(p + 1);
        return;
    }
    level->state = State::Content;
    ++p;
}

bool XmlTextParser::TakeStartTag(int uncounted) {
    const char* name = p + 1;
    const unsigned char folded = static_cast<unsigned char>(*name) | 0x20;
    if (folded < 'a' || folded > 'z')
        return false;
    const char* end = RunEnd(name + 1, kNameStop);
    if (*end != ' ' && (*end != '>' || end[-1] == '/'))
        return false;
    SetName(current->tag, name, end);
    position += static_cast<int>(end - p) + uncounted;
    if (*end == '>') {
        p = end;
        EndStartTag();
    } else {
        level->state = level->readAttributes ? State::AttributeSeek : State::SkipAttributes;
        p = end + 1;
    }
    return true;
}

// An element's tag; the elements of the waiting stack come with an empty
// one, which takes the name more cheaply by appending.
void XmlTextParser::SetName(std::string& name, const char* begin, const char* end) {
    if (name.empty())
        name.append(begin, static_cast<std::size_t>(end - begin));
    else
        name.assign(begin, static_cast<std::size_t>(end - begin));
}

// A child begins at the '<' under the cursor; its level reads that '<'
// again (and counts it again).
void XmlTextParser::StartChild() {
    if (levels.size() >= kMaxNesting)
        Fail({"Elements nested too deeply"});
    if (headerOnly) {
        levels.emplace_back(kNone, std::make_unique<XmlObject>(), p, false);
        current = levels.back().scratch.get();
    } else {
        const int depth = current->depth + 1;
        if (waitingCount < waiting.size()) {
            XmlObject& element = waiting[waitingCount];
            element.tag.clear();
            element.content.clear();
            element.parent = nullptr;
            element.depth = depth;
        } else {
            waiting.emplace_back(XmlObject::ChildOf{}, depth);
        }
        levels.emplace_back(waitingCount, nullptr, p, true);
        current = &waiting[waitingCount++];
    }
    level = &levels.back();
}

void XmlTextParser::Adopt(XmlObject& element, std::size_t from) {
    if (from >= waitingCount)
        return;
    XmlObject::ObjectList& children = element.children;
    if (children.empty())
        children.reserve(waitingCount - from);
    for (std::size_t i = from; i < waitingCount; ++i)
        children.emplace_back(std::move(waiting[i])).parent = &element;
    waitingCount = from;
}

void XmlTextParser::Finish(const char* next) {
    p = next;
    if (levels.size() == 1) {
        result = next;
        return;
    }
    if (level->InPlace()) {
        XmlObject& element = waiting[level->index];
        Adopt(element, level->index + 1);
        element.declaration.clear();
        // The top-level element takes each child as it completes: its
        // vector grows while the text is read, not all at once at its end.
        if (levels.size() == 2)
            Adopt(*top, level->index);
    }
    levels.pop_back();
    level = &levels.back();
    current = &ElementOf(*level);
}

// "<?xml ...?>" is read as the empty element "<xml .../>" by a parse of its
// own; its attributes become the element's declaration.
void XmlTextParser::ReadDeclaration(const char* begin, const char* end) {
    std::string text = "<";
    text.append(begin, static_cast<std::size_t>(end - begin));
    text += "/>";
    XmlObject declaration;
    XmlTextParser(false, false).Run(declaration, text.c_str(), nullptr);
    current->declaration.assign(declaration.attributes.begin(), declaration.attributes.end());
}

void XmlTextParser::Fail(std::initializer_list<std::string_view> parts) {
    // The element as stored so far: what its start tag gave and its
    // completed children.
    StoreAttributes(*current);
    if (level->InPlace())
        Adopt(*current, level->index + 1);
    dbgprintf("XML:'%s'\n", level->start);
    dbgprinttrace();
    std::ostringstream text;
    text << "XML Parsing Error (line " << line << ", position " << position << ") ";
    for (std::string_view part : parts)
        text << part;
    if (level->InPlace()) {
        // A nested element is reported as the fresh default element that
        // the parse of a child starts from.
        XmlObject root(*current);
        if (!level->declared)
            root.declaration = XmlObject().declaration;
        text << root;
    } else {
        text << *current;
    }
    throw std::runtime_error(text.str());
}

// The top-level element keeps the children it had completed (it took
// each as it completed); elements still being read are dropped.
void XmlTextParser::KeepCompleted() {
    waiting.clear();
    waitingCount = 0;
    levels.clear();
}

const char* XmlObject::Parse(const char* text, const XmlObject* parentElement, bool anyAttributeName, bool headerOnly) {
    if (!text || !*text)
        return text;
    return XmlTextParser(anyAttributeName, headerOnly).Run(*this, text, parentElement);
}

XmlObject::XmlObject(const std::string& text) {
    Parse(text.c_str(), nullptr, false, false);
    ClaimChildren();
}
