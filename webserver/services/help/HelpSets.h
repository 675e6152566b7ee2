// The records of one help aggregation run: the help sets (one per kind),
// the entries of the merged contents and index trees, the search tables,
// the run's memory, the failures with their codes and messages, and the
// seam through which the entries are placed (HelpInsertion).
//
// Every record and text of a run lives in the run's own pool root and is
// released with it at the end of the run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct AgentRecord;
struct IniFileRecord;
struct WorkingSet;

enum class HelpKind : unsigned { Contents = 1, Index = 2, Search = 3 };

// The run's memory: zeroed blocks and text copies from the run's pool root,
// all released when the run ends.
void* HelpRunAllocate(size_t bytes);
void HelpRunRelease(void* block);
char* HelpRunText(const char* text, size_t length);
inline char* HelpRunText(std::string_view text) { return HelpRunText(text.data(), text.size()); }
template <typename T>
T* HelpRunNew() {
    return static_cast<T*>(HelpRunAllocate(sizeof(T)));
}

// A standard-container allocator over the run's memory: containers that use
// it must be gone before the run ends.
template <typename T>
struct HelpRunAllocator {
    using value_type = T;
    HelpRunAllocator() = default;
    template <typename U>
    HelpRunAllocator(const HelpRunAllocator<U>&) {}
    T* allocate(size_t count) { return static_cast<T*>(HelpRunAllocate(count * sizeof(T))); }
    void deallocate(T* block, size_t) { HelpRunRelease(block); }
    template <typename U>
    bool operator==(const HelpRunAllocator<U>&) const {
        return true;
    }
    template <typename U>
    bool operator!=(const HelpRunAllocator<U>&) const {
        return false;
    }
};

// Puts a record of a doubly linked list between two neighbours (either may
// be none); *first becomes the record when it has no previous one.
template <typename T>
void LinkBetween(T* item, T* previous, T* next, T** first) {
    item->Previous = previous;
    item->Next = next;
    if (previous)
        previous->Next = item;
    else
        *first = item;
    if (next)
        next->Previous = item;
}

// One sitemap object of a contents or index file: a node of a merged tree.
struct HelpEntry {
    int Kind;   // index: 2 keyword, 1 topic; contents 0
    bool Own;   // read from the server's own help
    int Level;  // list depth of the object; the root 0
    HelpEntry* Next;
    HelpEntry* Previous;
    HelpEntry* Parent;           // on the first entry of a list only
    HelpEntry* FirstChild;       // contents: first sub-entry; index: first topic
    HelpEntry* FirstSubKeyword;  // index: first keyword of the nested list
    const char* Name;            // as written after "value=", quotes kept; none without a "Name"
    const char* Link;            // absolute; none without a "Local"
    const char* ParentName;
    const char* const* Ancestors;  // Level names from the outside in, the first empty
    const char* Source;            // the file it was read from
    void* Placement;               // what the insertion keeps of this entry
};

struct SearchTopic {
    SearchTopic* Next;
    const char* Title;  // quotes kept
    const char* Page;   // absolute, without quotes
};

struct SearchKeyword {
    SearchKeyword* Next;
    SearchKeyword* Previous;
    const char* Text;  // quotes kept
    int* Numbers;      // largest first, once the insertion has finished
    int NumberCount;
    void* Placement;
};

struct SearchStopWord {
    SearchStopWord* Next;
    SearchStopWord* Previous;
    const char* Text;
};

struct SearchTables {
    int TopicCount;
    int KeywordCount;
    int StopWordCount;
    SearchTopic* FirstTopic;
    SearchTopic* LastTopic;
    SearchKeyword* FirstKeyword;
    SearchStopWord* FirstStopWord;
    void* Placement;
};

struct HelpSet {
    HelpKind Kind;
    bool Own;
    int Status;                 // 0, or the code of the last file of this kind
    const char* UrlPrefix;      // the agent record's name
    const char* Subdirectory;   // of the help path; empty without one
    const char* ExtensionBase;  // own files only
    const char* BaseDirectory;  // where the help path is relative to
    const char* Header;
    const char* Footer;
    HelpEntry* Tree;  // the root (contents and index)
    SearchTables* Search;
};

// The run-wide numbering of search topics.
struct SearchNumbering {
    int Offset;  // topics read before the current file
    int Read;    // topics read so far
};

