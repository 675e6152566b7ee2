// The server's ini files: their line grammar, the three-pass read of the
// settings, the two generated home-page files, the placement of each key
// and the local-access keys. The agent configuration and the home-page
// rules that read ini files too are in AgentConfiguration.cpp and
// HomePageRules.cpp.
//
// Grammar: a file is one NUL-terminated text. Lines end at CR or LF; after a
// line every white-space character is skipped, so blank lines vanish and
// each further line starts at its first non-blank character (the first
// line is not trimmed). ';' first on a line makes a comment, '[' a section
// header; any other line is a record "name = value" (split at the first
// '='; a record without '=' is all name).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct WorkingSet;

constexpr int IniNameSize = 80;    // a name must be shorter
constexpr int IniValueSize = 260;  // a value must be shorter, unless a caller says otherwise

// Which file a read is parsing: the main file (every key), the home page's
// tzkwexd.ini (keys of placement 1) or its tzkwexdx.ini (the others). Held
// by each read, so two reads at once never mix their passes.
enum class IniPass { Main = 0, HomePage = 1, HomePageExtra = 2 };

// Where a key is stored: 1 the home page's tzkwexd.ini, 2 its tzkwexdx.ini,
// 3 a field of a server form (never stored), 0 in no table.
int Placement(const char* name);

// The start of the line after the one at `line`: past its CR or LF, then
// past every white-space character.
const char* NextIniLine(const char* line);
// The next line at or after *position (none: the text) that is not a
// comment; *position moves past it. *length is its length up to CR, LF or
// the end, or 0 when the text ended (result none) or when the line is a
// header and headers were not asked for (the section ended).
const char* GetIniLine(const char* text, const char** position, int* length, bool headers);
// Splits a record at its first '=' into a trimmed name and value; a part
// that does not fit its buffer (size including the NUL) becomes empty.
void GetNameValuePair(const char* line, int length, char* name, size_t nameSize, char* value, size_t valueSize);
// The first header line that begins with "[" and the name (case ignored
// over the name's length), or none.
const char* FindIniSection(const char* text, const char* section);
// The next record of the section: with no position yet the search starts
// after the section's header (none when the section is missing). The
// record's line, split into the buffers when its length is not 0.
const char* TzkWexoGetSectionRecord(const char* text, const char* section, const char** position, int* length,
                                    char* name, size_t nameSize, char* value, size_t valueSize);

// The whole file as a pooled NUL-terminated text of the instance, or none;
// a UTF-8 byte-order mark in front is left out.
// Both open it read-only under a read lock, waiting up to 3 seconds for a
// writer. The first takes the server's own paths, backslashes made
// slashes; the second opens the path as it is given, as checked against
// its root.
char* TzkWexoReadIniFile(WorkingSet* ws, const char* path);
char* TzkWexoReadOnlyIniFile(WorkingSet* ws, const char* path);

// Applies the [WEXDConfiguration] and [LoginUrls] records of the text for
// the pass (the section table of a full read). Each record it drops (a
// value its option refuses, an unknown option, a key of the other file, a
// line before the first section ...) is written once to the debug output
// with `file`, its line number and the reason.
void ParseIniSections(WorkingSet* ws, const char* text, IniPass pass, const char* file = nullptr);

// Reading: turns a recorded LocalSecurityAccess into LocalAccessEnabled and
// LocalAccessType. Saving: records the local-access, anonymous-access and
// sleep-mode keys from the flags word.
void NormalizeLocalAccessKeys(WorkingSet* ws, bool saving);

// "[WEXDConfiguration]" and the configuration string's entries of the
// placement (2 also takes the keys of no table), each verbatim, CR LF after
// every line; empty without a configuration string.
std::string WEXDConfigurationText(WorkingSet* ws, int placement);

// The records of the file's [WEXDConfiguration] section whose keys are in
// no table (and whose names and values an option may hold), "name=value"
// and CR LF each, the first of each name: what a rewrite of a generated
// file keeps where it stands. They are never applied, and no form adds one.
std::string KeptUnknownRecords(WorkingSet* ws, const char* path);

// The generated files' names: "%s/homepage/tzkwexd%s.ini" with "" or "x".
constexpr const char* GeneratedIniPattern = "%s/homepage/tzkwexd%s.ini";

// What the agent configuration says of navigation (the object tags show
// it): a copy taken under section 2.
struct NavigationEntry {
    struct File {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;  // the CommonHomePage keys that are set
        std::string navigationFile;
    };
    std::string name;
    std::string urlBase;
    std::vector<File> files;
};
std::vector<NavigationEntry> NavigationEntries(WorkingSet* ws);
// Whether the agent record of the extension's name has an ini file other
// than "tzkwexd.ini" that names a NavigationFile.
bool UsesNavigation(WorkingSet* ws, const char* extensionName);
