// The merged contents and index as text: equal names grouped into books
// (contents), then the header, the nested lists of sitemap objects indented
// two blanks per level, and the footer.
#include "webserver/services/help/HelpSets.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// A negative count has to be stopped here: the cast would turn it into a huge size. Zero or less
// adds nothing.
void Indent(std::string& text, int steps) {
    if (steps > 0)
        text.append(static_cast<size_t>(steps) * 2, ' ');
}

// The name goes in without added quotes, because entry names keep the quotes of their file;
// LinkLine adds them, because links are stored without.
void NameLine(std::string& text, int steps, const char* name) {
    Indent(text, steps);
    text += "<param name=\"Name\" value=";
    text += name;
    text += ">\r\n";
}

void LinkLine(std::string& text, int steps, const char* link) {
    Indent(text, steps);
    text += "<param name=\"Local\" value=\"";
    text += link;
    text += "\">\r\n";
}

// The entry and everything below it one level deeper.
void Deepen(HelpEntry* top) {
    // A work list instead of recursion, so deep trees cost heap and not call stack. The siblings
    // of `top` are not followed; the caller passes each of them itself.
    std::vector<HelpEntry*> work{top};
    while (!work.empty()) {
        HelpEntry* entry = work.back();
        work.pop_back();
        ++entry->Level;
        for (HelpEntry* child = entry->FirstChild; child; child = child->Next)
            work.push_back(child);
    }
}

}  // namespace

void GroupEqualNames(HelpSet& set) {
    if (!set.Tree)
        return;
    // Each list once, with the entry that holds it.
    std::vector<HelpEntry*> owners{set.Tree};
    while (!owners.empty()) {
        HelpEntry* owner = owners.back();
        owners.pop_back();
        HelpEntry* entry = owner->FirstChild;
        while (entry) {
            HelpEntry* last = entry;
            // Only neighbours count, so A, A, B, A becomes a book A with two members, then B, then
            // a single A.
            while (last->Next && HelpTextEqual(last->Next->Name, entry->Name))
                last = last->Next;
            if (last == entry) {
                owners.push_back(entry);
                entry = entry->Next;
                continue;
            }
            // The book starts zeroed and gets no Link, so it is written with a name only, while
            // the members keep their own links.
            HelpEntry* book = HelpRunNew<HelpEntry>();
            book->Kind = entry->Kind;
            book->Own = entry->Own;
            book->Level = entry->Level;
            book->Name = entry->Name;
            book->ParentName = entry->ParentName;
            book->Ancestors = entry->Ancestors;
            book->Source = entry->Source;
            book->Previous = entry->Previous;
            book->Next = last->Next;
            if (book->Next)
                book->Next->Previous = book;
            // Only the first entry of a list carries Parent, so the book takes it over just when
            // the run opened the list.
            if (entry->Previous) {
                entry->Previous->Next = book;
            } else {
                owner->FirstChild = book;
                book->Parent = owner;
            }
            book->FirstChild = entry;
            entry->Previous = nullptr;
            entry->Parent = book;
            last->Next = nullptr;
            // The run was cut off at `last` above, so this visits its members alone. With a run at
            // level 1, the book stays at 1, the members go to 2 and their children to 3.
            for (HelpEntry* member = entry; member; member = member->Next) {
                Deepen(member);
                // The members are queued, not the book: its list holds nothing but equal names and
                // would be grouped again without end.
                owners.push_back(member);
            }
            entry = book->Next;
        }
    }
}

int HelpOutputText(const HelpSet& set, std::string& text) {
    bool index = set.Kind == HelpKind::Index;
    // In an index FirstChild holds the topics of a keyword, so the nested list hangs on
    // FirstSubKeyword instead.
    auto subList = [index](const HelpEntry* entry) { return index ? entry->FirstSubKeyword : entry->FirstChild; };
    const HelpEntry* first = set.Tree ? subList(set.Tree) : nullptr;
    if (!first)
        return ReportHelpFailure(HelpFailure::EmptyList);
    text += set.Header ? set.Header : "";
    // Lists still open: the next entry to write and the level of the entry
    // whose list it is (none for the outermost).
    struct Open {
        const HelpEntry* next;
        int ownerLevel;
        bool outermost;
    };
    std::vector<Open> open{{first, 0, true}};
    // A list tag stands one step left of its entries: for entries at level 1 the tag gets no
    // blanks, the object two and its parameters four.
    Indent(text, first->Level - 1);
    text += "<ul>\r\n";
    while (!open.empty()) {
        const HelpEntry* entry = open.back().next;
        if (!entry) {
            // The end tag of the outermost list is left to the line after the loop.
            if (!open.back().outermost) {
                Indent(text, open.back().ownerLevel);
                text += "</ul>\r\n";
            }
            open.pop_back();
            continue;
        }
        // The step to the sibling comes before the push below, which puts the nested list on top;
        // once that list is done, writing resumes at this sibling.
        open.back().next = entry->Next;
        int level = entry->Level;
        Indent(text, level);
        text += "<li><object type=\"text/sitemap\">\r\n";
        if (entry->Name)
            NameLine(text, level + 1, entry->Name);
        if (index) {
            // The topics of a keyword are written as name and link pairs inside the keyword's own
            // object, the form IndexTag reads.
            for (const HelpEntry* topic = entry->FirstChild; topic; topic = topic->Next) {
                if (topic->Name)
                    NameLine(text, level + 1, topic->Name);
                if (topic->Link)
                    LinkLine(text, level + 1, topic->Link);
            }
        } else if (entry->Link) {
            LinkLine(text, level + 1, entry->Link);
        }
        Indent(text, level);
        text += "</object>\r\n";
        if (const HelpEntry* sub = subList(entry)) {
            Indent(text, sub->Level - 1);
            text += "<ul>\r\n";
            open.push_back({sub, level, false});
        }
    }
    text += "</ul>\r\n";
    text += set.Footer ? set.Footer : "";
    return 0;
}
