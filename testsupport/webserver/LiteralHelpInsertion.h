// The placement of help entries exactly as the file formats describe it:
// every insertion walks its list from the start (contents siblings by
// recursion, sorted keyword, topic and stop-word lists, topic numbers). The
// server's indexed placement must give the same outputs; tests and the
// benchmark compare the two.
#pragma once

#include "webserver/services/help/HelpSets.h"

#include <list>
#include <map>

// Links help entries and search words into their lists by plain walks, keeping no index. Contents
// entries descend the tree through Merge; index entries first find their owning keyword level by
// level, then their sorted place. Topic numbers are gathered in a map and become arrays on the
// keywords in Finish, which must therefore follow the last AddTopicNumber of a search set. A true
// result can also mean that an equal entry was already there and the new one was left unlinked.
class LiteralHelpInsertion : public HelpInsertion {
public:
    bool InsertContents(HelpSet& set, HelpEntry* entry) override {
        HelpEntry* root = set.Tree;
        if (!root->FirstChild) {
            MakeFirstChild(root, entry);
            return true;
        }
        // Own entries stand before the others, so a first entry that is not Own means there are
        // none yet.
        if (!root->FirstChild->Own && entry->Own) {
            InsertBefore(root->FirstChild, entry);
            return true;
        }
        HelpEntry* start = root->FirstChild;
        while (start && start->Own != entry->Own)
            start = start->Next;
        // Here the entry is not Own and all those present are: it opens the second group at the
        // end.
        if (!start) {
            HelpEntry* last = root->FirstChild;
            while (last->Next)
                last = last->Next;
            InsertAfter(last, entry);
            return true;
        }
        return Merge(entry, start);
    }

    bool InsertIndex(HelpSet& set, HelpEntry* entry) override {
        HelpEntry* owner = set.Tree;
        if (!owner->FirstSubKeyword) {
            // Other kinds hang from a keyword, and an empty index has none.
            if (entry->Kind != 2)
                return false;
            owner->FirstSubKeyword = entry;
            entry->Parent = owner;
            return true;
        }
        // Ancestors[0] is skipped: an entry of level 3 descends through Ancestors[1] and
        // Ancestors[2], one of level 1 stays at the top list.
        for (int k = 1; k < entry->Level; ++k) {
            HelpEntry* keyword = FindKeyword(owner->FirstSubKeyword, entry->Ancestors[k]);
            if (!keyword)
                return false;
            if (!keyword->FirstSubKeyword) {
                // An empty sub-keyword list can take a keyword at the last step; anything else
                // would need a level that is not there.
                if (k != entry->Level - 1 || entry->Kind != 2)
                    return false;
                keyword->FirstSubKeyword = entry;
                entry->Parent = keyword;
                return true;
            }
            owner = keyword;
        }
        if (entry->Kind == 2) {
            HelpEntry* last = nullptr;
            for (HelpEntry* at = owner->FirstSubKeyword; at; last = at, at = at->Next) {
                int order = HelpSortCompare(Text(entry->Name), Text(at->Name));
                if (order == 0)
                    return true;
                if (order < 0) {
                    InsertBefore(at, entry);
                    return true;
                }
            }
            // The list was found non-empty above, so last is set.
            InsertAfter(last, entry);
            return true;
        }
        HelpEntry* keyword = FindKeyword(owner->FirstSubKeyword, entry->ParentName);
        if (!keyword)
            return false;
        if (!keyword->FirstChild) {
            MakeFirstChild(keyword, entry);
            return true;
        }
        HelpEntry* last = nullptr;
        // Stops at a strictly greater name, so topics of equal name keep their order of arrival.
        for (HelpEntry* at = keyword->FirstChild; at; last = at, at = at->Next)
            if (HelpSortCompare(Text(at->Name), Text(entry->Name)) > 0) {
                InsertBefore(at, entry);
                return true;
            }
        InsertAfter(last, entry);
        return true;
    }

    SearchKeyword* InsertKeyword(SearchTables& tables, const char* text, bool* added) override {
        SearchKeyword* last = nullptr;
        SearchKeyword* at = tables.FirstKeyword;
        for (; at; last = at, at = at->Next) {
            int order = HelpSortCompare(text, at->Text);
            if (order == 0) {
                *added = false;
                return at;
            }
            if (order < 0)
                break;
        }
        SearchKeyword* keyword = HelpRunNew<SearchKeyword>();
        keyword->Text = text;
        // The new word goes between last and at; last is null at the front, at is null at the end.
        LinkBetween(keyword, last, at, &tables.FirstKeyword);
        *added = true;
        return keyword;
    }

    // Keeps the numbers in descending order with duplicates: adding 5 to 7, 5, 2 gives 7, 5, 5, 2.
    void AddTopicNumber(SearchTables&, SearchKeyword* keyword, int number) override {
        std::list<int>& held = numbers[keyword];
        auto at = held.begin();
        while (at != held.end() && *at > number)
            ++at;
        held.insert(at, number);
    }

