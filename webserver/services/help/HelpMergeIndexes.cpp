// The run's placement of help entries: the list walks of the merged
// contents, index and search tables, answered from indexes kept per list
// (first entry of each name per run of own and foreign entries, sorted maps
// of keywords, topics and stop words) so that a run stays near-linear in
// its entries. A list whose shape the indexes do not describe (entries of
// another depth, foreign entries ahead of own ones) is walked entry by
// entry from then on; the answers are the same either way.
#include "webserver/services/help/HelpSets.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <map>
#include <string_view>
#include <strings.h>
#include <unordered_map>
#include <vector>

namespace {

// A null text and an empty one become the same key. The view only borrows the characters, so a
// text used as a key must stay in place and unchanged as long as the map that holds it.
std::string_view View(const char* text) { return std::string_view(text ? text : ""); }

// Folds case before hashing, since names that FoldedEqual calls equal must have equal hashes:
// "Setup" and "SETUP" have to meet in one bucket.
struct FoldedHash {
    size_t operator()(std::string_view text) const {
        size_t hash = 1469598103934665603ull;
        for (char c : text)
            hash = (hash ^ static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)))) * 1099511628211ull;
        return hash;
    }
};
// The sizes are compared first because a view need not end in a zero byte; strncasecmp then stays
// within both.
struct FoldedEqual {
    bool operator()(std::string_view a, std::string_view b) const {
        return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
    }
};
// The maps sort by the very comparison that orders the linked lists, so an entry's neighbours in
// the map are its neighbours in the list. Names that compare as 0 count as one key.
struct SortLess {
    bool operator()(std::string_view a, std::string_view b) const { return HelpSortCompare(a, b) < 0; }
};
struct StopWordLess {
    bool operator()(std::string_view a, std::string_view b) const { return StopWordCompare(a, b) < 0; }
};

template <typename K, typename V>
using NameMap = std::unordered_map<K, V, FoldedHash, FoldedEqual, HelpRunAllocator<std::pair<const K, V>>>;
template <typename V>
using SortedMap = std::map<std::string_view, V, SortLess, HelpRunAllocator<std::pair<const std::string_view, V>>>;
// Topics need a multimap: several topics under one keyword may have the same name, and each is
// kept.
template <typename V>
using SortedMultimap =
    std::multimap<std::string_view, V, SortLess, HelpRunAllocator<std::pair<const std::string_view, V>>>;

// ---- contents ----

struct ContentsList {
    HelpEntry* Owner;         // the entry whose list this is
    ContentsList* Container;  // the list that holds the owner; none for the root's
    int Level;                // the owner's level + 1
    // Never goes back to false. From then on Link no longer updates RunHead and FirstByName, so
    // nothing may read them while this is set.
    bool Slow = false;
    bool LevelIrregular = false;
    // How many lists directly below this one are LevelIrregular. Above zero, Merge walks for
    // entries that belong deeper, as a lookup by ancestor name could miss them.
    int IrregularChildLists = 0;
    // Indexed by the entry's Own flag, 0 for foreign and 1 for own, as is FirstByName.
    HelpEntry* RunHead[2] = {};  // the first foreign and the first own entry
    // Kept up to date in a slow list too, since InsertContents appends by it.
    HelpEntry* Last = nullptr;
    NameMap<std::string_view, HelpEntry*> FirstByName[2];  // per run
};

// What a contents entry's Placement points to: the list it stands in (null for the root) and the
// list of its children, null until ChildrenOf makes one.
struct ContentsPlace {
    ContentsList* In;
    ContentsList* Children;
};

// ---- index ----

struct IndexPlace {
    SortedMap<HelpEntry*>* SubKeywords;
    SortedMultimap<HelpEntry*>* Topics;
};

// ---- search ----

struct SearchPlace {
    SortedMap<SearchKeyword*> Keywords;
    std::map<std::string_view, SearchStopWord*, StopWordLess,
             HelpRunAllocator<std::pair<const std::string_view, SearchStopWord*>>>
        StopWordEntries;
};

using Numbers = std::vector<int, HelpRunAllocator<int>>;

