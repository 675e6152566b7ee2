// Reading one help contents or index file (HTML lists of sitemap objects)
// into its help set: the header before the first list, the tags of the
// lists read by the state machine of each kind, the footer after the
// outermost list, and the links made absolute.
#include "webserver/services/help/HelpSets.h"

#include "webserver/core/AgentConfiguration.h"
#include "webserver/core/ServerSecrets.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSPathRoot.h"
#include "webserver/core/SharedFileOpen.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr int OpenWaitSeconds = 3;
constexpr size_t HelpPathLimit = 259;

// Other stands for every tag outside the table; Read passes over it without a change of state.
enum class Tag { List, EndList, Item, Object, Name, Local, EndObject, Other };

struct TagRow {
    const char* Pattern;  // compared over its length, case ignored
    Tag Kind;
};

// The patterns are compared as prefixes. Those ending in ">" match only a bare tag, so a "<ul>"
// with attributes is Other and opens no level. The two parameter patterns end in a blank, and
// ParameterValue reads on from there.
const TagRow tagRows[] = {
    {"<ul>", Tag::List},
    {"</ul>", Tag::EndList},
    {"<li>", Tag::Item},
    {"<object type=\"text/sitemap\">", Tag::Object},
    {"<param name=\"Name\" ", Tag::Name},
    {"<param name=\"Local\" ", Tag::Local},
    {"</object>", Tag::EndObject},
};