    bool InsertStopWord(SearchTables& tables, const char* text) override {
        SearchStopWord* last = nullptr;
        SearchStopWord* at = tables.FirstStopWord;
        for (; at; last = at, at = at->Next) {
            int order = StopWordCompare(text, at->Text);
            if (order == 0)
                return false;
            if (order < 0)
                break;
        }
        SearchStopWord* word = HelpRunNew<SearchStopWord>();
        word->Text = text;
        LinkBetween(word, last, at, &tables.FirstStopWord);
        return true;
    }

    void Finish(HelpSet& set) override {
        if (set.Kind != HelpKind::Search)
            return;
        // Keywords that were given no number are not in the map and stay untouched. Map order does
        // not matter, since each keyword fills its own array.
        for (auto& held : numbers) {
            SearchKeyword* keyword = held.first;
            keyword->Numbers = static_cast<int*>(HelpRunAllocate(held.second.size() * sizeof(int)));
            int n = 0;
            for (int number : held.second)
                keyword->Numbers[n++] = number;
            keyword->NumberCount = n;
        }
        numbers.clear();
    }

private:
    static std::string_view Text(const char* text) { return text ? text : ""; }

    // Compares as many ancestors as `at` has levels; the level test first keeps the loop within
    // the entry's own levels.
    static bool AncestorsMatch(const HelpEntry* at, const HelpEntry* entry) {
        if (entry->Level < at->Level)
            return false;
        for (int i = 0; i < at->Level; ++i)
            if (!HelpTextEqual(at->Ancestors[i], entry->Ancestors[i]))
                return false;
        return true;
    }

    // Merging the entry at `at`: whether it was placed.
    bool Merge(HelpEntry* entry, HelpEntry* at) {
        // False lets the calling level try its next place, or link the entry itself.
        if (!at || !AncestorsMatch(at, entry))
            return false;
        if (at->Level == entry->Level) {
            if (at->Own != entry->Own) {
                InsertBefore(at, entry);
                return true;
            }
            if (!HelpTextEqual(at->Name, entry->Name)) {
                // Later siblings are tried first. With A, B and a new C, the walk runs off the end
                // after B, so B's call links C behind B.
                if (Merge(entry, at->Next))
                    return true;
                InsertAfter(at, entry);
                return true;
            }
            if (!entry->Link || HelpTextEqual(at->Link, entry->Link))
                return true;
            // An entry without a link takes over the new one's link and source; the new entry
            // itself stays unlinked.
            if (!at->Link) {
                at->Link = entry->Link;
                at->Source = entry->Source;
                return true;
            }
            // Equal names with different links stand side by side: the run is walked to its end,
            // and a link met on the way counts as already placed.
            if (at->Next && HelpTextEqual(at->Next->Name, entry->Name))
                return Merge(entry, at->Next);
            InsertAfter(at, entry);
            return true;
        }
        // Children come first, then this entry as the parent by name, then the next siblings.
        if (Merge(entry, at->FirstChild))
            return true;
        if (HelpTextEqual(at->Name, entry->ParentName)) {
            if (at->FirstChild)
                InsertBefore(at->FirstChild, entry);
            else
                MakeFirstChild(at, entry);
            return true;
        }
        return Merge(entry, at->Next);
    }

    // Names match when they sort as equal, a null name counting as empty.
    static HelpEntry* FindKeyword(HelpEntry* first, const char* name) {
        for (HelpEntry* at = first; at; at = at->Next)
            if (HelpSortCompare(Text(at->Name), Text(name)) == 0)
                return at;
        return nullptr;
    }

    // For an empty child list: an existing first child would be lost.
    static void MakeFirstChild(HelpEntry* owner, HelpEntry* entry) {
        owner->FirstChild = entry;
        entry->Parent = owner;
    }

    // Before an entry of a list: the list's owner (contents child list,
    // index sub-keywords or topics) learns its new first entry.
    static void InsertBefore(HelpEntry* at, HelpEntry* entry) {
        entry->Next = at;
        entry->Previous = at->Previous;
        if (at->Previous) {
            at->Previous->Next = entry;
        } else {
            // The first entry of a list holds the owner in Parent, and hands it on when it loses
            // that place. An index keyword can own two lists, so the owner's FirstChild tells
            // which one `at` heads.
            HelpEntry* owner = at->Parent;
            if (owner->FirstChild == at)
                owner->FirstChild = entry;
            else
                owner->FirstSubKeyword = entry;
            entry->Parent = owner;
            at->Parent = nullptr;
        }
        at->Previous = entry;
    }

    // The head of the list does not change, so neither the owner nor Parent is touched.
    static void InsertAfter(HelpEntry* at, HelpEntry* entry) {
        entry->Previous = at;
        entry->Next = at->Next;
        if (at->Next)
            at->Next->Previous = entry;
        at->Next = entry;
    }

    std::map<SearchKeyword*, std::list<int>> numbers;
};
