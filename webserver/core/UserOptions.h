// User options: keyword and value pairs from the ini files and the options
// page, each changing a working-set field, an option bit or a process-wide
// value and recorded in the instance's OptionString; and the IP range sets
// that restrict logins by user type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
// How a value of an option of the keyword table is checked before it is
// applied or stored (the options of the bit tables take on and off words).
enum class OptionType {
    Text,           // any text of the characters every value may hold
    OnOff,          // an on or off word (OptionValueWord)
    Number,         // a whole decimal number from Low to High
    Language,       // a language code of letters; empty: the platform's
    TrustMode,      // "TrustByAll", "TrustByName" or "TrustByCert"
    NameList,       // names of letters, digits, '.', '-' and '_', apart by ',' or blanks
    ProxyAddress,   // a host with its scheme and a port of 1 to 65535, or empty
    AddressRanges,  // dotted addresses and ordered ranges joined by '-', apart by ','
    AccessType,     // words of letters
};
// A row of the keyword table of the other options, and how its values are
// checked. A prefix row also takes the names that begin with its keyword
// and go on with letters and digits ("DiscoveryGroup" only with the number
// of an adapter).
struct OptionKeywordRow {
    const char* Keyword;
    int IniGroup;
    OptionType Type = OptionType::Text;
    int Low = 0;
    int High = 0;
    bool Prefix = false;
};

extern const OptionBitRow OptionBitTable[];
extern const OptionBitRow LoggingTable[];
extern const OptionKeywordRow OptionKeywordTable[];
// Fields of the server forms that are never applied nor stored (IniGroup 3).
extern const OptionKeywordRow FormOnlyKeys[];

// 1 on, 0 off, -1 unknown: a prefix (case ignored; the empty value too) of
// "enabled", "true", "on", "yes", else of "disabled", "false", "off", "no".
int OptionValueWord(const char* value);

// What the check of one keyword and value found: a value to apply and
// store; a value (or a name) that the keyword's type refuses, or that would
// make a second entry or line of an ini file; a keyword of no table, which
// is ignored; a field of the server forms, never applied nor stored.
enum class OptionCheck { Accepted, Refused, Unknown, FormField };
// Checks the pair by the type of its keyword's row; nothing is changed.
// With an instance, a numbered keyword must name one of its adapters
// ("DiscoveryGroup1" on an instance of two); without, any number of at
// most nine digits.
OptionCheck CheckUserOption(const char* keyword, const char* value, const WorkingSet* ws = nullptr);
// Whether the keyword names a row of any table (a numbered one with any
// ending, a form's field too), whatever its characters: what is not is a
// key of no table, which the ini files keep but never apply.
bool IsOptionKeyword(const char* keyword);
// A language code as the server keeps it and the page search uses it as a
// directory name: one to three letters.
bool ValidLanguageCode(const char* code);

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

// Applies one key and records it in OptionString, once CheckUserOption has
// accepted it: a refused value, a key in none of the tables and a form-only
// key change nothing.
void TzkWexoConfigureUserOptions(WorkingSet* ws, const char* keyword, const char* value);
void ResetUserOptions(WorkingSet* ws);
// The options are set anew from their defaults between these two calls (one
// such reload at a time: under critical section 5). A request that decides
// by them (its rights, a login's address ranges) meanwhile waits, in
// WaitForOptionsInForce, for the whole of them, never the defaults.
class OptionsReload {
public:
    explicit OptionsReload(WorkingSet* ws);
    ~OptionsReload();
    OptionsReload(const OptionsReload&) = delete;
    OptionsReload& operator=(const OptionsReload&) = delete;

private:
    WorkingSet* ws;
};
// With critical section 2 held: returns once no reload of the options is
// under way (at once on the reloading thread itself).
void WaitForOptionsInForce(WorkingSet* ws);
// The value recorded in OptionString for the keyword (whole keyword, case
// ignored): true with the value, false when there is no entry.
bool FindUserOption(WorkingSet* ws, const char* keyword, char* value, size_t size);
// Removes the keyword's entry from OptionString.
void RemoveUserOption(WorkingSet* ws, const char* keyword);

// Parses "a.b.c.d" and "a.b.c.d-e.f.g.h" items separated by ',' into the set
// of the user type (0-2), include (1) or exclude (0); true when it has entries.
bool BuildIPRangeSet(WorkingSet* ws, const char* text, int userType, int include);
// "a.b.c.d": four numbers of one to three digits, each 0 to 255, blanks
// around them aside; the word has a as its lowest byte.
bool ParseIpAddress(const std::string& text, uint32_t* address);
// An address-range value as the options take it: empty, or items apart by
// ',' that are each an address or two joined by '-', the lower first.
bool ValidAddressRanges(const char* text);
// Releases the set's entries and leaves it empty.
void FreeIPRangeSet(IPRangeSet* set);
// Orders two addresses (first byte lowest in the word) by their first byte,
// then the second, third and fourth: -1, 0 or 1.
int CompareIpAddress(uint32_t a, uint32_t b);