Tag TagOf(std::string_view tag, size_t* patternLength) {
    for (const TagRow& row : tagRows) {
        size_t length = std::strlen(row.Pattern);
        // The size is tested first so that the compare stays inside the tag. `patternLength` is
        // set only on a match.
        if (tag.size() >= length && strncasecmp(tag.data(), row.Pattern, length) == 0) {
            *patternLength = length;
            return row.Kind;
        }
    }
    return Tag::Other;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// After a parameter's pattern: blanks, "value=", blanks, then the value up
// to the tag's ">".
bool ParameterValue(std::string_view tag, size_t patternLength, std::string_view* value) {
    size_t at = patternLength;
    // The pattern ends in a blank and the tag in ">", so `end` is never below `at` and the
    // unsigned difference below cannot wrap.
    size_t end = tag.size() - 1;  // the '>'
    while (at < end && Blank(tag[at]))
        ++at;
    if (end - at < 6 || strncasecmp(tag.data() + at, "value=", 6) != 0)
        return false;
    at += 6;
    while (at < end && Blank(tag[at]))
        ++at;
    *value = tag.substr(at, end - at);
    return true;
}

using NameStack = std::vector<const char*, HelpRunAllocator<const char*>>;

// Lives for one file, while the tree, header and footer it fills belong to the set and grow from
// file to file. Level, name stack and state therefore start afresh with each file, and its first
// list adds to the same root.
class SitemapReader {
public:
    SitemapReader(HelpSet& set, HelpInsertion& insertion, const char* source)
        : set(set), insertion(insertion), source(source) {}

    // 0 or the failure's code.
    int Read(const char* text) {
        bool index = set.Kind == HelpKind::Index;
        if (!set.Tree)
            set.Tree = NewRoot();
        const char* list = strcasestr(text, "<ul>");
        // The server's own file replaces a header that is already there; any other file supplies
        // one only when none is set. The footer follows the same rule.
        if (set.Own || !set.Header) {
            if (list)
                set.Header = HelpRunText(text, static_cast<size_t>(list - text));
        }
        // A file without a list is passed over when the set has a header already. Otherwise the
        // tree is dropped too, which GroupEqualNames and HelpOutputText treat as a set without
        // entries.
        if (!list) {
            if (set.Header)
                return 0;
            set.Tree = nullptr;
            return ReportHelpFailure(index ? HelpFailure::IndexNoList : HelpFailure::ContentsNoList);
        }
        // Starts at the list tag itself, so the first round opens level 1. Running out of tags
        // before the outermost list closes is a data failure; entries inserted up to then stay in
        // the tree.
        const char* at = list;
        for (;;) {
            const char* open = std::strchr(at, '<');
            if (!open)
                return ReportHelpFailure(index ? HelpFailure::IndexData : HelpFailure::ContentsData);
            const char* close = std::strchr(open, '>');
            if (!close)
                return ReportHelpFailure(index ? HelpFailure::IndexData : HelpFailure::ContentsData);
            at = close + 1;
            std::string_view tag(open, static_cast<size_t>(at - open));
            size_t patternLength = 0;
            Tag kind = TagOf(tag, &patternLength);
            if (kind == Tag::List) {
                ++level;
                // The name seen last becomes the parent of the new list. At the first list that is
                // the empty text, so inside a list under "Setup" the stack holds the empty name
                // and "Setup", and the level is 2.
                stack.push_back(current);
                ++stackVersion;
                state = 1;
                continue;
            }
            if (kind == Tag::EndList) {
                --level;
                if (!stack.empty())
                    stack.pop_back();
                // Every push and pop changes the version; without that SetAncestry would hand out
                // ancestors of another list.
                ++stackVersion;
                state = 0;
                if (level <= 0)
                    break;
                continue;
            }
            if (kind == Tag::Other)
                continue;
            int status = index ? IndexTag(kind, tag, patternLength) : ContentsTag(kind, tag, patternLength);
            if (status)
                return status;
        }
        if (set.Own || !set.Footer) {
            const char* footer = at;
            // One line end is dropped because HelpOutputText writes its own after the last
            // "</ul>".
            if (footer[0] == '\r' && footer[1] == '\n')
                footer += 2;
            set.Footer = HelpRunText(footer, std::strlen(footer));
        }
        return 0;
    }

private:
    // The root's empty name is also the parent name of the entries at level 1. Its Level stays 0
    // from the zeroed block.
    HelpEntry* NewRoot() {
        HelpEntry* root = HelpRunNew<HelpEntry>();
        const char** ancestors = static_cast<const char**>(HelpRunAllocate(sizeof(const char*)));
        ancestors[0] = HelpRunText("", 0);
        root->Name = ancestors[0];
        root->Ancestors = ancestors;
        return root;
    }

    // The level and ancestry are those of the list open right now, so the entry has to be made
    // while its object tag is being read.
    HelpEntry* NewEntry(int kind) {
        HelpEntry* entry = HelpRunNew<HelpEntry>();
        entry->Kind = kind;
        entry->Own = set.Own;
        entry->Level = level;
        entry->Source = source;
        SetAncestry(entry);
        return entry;
    }

    // The top of the name stack as parent name, a copy of the stack as
    // ancestor names (shared while the stack stays as it is).
    void SetAncestry(HelpEntry* entry) {
        entry->ParentName = stack.empty() ? "" : stack.back();
        // A list of a hundred entries without sublists needs one copy, not a hundred. The copy
        // lies in the run's memory, so entries can keep pointing at it after the stack has moved
        // on and the reader is gone.
        if (copyVersion != stackVersion) {
            size_t count = std::max<size_t>(stack.size(), 1);
            const char** copy = static_cast<const char**>(HelpRunAllocate(count * sizeof(const char*)));
            copy[0] = "";
            std::copy(stack.begin(), stack.end(), copy);
            ancestors = copy;
            copyVersion = stackVersion;
        }
        entry->Ancestors = ancestors;
    }

    // Remembers the name as the parent of a list that may follow. Topic names in an index are
    // copied without this, so the keyword stays the parent.
    const char* NameOf(std::string_view value) {
        const char* name = HelpRunText(value);
        current = name;
        return name;
    }

    bool Insert(HelpEntry* entry) {
        return set.Kind == HelpKind::Index ? insertion.InsertIndex(set, entry) : insertion.InsertContents(set, entry);
    }

    // Contents states: 0 start, 1 in a list, 2 after "<li>", 5 in an
    // object, 3 after its name, 4 after its link.
    int ContentsTag(Tag kind, std::string_view tag, size_t patternLength) {
        std::string_view value;
        switch (kind) {
        case Tag::Item:
            // An object still without a name may not be left by a new item. One with a name but no
            // end tag is accepted, and its entry is inserted here.
            if (state == 5)
                break;
            if (pending && !Insert(pending))
                return ReportHelpFailure(HelpFailure::ContentsInsert);
            pending = nullptr;
            state = 2;
            return 0;
        case Tag::Object:
            if (state != 2)
                break;
            pending = NewEntry(0);
            state = 5;
            return 0;
        case Tag::Name:
            if (state != 5)
                break;
            if (!ParameterValue(tag, patternLength, &value))
                return ReportHelpFailure(HelpFailure::ContentsLine);
            pending->Name = NameOf(value);
            SetAncestry(pending);
            state = 3;
            return 0;
        case Tag::Local:
            // A link counts only directly after the name, and a malformed one ends as a state
            // failure, unlike a malformed name, which has a code of its own.
            if (state != 3 || !ParameterValue(tag, patternLength, &value))
                break;
            pending->Link = HelpRunText(AbsoluteHelpLink(set, value));
            state = 4;
            return 0;
        case Tag::EndObject:
            // State 5 is allowed, so an object with neither name nor link still becomes an entry.
            if (state != 5 && state != 3 && state != 4)
                break;
            if (!Insert(pending))
                return ReportHelpFailure(HelpFailure::Memory);
            pending = nullptr;
            state = 0;
            return 0;
        default: return 0;
        }
        return ReportHelpFailure(HelpFailure::ContentsState);
    }

    // Index states: as the contents, with 6 in an object and 7 after a
    // keyword or a link. One object is a keyword, then pairs of topic name
    // and link.
    int IndexTag(Tag kind, std::string_view tag, size_t patternLength) {
        std::string_view value;
        switch (kind) {
        case Tag::Item:
            // An object that never got a name is no keyword or topic.
            if (pending && (pending->Kind == 0 || !Insert(pending)))
                return ReportHelpFailure(HelpFailure::IndexInsert);
            pending = nullptr;
            state = 2;
            return 0;
        case Tag::Object:
            if (state != 2)
                break;
            // Kind 0 marks an object that has no name yet; its first name makes it a keyword.
            pending = NewEntry(0);
            state = 6;
            return 0;
        case Tag::Name:
            if (state != 6 && state != 7)
                return ReportHelpFailure(HelpFailure::IndexData);
            if (!ParameterValue(tag, patternLength, &value))
                return ReportHelpFailure(HelpFailure::IndexLine);
            // The first name of an object is the keyword, each later one a topic. An entry is
            // inserted only when the next name or the end of the object shows it is complete. With
            // a keyword and two topics, the keyword goes in at the second name, the first topic at
            // the third name and the second topic at "</object>".
            if (state == 6) {
                pending->Kind = 2;
                pending->Name = NameOf(value);
                SetAncestry(pending);
            } else {
                if (!Insert(pending))
                    return ReportHelpFailure(HelpFailure::IndexInsert);
                const char* keyword = current;
                pending = NewEntry(1);
                pending->Name = HelpRunText(value);
                // Replaces the parent set by NewEntry, which is the name around the list: a topic
                // belongs to its keyword. The keyword has to be inserted before its topics, since
                // InsertIndex fails when the keyword is missing.
                pending->ParentName = keyword;
            }
            state = state == 6 ? 7 : 3;
            return 0;
        case Tag::Local:
            if (state != 3 || !ParameterValue(tag, patternLength, &value))
                break;
            pending->Link = HelpRunText(AbsoluteHelpLink(set, value));
            state = 7;
            return 0;
        case Tag::EndObject:
            // State 7 means a keyword alone or a finished pair; a topic name without its link is
            // refused here.
            if (state != 7)
                break;
            if (!Insert(pending))
                return ReportHelpFailure(HelpFailure::IndexInsert);
            pending = nullptr;
            state = 0;
            return 0;
        default: return 0;
        }
        return ReportHelpFailure(HelpFailure::IndexState);
    }

    HelpSet& set;
    HelpInsertion& insertion;
    const char* source;
    NameStack stack;
    unsigned stackVersion = 0;
    // Differs from the initial stackVersion, so the first entry always makes a copy.
    unsigned copyVersion = ~0u;
    const char* const* ancestors = nullptr;
    // The last entry name read in contents, the last keyword in an index.
    const char* current = "";
    int level = 0;
    int state = 0;
    // The entry being filled and not yet in the tree; null between objects.
    HelpEntry* pending = nullptr;
};

int ProcessSitemapFile(const char* helpPath, HelpSet& set, HelpInsertion& insertion, HelpFailure openFailure) {
    std::string path = std::string(set.BaseDirectory ? set.BaseDirectory : "") + "\\" + (helpPath ? helpPath : "");
    char* text = ReadHelpFile(path, set.BaseDirectory);
    if (!text)
        return ReportHelpFailure(openFailure, path.c_str());
    // The source name is copied into the run's memory because the entries point at it after `path`
    // is gone. ReadHelpFile has already turned its backslashes into slashes, so reports and
    // entries show the same form.
    SitemapReader reader(set, insertion, HelpRunText(path));
    return reader.Read(text);
}

}  // namespace