// Each list's index hangs on the Placement pointer of its owner, so it is found without a search.
// That pointer is untyped: it holds a ContentsPlace for contents entries and an IndexPlace for
// index entries, and an entry must never pass through both sets of methods.
class IndexedHelpInsertion : public HelpInsertion {
public:
    // Picks the entry at which the search starts, the first one with the same Own flag, and leaves
    // the rest to Merge. False means that no place was found and the entry is not linked.
    bool InsertContents(HelpSet& set, HelpEntry* entry) override {
        HelpEntry* root = set.Tree;
        ContentsList* list = ChildrenOf(root);
        if (!root->FirstChild) {
            Link(list, entry, nullptr, nullptr);
            return true;
        }
        // Own entries stand ahead of foreign ones, so the first own entry goes to the front of a
        // list that has only foreign ones so far.
        if (!root->FirstChild->Own && entry->Own) {
            Link(list, entry, nullptr, root->FirstChild);
            return true;
        }
        HelpEntry* start = nullptr;
        if (list->Slow) {
            for (start = root->FirstChild; start && start->Own != entry->Own; start = start->Next) {
            }
        } else {
            start = list->RunHead[entry->Own];
        }
        // Reached by the first foreign entry of a list that holds only own ones: it opens the
        // foreign run at the end.
        if (!start) {
            Link(list, entry, list->Last, nullptr);
            return true;
        }
        return Merge(list, start, entry);
    }

    // Kind 2 is a keyword; any other entry is a topic, hung below the keyword named by its
    // ParentName. The path to it is looked up name by name, so keywords must arrive before what
    // stands below them, otherwise the result is false.
    bool InsertIndex(HelpSet& set, HelpEntry* entry) override {
        HelpEntry* owner = set.Tree;
        if (!owner->FirstSubKeyword) {
            if (entry->Kind != 2)
                return false;
            SubKeywordsOf(owner)->emplace(View(entry->Name), entry);
            owner->FirstSubKeyword = entry;
            entry->Parent = owner;
            return true;
        }
        // Goes down one keyword per level from the root: an entry of level 3 looks up
        // Ancestors[1], then Ancestors[2] among the subkeywords of the first.
        for (int k = 1; k < entry->Level; ++k) {
            SortedMap<HelpEntry*>* keywords = SubKeywordsOf(owner);
            auto found = keywords->find(View(entry->Ancestors[k]));
            if (found == keywords->end())
                return false;
            HelpEntry* keyword = found->second;
            if (!keyword->FirstSubKeyword) {
                // A keyword without subkeywords can only take the entry as its first one, and only
                // on the last step: for level 3 that is k = 2. A topic would need a parent among
                // those missing subkeywords.
                if (k != entry->Level - 1 || entry->Kind != 2)
                    return false;
                SubKeywordsOf(keyword)->emplace(View(entry->Name), entry);
                keyword->FirstSubKeyword = entry;
                entry->Parent = keyword;
                return true;
            }
            owner = keyword;
        }
        SortedMap<HelpEntry*>* keywords = SubKeywordsOf(owner);
        if (entry->Kind == 2) {
            auto placed = keywords->emplace(View(entry->Name), entry);
            if (!placed.second)
                return true;  // one keyword: the topics that follow join the one there
            LinkSorted(entry, placed.first, *keywords, &owner->FirstSubKeyword, owner);
            return true;
        }
        auto found = keywords->find(View(entry->ParentName));
        if (found == keywords->end())
            return false;
        HelpEntry* keyword = found->second;
        SortedMultimap<HelpEntry*>* topics = TopicsOf(keyword);
        auto placed = topics->emplace(View(entry->Name), entry);  // after its equals
        LinkSorted(entry, placed, *topics, &keyword->FirstChild, keyword);
        return true;
    }

    SearchKeyword* InsertKeyword(SearchTables& tables, const char* text, bool* added) override {
        SearchPlace* place = PlaceOf(tables);
        auto found = place->Keywords.find(View(text));
        if (found != place->Keywords.end()) {
            *added = false;
            return found->second;
        }
        // Made only after the lookup failed. A repeated keyword returns the existing one, which
        // keeps the spelling it first came with.
        SearchKeyword* keyword = HelpRunNew<SearchKeyword>();
        keyword->Text = text;
        auto placed = place->Keywords.emplace(View(text), keyword).first;
        auto after = std::next(placed);
        SearchKeyword* next = after == place->Keywords.end() ? nullptr : after->second;
        SearchKeyword* previous = placed == place->Keywords.begin() ? nullptr : std::prev(placed)->second;
        LinkBetween(keyword, previous, next, &tables.FirstKeyword);
        *added = true;
        return keyword;
    }

