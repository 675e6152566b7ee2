// User options: keyword and value pairs from the ini files and the options
// page, each changing a working-set field, an option bit or a process-wide
// value and recorded in the instance's OptionString; and the IP range sets
// that restrict logins by user type.
#pragma once

#include <cstddef>
#include <cstdint>

struct WorkingSet;
struct IPRangeSet;

// A row of the option bit table or the logging table (ending with an
// all-zero row). Sense 1: the bit set means on; sense 0: the bit set means off.
struct OptionBitRow {
    const char* Keyword;
    int Sense;
    uint32_t Bit;
    int IniGroup;
};
// A row of the keyword table of the other options.
struct OptionKeywordRow {
    const char* Keyword;
    int IniGroup;
};

extern const OptionBitRow OptionBitTable[];
extern const OptionBitRow LoggingTable[];
extern const OptionKeywordRow OptionKeywordTable[];
// Fields of the server forms that are never applied nor stored (IniGroup 3).
extern const OptionKeywordRow FormOnlyKeys[];

// 1 on, 0 off, -1 unknown: a prefix (case ignored; the empty value too) of
// "enabled", "true", "on", "yes", else of "disabled", "false", "off", "no".
int OptionValueWord(const char* value);

// Process-wide option values, shared by every instance of the process.
struct ProcessOptionValues {
    int KeyExpirationMins;         // 5
    char TrustMode[19];            // "TrustByCert"
    char WQNameList[259];          // empty
    int ReleaseFreeMemoryMinutes;  // 30
    int UserExpiration;            // days, 7
    int PurgeMinutes;              // 0
    int ForceBadPostFailure;       // 0
};
// A snapshot of the values.
ProcessOptionValues GetProcessOptionValues();

// Applies one key and records it in OptionString. A key in none of the
// tables is recorded unchanged; a form-only key does nothing.
void TzkWexoConfigureUserOptions(WorkingSet* ws, const char* keyword, const char* value);
void ResetUserOptions(WorkingSet* ws);
// The value recorded in OptionString for the keyword (whole keyword, case
// ignored): true with the value, false when there is no entry.
bool FindUserOption(WorkingSet* ws, const char* keyword, char* value, size_t size);
// Removes the keyword's entry from OptionString.
void RemoveUserOption(WorkingSet* ws, const char* keyword);

// Parses "a.b.c.d" and "a.b.c.d-e.f.g.h" items separated by ',' into the set
// of the user type (0-2), include (1) or exclude (0); true when it has entries.
bool BuildIPRangeSet(WorkingSet* ws, const char* text, int userType, int include);
// Releases the set's entries and leaves it empty.
void FreeIPRangeSet(IPRangeSet* set);
// Orders two addresses (first byte lowest in the word) by their first byte,
// then the second, third and fourth: -1, 0 or 1.
int CompareIpAddress(uint32_t a, uint32_t b);