char* ReadHelpFile(std::string& path, const char* root) {
    // Comes before the checks so that they judge the very text that is opened; the root gets the
    // same slashes, or the two would not compare.
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string rootText = root ? root : "";
    std::replace(rootText.begin(), rootText.end(), '\\', '/');
    // A longer path would be cut to another file's name.
    if (path.size() > HelpPathLimit || !OSPathWithinRoot(path, rootText) || IsServerKeyFile(nullptr, path.c_str()))
        return nullptr;
    int fd = TzkWexoOpenSharedFileWithWait(&path[0], O_RDONLY, OSLockRead, 0, OpenWaitSeconds);
    if (fd < 0)
        return nullptr;
    std::string whole;
    ReadAll(fd, &whole);
    OSClose(fd);
    // A NUL in the text ends it, as for every text file of the server.
    return HelpRunText(whole.c_str(), std::strlen(whole.c_str()));
}

std::string AbsoluteHelpLink(const HelpSet& set, std::string_view value) {
    // Each end is tested by itself, so a value with one quote or none works too. With the prefix
    // "mail" and the subdirectory "docs", "a.htm" becomes mail/docs/a.htm, or /docs/a.htm for an
    // own file.
    if (!value.empty() && value.front() == '"')
        value.remove_prefix(1);
    if (!value.empty() && value.back() == '"')
        value.remove_suffix(1);
    std::string link;
    if (!set.Own && set.UrlPrefix)
        link = set.UrlPrefix;
    link += '/';
    if (set.Subdirectory && set.Subdirectory[0]) {
        link += set.Subdirectory;
        link += '/';
    }
    link.append(value.data(), value.size());
    return link;
}

int ProcessContentsFile(const IniFileRecord& file, HelpSet& set, HelpInsertion& insertion) {
    return ProcessSitemapFile(file.HelpContents, set, insertion, HelpFailure::ContentsOpen);
}

int ProcessIndexFile(const IniFileRecord& file, HelpSet& set, HelpInsertion& insertion) {
    return ProcessSitemapFile(file.HelpIndex, set, insertion, HelpFailure::IndexOpen);
}