    // Numbers are only collected here, in the order they come and with duplicates. They reach the
    // keyword's Numbers array in Finish.
    void AddTopicNumber(SearchTables&, SearchKeyword* keyword, int number) override {
        if (!keyword->Placement) {
            numbers.emplace_back();
            keyword->Placement = &numbers.back();
        }
        static_cast<Numbers*>(keyword->Placement)->push_back(number);
    }

    bool InsertStopWord(SearchTables& tables, const char* text) override {
        SearchPlace* place = PlaceOf(tables);
        SearchStopWord* word = HelpRunNew<SearchStopWord>();
        word->Text = text;
        // emplace leaves an existing word alone. For a duplicate the new SearchStopWord stays
        // unlinked and false is returned, so the caller can tell it was not added.
        auto placed = place->StopWordEntries.emplace(View(text), word);
        if (!placed.second)
            return false;
        auto after = std::next(placed.first);
        SearchStopWord* next = after == place->StopWordEntries.end() ? nullptr : after->second;
        SearchStopWord* previous = placed.first == place->StopWordEntries.begin() ? nullptr
                                                                                  : std::prev(placed.first)->second;
        LinkBetween(word, previous, next, &tables.FirstStopWord);
        return true;
    }

    // Has to run after the last AddTopicNumber and before the search output is written, as Run
    // does, because Numbers and NumberCount are filled only here.
    void Finish(HelpSet& set) override {
        if (set.Kind != HelpKind::Search || !set.Search)
            return;
        for (SearchKeyword* keyword = set.Search->FirstKeyword; keyword; keyword = keyword->Next) {
            Numbers* held = static_cast<Numbers*>(keyword->Placement);
            if (!held || held->empty())
                continue;
            // Highest number first: 3, 7, 5 become 7, 5, 3 with a NumberCount of 3.
            std::sort(held->begin(), held->end(), std::greater<int>());
            keyword->Numbers = static_cast<int*>(HelpRunAllocate(held->size() * sizeof(int)));
            std::copy(held->begin(), held->end(), keyword->Numbers);
            keyword->NumberCount = static_cast<int>(held->size());
        }
    }

private:
    // ---- contents ----

    ContentsPlace* PlaceOf(HelpEntry* entry) {
        if (!entry->Placement)
            entry->Placement = HelpRunNew<ContentsPlace>();
        return static_cast<ContentsPlace*>(entry->Placement);
    }

    ContentsList* ChildrenOf(HelpEntry* owner) {
        ContentsPlace* place = PlaceOf(owner);
        if (!place->Children) {
            lists.emplace_back();
            ContentsList* list = &lists.back();
            list->Owner = owner;
            // Copied once, when the list is made, so the owner must already be linked into its own
            // list, or be the root.
            list->Container = place->In;
            list->Level = owner->Level + 1;
            place->Children = list;
        }
        return place->Children;
    }

    // Puts the entry between the two (either may be none) and keeps the
    // list's indexes.
    void Link(ContentsList* list, HelpEntry* entry, HelpEntry* previous, HelpEntry* next) {
        HelpEntry* owner = list->Owner;
        // Only the first child of a list carries Parent. The old first child has to lose it before
        // LinkBetween changes FirstChild, after which it could no longer be reached from here.
        if (!previous && owner->FirstChild)
            owner->FirstChild->Parent = nullptr;
        LinkBetween(entry, previous, next, &owner->FirstChild);
        entry->Parent = previous ? nullptr : owner;
        if (!next)
            list->Last = entry;
        PlaceOf(entry)->In = list;
        // In the list of a level 0 root, an entry of level 2 does not fit the list's level 1. The
        // flag makes sure that the containing list counts this one only once, however many such
        // entries follow.
        if (entry->Level != list->Level && !list->LevelIrregular) {
            list->LevelIrregular = true;
            list->Slow = true;
            if (list->Container)
                ++list->Container->IrregularChildLists;
        }
        if (list->Slow)
            return;
        // RunHead can describe only one own run followed by one foreign run. An own entry behind a
        // foreign one, or a foreign one ahead of an own one, ends that, and the list is walked
        // from now on.
        if ((previous && !previous->Own && entry->Own) || (next && next->Own && !entry->Own)) {
            list->Slow = true;
            return;
        }
        if (entry->Own && !previous)
            list->RunHead[1] = entry;
        if (!entry->Own && (!previous || previous->Own))
            list->RunHead[0] = entry;
        // emplace keeps the entry already there, which stays right because entries of an equal
        // name are linked behind it. BecomeFirstChild, which puts entries in front, marks the list
        // slow instead.
        list->FirstByName[entry->Own].emplace(View(entry->Name), entry);
    }