// How entries find their place in the merged sets. Every answer must equal
// that of the plain list walks the file formats describe; the run's own
// insertion (MakeIndexedHelpInsertion) keeps indexes so that a run stays
// near-linear in the number of entries.
class HelpInsertion {
public:
    virtual ~HelpInsertion() = default;
    // A contents entry into the set's tree; false when it found no place.
    virtual bool InsertContents(HelpSet& set, HelpEntry* entry) = 0;
    // An index keyword or topic; false when its keyword or list is missing.
    virtual bool InsertIndex(HelpSet& set, HelpEntry* entry) = 0;
    // The keyword equal to the text, or a new one in sorted place (*added).
    virtual SearchKeyword* InsertKeyword(SearchTables& tables, const char* text, bool* added) = 0;
    virtual void AddTopicNumber(SearchTables& tables, SearchKeyword* keyword, int number) = 0;
    // False when an equal stop word is there already.
    virtual bool InsertStopWord(SearchTables& tables, const char* text) = 0;
    // After every file is read, before anything is written.
    virtual void Finish(HelpSet& set) = 0;
};

// The sort order of index names, search keywords and quoted stop words:
// the first n characters without case, n the shorter length less one; then
// the shorter first. <0, 0, >0.
int HelpSortCompare(std::string_view a, std::string_view b);
// Stop words: quoted ones by the rule above; others compared whole, case
// ignored (so words that differ in their last character stay apart).
int StopWordCompare(std::string_view a, std::string_view b);
// Names and links: equal length and equal text without case; none as empty.
bool HelpTextEqual(const char* a, const char* b);
// Whether the first `count` ancestor names of both are equal (none beyond
// either entry's level is never equal).
bool AncestorsEqual(const HelpEntry* a, const HelpEntry* b, int count);

// Failures of a run, each written as one HELPFILE ERROR event.
enum class HelpFailure {
    Memory,
    ContentsState,
    IndexState,
    ContentsNoList,
    IndexNoList,
    ContentsData,
    ContentsLine,
    ContentsInsert,
    IndexData,
    IndexLine,
    IndexInsert,
    SearchItem,
    SearchNumberFormat,
    NoContentsEntries,
    NoIndexEntries,
    NoSearchEntries,
    NoContentsHeader,
    NoIndexHeader,
    NoContentsFooter,
    NoIndexFooter,
    TopicsMissing,
    KeywordsMissing,
    StopWordsMissing,
    TopicsCount,
    KeywordsCount,
    StopWordsCount,
    TopicsMismatch,
    KeywordsMismatch,
    StopWordsMismatch,
    SearchTopicLine,
    ContentsOpen,
    IndexOpen,
    SearchOpen,
    OutputOpen,
    EmptyList,
    SearchWrite,
};
// Reports the failure (the path goes into the open failures) and answers
// its code.
int ReportHelpFailure(HelpFailure failure, const char* path = "");
// The event text the failure writes (path as above).
std::string HelpFailureMessage(HelpFailure failure, const char* path = "");

// The insertion the server uses.
HelpInsertion* MakeIndexedHelpInsertion();

// Readers of one help file into the set, each answering 0 or a code.
int ProcessContentsFile(const IniFileRecord& file, HelpSet& set, HelpInsertion& insertion);
int ProcessIndexFile(const IniFileRecord& file, HelpSet& set, HelpInsertion& insertion);
int ProcessSearchFile(const IniFileRecord& file, HelpSet& set, HelpInsertion& insertion, SearchNumbering& numbering);
// The start of the first line that begins with "[" and the name (case
// ignored), or none.
const char* FindSearchSection(const char* text, const char* section);

// A help file read whole into the run's memory; none when it cannot be
// opened, or when the path, named by an extension's ini file, leaves the
// extension's directory `root` or names one of the server's secrets. The
// path's backslashes become slashes.
char* ReadHelpFile(std::string& path, const char* root);
// A help page made absolute: the URL prefix (not for own files), "/", the
// subdirectory and "/" when there is one, the value without its quotes.
std::string AbsoluteHelpLink(const HelpSet& set, std::string_view value);

// Contents only: equal names that stand side by side become one book.
void GroupEqualNames(HelpSet& set);
// The whole output of a contents or index set, and the body of a search
// set; 0 or the failure's code (reported).
int HelpOutputText(const HelpSet& set, std::string& text);
int SearchBodyText(const SearchTables& tables, std::string& text);