    void BecomeFirstChild(HelpEntry* owner, HelpEntry* entry) {
        ContentsList* list = ChildrenOf(owner);
        bool wasEmpty = !owner->FirstChild;
        Link(list, entry, nullptr, owner->FirstChild);
        if (!wasEmpty)
            list->Slow = true;
    }

    // True means the entry is dealt with and must not be linked: it has no link, has the same
    // link, or has given its link and source to an entry that had none. False leaves it to the
    // caller to look further.
    static bool Drop(HelpEntry* at, HelpEntry* entry) {
        // Equal name: one entry, unless both have links that differ.
        if (!entry->Link || HelpTextEqual(at->Link, entry->Link))
            return true;
        if (!at->Link) {
            at->Link = entry->Link;
            at->Source = entry->Source;
            return true;
        }
        return false;
    }

    // Places the entry in the list from `start` on; false when it found no
    // place there.
    bool Merge(ContentsList* list, HelpEntry* start, HelpEntry* entry) {
        if (!start || !AncestorsEqual(start, entry, start->Level))
            return false;
        // An entry of the list's own level does not care about irregular child lists, as its place
        // is found without going down.
        if (list->Slow || (entry->Level > list->Level && list->IrregularChildLists > 0))
            return Walk(list, start, entry);
        if (entry->Level == list->Level)
            return MergeSameLevel(list, start, entry);
        return MergeDeeper(list, start, entry);
    }

    bool MergeSameLevel(ContentsList* list, HelpEntry* start, HelpEntry* entry) {
        bool own = entry->Own;
        // Happens in child lists, where the start is simply the first child. The entry goes ahead
        // of it; if that puts a foreign entry before an own one, Link turns the list slow.
        if (start->Own != own) {
            Link(list, entry, start->Previous, start);
            return true;
        }
        auto found = list->FirstByName[own].find(View(entry->Name));
        if (found == list->FirstByName[own].end()) {
            // A new name goes to the end of its run. With own A, B and foreign X, an own C is
            // linked between B and X, while a foreign Y goes behind X.
            HelpEntry* boundary = own ? list->RunHead[0] : nullptr;
            Link(list, entry, boundary ? boundary->Previous : list->Last, boundary);
            return true;
        }
        // Equal names stand side by side. With "Setup" present for links a and b, a third "Setup"
        // for b is dropped at the second entry, and one for c is linked behind it.
        for (HelpEntry* at = found->second;;) {
            if (Drop(at, entry))
                return true;
            HelpEntry* next = at->Next;
            if (next && HelpTextEqual(next->Name, entry->Name) && next->Own == own) {
                at = next;
                continue;
            }
            Link(list, entry, at, next);
            return true;
        }
    }

    bool MergeDeeper(ContentsList* list, HelpEntry* start, HelpEntry* entry) {
        std::string_view ancestor = View(entry->Ancestors[list->Level]);
        std::string_view parent = View(entry->ParentName);
        // A walk from an own entry would pass through the foreign run too, while one that starts
        // at a foreign entry sees only that run. The lookups must cover the same entries, own run
        // first.
        bool bothRuns = start->Own;
        if (!FoldedEqual()(ancestor, parent)) {
            // An entry named as the parent would take it as first child
            // wherever it stands: the plain walk knows where that is.
            if (list->FirstByName[0].count(parent) || (bothRuns && list->FirstByName[1].count(parent)))
                return Walk(list, start, entry);
        }
        for (int run = bothRuns ? 1 : 0; run >= 0; --run) {
            auto found = list->FirstByName[run].find(ancestor);
            if (found == list->FirstByName[run].end())
                continue;
            for (HelpEntry* at = found->second;
                 at && at->Own == (run == 1) && HelpTextEqual(at->Name, entry->Ancestors[list->Level]); at = at->Next) {
                // The children are tried before the entry itself: only when they offer no place
                // does an entry with the parent's name take the new one as its first child.
                if (at->FirstChild && Merge(ChildrenOf(at), at->FirstChild, entry))
                    return true;
                if (HelpTextEqual(at->Name, entry->ParentName)) {
                    BecomeFirstChild(at, entry);
                    return true;
                }
            }
        }
        return false;
    }

    // The list walked entry by entry, as the file formats describe it.
    bool Walk(ContentsList* list, HelpEntry* at, HelpEntry* entry) {
        HelpEntry* after = nullptr;  // the last entry of another name passed at this depth
        for (;;) {
            // The end of the list, or of the entries that share the ancestors, was reached. The
            // entry then follows the last one of its depth that was passed; without one it has no
            // place here.
            if (!at || !AncestorsEqual(at, entry, at->Level)) {
                if (!after)
                    return false;
                Link(list, entry, after, after->Next);
                return true;
            }
            if (at->Level == entry->Level) {
                if (at->Own != entry->Own) {
                    Link(list, entry, at->Previous, at);
                    return true;
                }
                if (!HelpTextEqual(at->Name, entry->Name)) {
                    after = at;
                    at = at->Next;
                    continue;
                }
                if (Drop(at, entry))
                    return true;
                // The next entry is taken by name alone. If it belongs to the other run, the Own
                // test at the top of the loop links the new entry just ahead of it, the same place
                // MergeSameLevel gives.
                if (at->Next && HelpTextEqual(at->Next->Name, entry->Name)) {
                    at = at->Next;
                    continue;
                }
                Link(list, entry, at, at->Next);
                return true;
            }
            if (at->FirstChild && Merge(ChildrenOf(at), at->FirstChild, entry))
                return true;
            if (HelpTextEqual(at->Name, entry->ParentName)) {
                BecomeFirstChild(at, entry);
                return true;
            }
            at = at->Next;
        }
    }

    // ---- index ----

    IndexPlace* IndexPlaceOf(HelpEntry* entry) {
        if (!entry->Placement)
            entry->Placement = HelpRunNew<IndexPlace>();
        return static_cast<IndexPlace*>(entry->Placement);
    }

    SortedMap<HelpEntry*>* SubKeywordsOf(HelpEntry* keyword) {
        IndexPlace* place = IndexPlaceOf(keyword);
        if (!place->SubKeywords) {
            keywordMaps.emplace_back();
            place->SubKeywords = &keywordMaps.back();
        }
        return place->SubKeywords;
    }

    SortedMultimap<HelpEntry*>* TopicsOf(HelpEntry* keyword) {
        IndexPlace* place = IndexPlaceOf(keyword);
        if (!place->Topics) {
            topicMaps.emplace_back();
            place->Topics = &topicMaps.back();
        }
        return place->Topics;
    }

    // Links the entry between its neighbours in the map's order.
    template <typename Map>
    void LinkSorted(HelpEntry* entry, typename Map::iterator placed, Map& map, HelpEntry** first, HelpEntry* owner) {
        auto after = std::next(placed);
        HelpEntry* next = after == map.end() ? nullptr : after->second;
        HelpEntry* previous = placed == map.begin() ? nullptr : std::prev(placed)->second;
        // As in Link, the former first entry gives up Parent while it can still be reached through
        // *first.
        if (!previous && *first)
            (*first)->Parent = nullptr;
        LinkBetween(entry, previous, next, first);
        entry->Parent = previous ? nullptr : owner;
    }

    // ---- search ----

    SearchPlace* PlaceOf(SearchTables& tables) {
        if (!tables.Placement) {
            searchPlaces.emplace_back();
            tables.Placement = &searchPlaces.back();
        }
        return static_cast<SearchPlace*>(tables.Placement);
    }

    // Placement pointers lead into these containers. A deque does not move its elements when one
    // is added at the end, whereas a vector would leave those pointers dangling as it grew.
    std::deque<ContentsList, HelpRunAllocator<ContentsList>> lists;
    std::deque<SortedMap<HelpEntry*>, HelpRunAllocator<SortedMap<HelpEntry*>>> keywordMaps;
    std::deque<SortedMultimap<HelpEntry*>, HelpRunAllocator<SortedMultimap<HelpEntry*>>> topicMaps;
    std::deque<SearchPlace, HelpRunAllocator<SearchPlace>> searchPlaces;
    std::deque<Numbers, HelpRunAllocator<Numbers>> numbers;
};

}  // namespace

// The caller owns the object. AggregateHelpFiles declares its HelpRunMemory first, so this object,
// whose containers use HelpRunAllocator, is destroyed before it; keep that order.
HelpInsertion* MakeIndexedHelpInsertion() { return new IndexedHelpInsertion; }
