/*
 * Checks, applies and records user options, each a keyword with a value text. CheckUserOption
 * judges a pair by the tables and changes nothing; TzkWexoConfigureUserOptions applies an accepted
 * pair to the process-wide values, the logging word or the working set and then records it in
 * OptionString, a list of "keyword=value" items parted by ';'. Finding, removing and resetting
 * options work on that same list. The process-wide values are kept under valuesLock, OptionString
 * under the working set's critical section. OptionsReload marks the time in which options are set
 * anew, and WaitForOptionsInForce holds other threads back until it ends.
 */
#include "webserver/core/UserOptions.h"

#include "webserver/core/DebugFile.h"
#include "webserver/core/DebugLog.h"
#include "webserver/core/EventLog.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSText.h"
#include "webserver/core/PoolText.h"
#include "webserver/core/WorkingSet.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>
#include <strings.h>

// The second column is the sense: with 1 an on word sets the bit, with 0 an off word sets it, so a
// set bit can mean that the feature is off. The row without a keyword ends every walk over the
// table and must stay last.
const OptionBitRow OptionBitTable[] = {
    {"IpSecurity", 0, WsOptionIpSecurity, 1},
    {"UrlSynchronization", 0, WsOptionUrlSynchronization, 1},
    {"RequestLogging", 1, WsOptionRequestLogging, 1},
    {"ActiveDiscovery", 0, WsOptionActiveDiscovery, 1},
    {"KeyExpiration", 0, WsOptionKeyExpiration, 2},
    {"DiscoveryMaster", 0, WsOptionDiscoveryMaster, 1},
    {"AnonymousAccess", 0, WsOptionAnonymousAccess, 1},
    {"AutoDisableServer", 1, WsOptionAutoDisableServer, 1},
    {"SleepModeCheck", 1, WsOptionSleepModeCheck, 1},
    {"LocalAccessEnabled", 1, WsOptionLocalAccessEnabled, 2},
    {"Scheduler", 0, WsOptionScheduler, 1},
    {"TargetFileDelete", 0, WsOptionTargetFileDelete, 1},
    {"SecureSocketLayer", 0, WsOptionSecureSocketLayer, 2},
    {nullptr, 0, 0, 0},
};

// These rows change the process's logging word and not the Flags of one working set;
// ApplyBitOption tells the two apart by the table's address.
const OptionBitRow LoggingTable[] = {
    {"Logging", 1, LoggingEnabled, 2},
    {"SecurityError", 1, EventSecurityError, 2},
    {"SecurityInformation", 1, EventSecurityInformation, 2},
    {nullptr, 0, 0, 0},
};

// clang-format off
const OptionKeywordRow OptionKeywordTable[] = {
    {"ForceBadPostFailure", 1, OptionType::OnOff},
    {"DiscoveryInterval", 1, OptionType::Number, 1, 60},
    {"ReleaseFreeMemoryMinutes", 1, OptionType::Number, 1, 1440},
    {"DefaultLanguage", 1, OptionType::Language},
    {"ClientProxy", 1, OptionType::ProxyAddress},
    {"ClientProxySet", 1, OptionType::OnOff},
    {"ResetToDefault", 1, OptionType::Text},
    {"DiscoveryGroup", 1, OptionType::Number, 0, 255, true},
    {"LocalSecurityAccess", 1, OptionType::Text},
    {"TrustMode", 2, OptionType::TrustMode},
    {"WQNameList", 2, OptionType::NameList},
    {"KeyExpirationMins", 2, OptionType::Number, 1, 1440},
    {"IPRestriction", 2, OptionType::OnOff, 0, 0, true},
    {"AdministratorIPExclude", 2, OptionType::AddressRanges, 0, 0, true},
    {"OperatorIPExclude", 2, OptionType::AddressRanges, 0, 0, true},
    {"UserIPExclude", 2, OptionType::AddressRanges, 0, 0, true},
    {"AdministratorIPInclude", 2, OptionType::AddressRanges, 0, 0, true},
    {"OperatorIPInclude", 2, OptionType::AddressRanges, 0, 0, true},
    {"UserIPInclude", 2, OptionType::AddressRanges, 0, 0, true},
    {"LocalAccessType", 2, OptionType::AccessType, 0, 0, true},
    {nullptr, 0},
};
// clang-format on

const OptionKeywordRow FormOnlyKeys[] = {
    {"More", 3},     {"ChangePassword", 3}, {"Default", 3}, {"DebugByteLimit", 3},
    {"category", 3}, {"DebugInput", 3},     {nullptr, 0},
};

namespace {

const char* const tag = "options";
constexpr size_t TrustModeMost = 18;
constexpr size_t ListMost = 258;

std::mutex valuesLock;
// In force until an option changes them. ResetUserOptions writes the same defaults (5,
// "TrustByCert", 30, 7) by hand, so a new default belongs in both places.
ProcessOptionValues processValues = {5, "TrustByCert", "", 30, 7, 0, 0};

const char* const onWords[] = {"enabled", "true", "on", "yes"};
const char* const offWords[] = {"disabled", "false", "off", "no"};

// The value may be any beginning of a word: "y" and "ena" match, "yess" does not, being longer
// than "yes". An empty value is the beginning of every word and matches too.
bool PrefixOfAny(const char* value, const char* const (&words)[4]) {
    size_t length = std::strlen(value);
    for (const char* word : words)
        if (length <= std::strlen(word) && strncasecmp(value, word, length) == 0)
            return true;
    return false;
}

bool Exact(const char* keyword, const char* name) { return SameTextIgnoringCase(keyword, name); }

// Here the keyword must begin with the whole name: "DiscoveryGroup2" matches "DiscoveryGroup", but
// "Discovery" does not.
bool Prefix(const char* keyword, const char* name) { return strncasecmp(keyword, name, std::strlen(name)) == 0; }

// A decimal integer and nothing else but blanks around it: "509?x" is no
// number.
bool ReadNumber(const char* value, int low, int high, int* number) {
    int n = 0;
    int end = 0;
    // `%n` stores how many characters were read, blanks after the number included, and is not
    // counted in sscanf's result. "15 " gives 15 and stops at the terminator; "15x" stops at the
    // 'x' and is refused. A refusal leaves *number as it was.
    if (std::sscanf(value, "%d %n", &n, &end) != 1 || value[end] != '\0' || n < low || n > high)
        return false;
    *number = n;
    return true;
}

// The length of the item keyword at `at` (up to '=' or ';').
size_t ItemKeywordLength(const std::string& text, size_t at) {
    // An item may lack '=' and then ends at ';' or at the end of the text. In
    // "Logging=on;Scheduler" the keyword at 0 has 7 characters and the one at 11 has 9.
    size_t end = text.find_first_of("=;", at);
    return (end == std::string::npos ? text.size() : end) - at;
}

// Removes the items whose keyword is the keyword (or, with `prefix`, begins
// with it), each with its ';'. Only whole item keywords match, so removing
// "Logging" leaves "RequestLogging" alone.
void RemoveItems(std::string& text, const char* keyword, bool prefix) {
    size_t length = std::strlen(keyword);
    size_t at = 0;
    while (at < text.size()) {
        size_t itemLength = ItemKeywordLength(text, at);
        bool match = (prefix ? itemLength >= length : itemLength == length) &&
                     strncasecmp(text.c_str() + at, keyword, length) == 0;
        size_t end = text.find(';', at);
        if (match) {
            // `at` stays in place, since the next item has moved there. Removing "Logging" from
            // "Logging=on;Scheduler=off" erases 11 characters and goes on at "Scheduler". When the
            // last item goes, the ';' before it remains; Record allows for that before it appends.
            text.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
            continue;
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
}

void Trace(WorkingSet* ws, const char* text) {
    if (DebugCategoryEnabled(DebugInformation))
        TzkWexoDebugPrint("%s: %s\n", ws->Name, text && *text ? text : "none");
}

// Records an accepted pair in OptionString; the caller holds section 2.
void Record(WorkingSet* ws, const char* keyword, const char* value) {
    std::string text = ws->OptionString ? ws->OptionString : "";
    // The old item goes first, so a keyword set twice stands once in the list, with its newest
    // value at the end.
    RemoveItems(text, keyword, false);
    // An empty value only removes the item and adds nothing.
    if (*value) {
        if (!text.empty() && text.back() != ';')
            text += ';';
        text += std::string(keyword) + "=" + value;
    }
    TzkWexoReplaceString(&ws->OptionString, text.c_str(), &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
    Trace(ws, ws->OptionString);
}

void SetBit(uint32_t& word, uint32_t bit, bool set) {
    if (set)
        word |= bit;
    else
        word &= ~bit;
}

// The bit tables: true when the keyword is a row of one; the value is an on
// or off word (CheckUserOption).
bool ApplyBitOption(WorkingSet* ws, const char* keyword, const char* value) {
    for (const OptionBitRow* table : {OptionBitTable, LoggingTable}) {
        for (const OptionBitRow* row = table; row->Keyword; ++row) {
            if (!Exact(keyword, row->Keyword))
                continue;
            // The check has taken only on and off words.
            int word = OptionValueWord(value);
            if (DebugCategoryEnabled(DebugInformation | DebugBasic))
                TzkWexoDebugPrint("%s: %s '%s'\n", ws->Name, keyword, value);
            // "Scheduler" with "off" has sense 0 and word 0, so its bit is set; "SleepModeCheck"
            // with "off" has sense 1 and word 0, so its bit is cleared.
            bool set = row->Sense == 1 ? word == 1 : word == 0;
            if (table == LoggingTable) {
                uint32_t logging = TzkWexoGetLoggingWord();
                SetBit(logging, row->Bit, set);
                TzkWexoSetLoggingWord(logging);
            } else {
                // Flags holds many options in one word. Without the section, two threads that
                // change different bits could lose one of the changes.
                OSCriticalSection(SectionWorkingSet, tag, __LINE__);
                SetBit(ws->Flags, row->Bit, set);
                OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
            }
            return true;
        }
    }
    return false;
}

bool InTable(const OptionKeywordRow* table, const char* keyword) {
    for (const OptionKeywordRow* row = table; row->Keyword; ++row)
        if (Exact(keyword, row->Keyword))
            return true;
    return false;
}

bool InBitTables(const char* keyword) {
    for (const OptionBitRow* table : {OptionBitTable, LoggingTable})
        for (const OptionBitRow* row = table; row->Keyword; ++row)
            if (Exact(keyword, row->Keyword))
                return true;
    return false;
}

// Ties a range keyword to the user type and to the include or exclude side that its ranges are
// built for.
struct RangeKeyword {
    const char* keyword;
    int userType;
    int include;
};
const RangeKeyword rangeKeywords[] = {
    {"AdministratorIPExclude", UserTypeAdministrator, IPRangeExclude},
    {"OperatorIPExclude", UserTypeOperator, IPRangeExclude},
    {"UserIPExclude", UserTypeUser, IPRangeExclude},
    {"AdministratorIPInclude", UserTypeAdministrator, IPRangeInclude},
    {"OperatorIPInclude", UserTypeOperator, IPRangeInclude},
    {"UserIPInclude", UserTypeUser, IPRangeInclude},
};

// The longest value of any option: what an ini line's value holds.
constexpr size_t ValueMost = 258;
// The longest name: what an ini line's name holds.
constexpr size_t NameMost = 79;

// An empty text passes, so a caller that needs at least one character tests the length itself. The
// cast matters: the character functions of the C library are undefined for negative values, which
// a plain char above 0x7F can have.
bool AllOf(const char* text, bool (*fits)(unsigned char c)) {
    for (const char* c = text; *c; ++c)
        if (!fits(static_cast<unsigned char>(*c)))
            return false;
    return true;
}
bool Letter(unsigned char c) { return std::isalpha(c) != 0; }
bool Digit(unsigned char c) { return std::isdigit(c) != 0; }
bool NameCharacter(unsigned char c) { return std::isalnum(c) != 0; }
// What no value may hold: the ini files' separators of entries, lines,
// names and sections, and every control character.
bool ValueCharacter(unsigned char c) { return c >= 0x20 && c != 0x7F && !std::strchr(";[]=", c); }
// strchr also finds the terminator, so a zero byte would pass here and in the tests below; AllOf
// stops before it reaches one.
bool ListCharacter(unsigned char c) { return std::isalnum(c) || std::strchr(".-_, \t", c); }
bool ProxyCharacter(unsigned char c) { return std::isalnum(c) || std::strchr(".-_:/", c); }
bool RangeCharacter(unsigned char c) { return std::isdigit(c) || std::strchr(".-, ", c); }
bool WordCharacter(unsigned char c) { return std::isalpha(c) || c == ' '; }

// A whole decimal number from low to high: digits only, blanks around
// them aside.
bool WholeNumberIn(const char* value, int low, int high) {
    std::string text = value;
    size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    // Nine digits at most keep the number within a 32-bit long. Signs are no digits, so "+5" and
    // "-5" are refused, while " 15 " has been trimmed to "15" and passes.
    if (text.empty() || text.size() > 9 || !AllOf(text.c_str(), Digit))
        return false;
    long number = std::strtol(text.c_str(), nullptr, 10);
    return number >= low && number <= high;
}

// "[scheme://]host[:port][/...]" with a port of 1 to 65535, or empty.
bool ProxyAddress(const char* value) {
    std::string text = value;
    if (text.empty())
        return true;
    size_t scheme = text.find("://");
    if (scheme != std::string::npos) {
        if (scheme == 0 || !AllOf(text.substr(0, scheme).c_str(), Letter))
            return false;
        text.erase(0, scheme + 3);
    }
    // Drops the path. "proxy:8080/x" becomes "proxy:8080", which the colon splits into the host
    // "proxy" and the port 8080. Without a '/', find returns npos and the whole text stays.
    text = text.substr(0, text.find('/'));
    size_t colon = text.find(':');
    std::string host = text.substr(0, colon);
    if (host.empty() || host.find(':') != std::string::npos)
        return false;
    // The port is everything after the first colon, so a second colon makes it no number and the
    // address is refused. An empty port, as in "proxy:", is refused too.
    return colon == std::string::npos || WholeNumberIn(text.substr(colon + 1).c_str(), 1, 65535);
}

// The adapter a numbered keyword names: digits only, below the instance's
// count of adapters when one is given.
bool AdapterNumber(const char* digits, const WorkingSet* ws) {
    size_t length = std::strlen(digits);
    if (length == 0 || length > 9 || !AllOf(digits, Digit))
        return false;
    // Adapters count from 0: with an AdapterCount of 2, "1" passes and "2" does not. Without a
    // working set, a number of up to nine digits passes.
    return !ws || std::strtoul(digits, nullptr, 10) < ws->AdapterCount;
}

bool ValueFitsType(const OptionKeywordRow& row, const char* value) {
    switch (row.Type) {
    case OptionType::Text: return true;
    case OptionType::OnOff: return OptionValueWord(value) >= 0;
    case OptionType::Number: return WholeNumberIn(value, row.Low, row.High);
    // Cut to its first three letters when applied.
    case OptionType::Language: return AllOf(value, Letter);
    case OptionType::TrustMode:
        return SameTextIgnoringCase(value, "TrustByAll") || SameTextIgnoringCase(value, "TrustByName") ||
               SameTextIgnoringCase(value, "TrustByCert");
    case OptionType::NameList: return AllOf(value, ListCharacter);
    case OptionType::ProxyAddress: return AllOf(value, ProxyCharacter) && ProxyAddress(value);
    case OptionType::AddressRanges: return AllOf(value, RangeCharacter) && ValidAddressRanges(value);
    case OptionType::AccessType: return AllOf(value, WordCharacter);
    }
    // Reached only by a type that has no case above; such a row accepts no value until its case is
    // written.
    return false;
}

// The row that takes the keyword: a whole keyword first, then a prefix row
// whose keyword the name begins with.
const OptionKeywordRow* RowFor(const char* keyword) {
    for (const OptionKeywordRow* row = OptionKeywordTable; row->Keyword; ++row)
        if (Exact(keyword, row->Keyword))
            return row;
    // Whole keywords were tried first, so a prefix row cannot take a name that has a row of its
    // own. "DiscoveryGroup3" finds its row here; "DiscoveryInterval3" finds none, because that row
    // is not marked as a prefix.
    for (const OptionKeywordRow* row = OptionKeywordTable; row->Keyword; ++row)
        if (row->Prefix && Prefix(keyword, row->Keyword))
            return row;
    return nullptr;
}

}  // namespace

// Null counts as length 0 and is refused like an empty code. This is stricter than the check of
// the "DefaultLanguage" option, which takes an empty value and longer words of letters.
bool ValidLanguageCode(const char* code) {
    size_t length = code ? std::strlen(code) : 0;
    return length >= 1 && length <= 3 && AllOf(code, Letter);
}

// The order decides the answer: a malformed name is refused before any table is asked, a form
// field is named as such whatever its value, and Unknown is left for a well-formed pair that no
// table knows. Without a working set, the adapter number is not held against a count.
OptionCheck CheckUserOption(const char* keyword, const char* value, const WorkingSet* ws) {
    if (!keyword || !value)
        return OptionCheck::Refused;
    size_t length = std::strlen(keyword);
    if (length == 0 || length > NameMost || !AllOf(keyword, NameCharacter))
        return OptionCheck::Refused;
    if (InTable(FormOnlyKeys, keyword))
        return OptionCheck::FormField;
    // Worked out before the tables, because it holds for every option; the rows only narrow it
    // further.
    bool fits = std::strlen(value) <= ValueMost && AllOf(value, ValueCharacter);
    if (const OptionKeywordRow* row = RowFor(keyword)) {
        // "DiscoveryGroup" names an adapter by its number; alone, the first.
        const char* number = keyword + std::strlen(row->Keyword);
        // For "DiscoveryGroup2" the rest of the name is "2" and must be an adapter. Only number
        // rows test their rest; a range keyword such as "UserIPExclude1" passes with any ending of
        // letters and digits.
        if (row->Type == OptionType::Number && row->Prefix && *number && !AdapterNumber(number, ws))
            return OptionCheck::Refused;
        return fits && ValueFitsType(*row, value) ? OptionCheck::Accepted : OptionCheck::Refused;
    }
    if (InBitTables(keyword))
        return fits && OptionValueWord(value) >= 0 ? OptionCheck::Accepted : OptionCheck::Refused;
    return fits ? OptionCheck::Unknown : OptionCheck::Refused;
}

bool IsOptionKeyword(const char* keyword) {
    return keyword && (InTable(FormOnlyKeys, keyword) || RowFor(keyword) || InBitTables(keyword));
}

// The on words are tried first, so "o", which begins both "on" and "off", gives 1, as does an
// empty value; "of" gives 0. Null and other words give -1.
int OptionValueWord(const char* value) {
    if (!value)
        return -1;
    if (PrefixOfAny(value, onWords))
        return 1;
    if (PrefixOfAny(value, offWords))
        return 0;
    return -1;
}

// Returns a copy made under the lock, so the caller sees values that belong together and can read
// them without holding it.
ProcessOptionValues GetProcessOptionValues() {
    std::lock_guard<std::mutex> hold(valuesLock);
    return processValues;
}

// Applies one pair in three steps: the check, the branch for the keyword, and the record. Each
// branch takes the lock of what it changes and reports through `accepted`; a pair that a branch
// turns down is not recorded. The value is in force shortly before OptionString shows it, because
// the lock is released in between.
void TzkWexoConfigureUserOptions(WorkingSet* ws, const char* keyword, const char* value) {
    if (!ws || !keyword || !value)
        return;
    OptionCheck check = CheckUserOption(keyword, value, ws);
    if (check != OptionCheck::Accepted) {
        if (DebugCategoryEnabled(DebugInformation | DebugBasic))
            TzkWexoDebugPrint("%s: %.80s '%.80s'%s\n", ws->Name, keyword, value,
                              check == OptionCheck::Unknown     ? " unknown option, ignored"
                              : check == OptionCheck::FormField ? ""
                              : InBitTables(keyword)            ? " unknown flag set string, ignored"
                                                                : " refused, ignored");
        return;
    }
    bool accepted = false;
    int number = 0;
    if (Exact(keyword, "KeyExpirationMins")) {
        // The limits stand here and in the keyword's table row, and the narrower one wins, so a
        // change of range needs both. The same holds for the other number options below.
        if ((accepted = ReadNumber(value, 1, 1440, &number))) {
            std::lock_guard<std::mutex> hold(valuesLock);
            processValues.KeyExpirationMins = number;
        }
    } else if (Exact(keyword, "TrustMode")) {
        accepted = std::strlen(value) <= TrustModeMost &&
                   (SameTextIgnoringCase(value, "TrustByAll") || SameTextIgnoringCase(value, "TrustByName") ||
                    SameTextIgnoringCase(value, "TrustByCert"));
        if (accepted) {
            std::lock_guard<std::mutex> hold(valuesLock);
            CopyCut(processValues.TrustMode, value, sizeof processValues.TrustMode);
        }
    } else if (Exact(keyword, "WQNameList")) {
        if ((accepted = std::strlen(value) <= ListMost)) {
            std::lock_guard<std::mutex> hold(valuesLock);
            CopyCut(processValues.WQNameList, value, sizeof processValues.WQNameList);
        }
    } else if (Exact(keyword, "ForceBadPostFailure") && DebugFormPresent(nullptr, 0)) {
        // Reached only when DebugFormPresent says yes. Otherwise the keyword matches no later
        // branch, and the pair is neither applied nor recorded.
        int word = OptionValueWord(value);
        if ((accepted = word >= 0)) {
            std::lock_guard<std::mutex> hold(valuesLock);
            processValues.ForceBadPostFailure = word;
        }
    } else if (Exact(keyword, "DiscoveryInterval")) {
        if ((accepted = ReadNumber(value, 1, 60, &number))) {
            OSCriticalSection(SectionWorkingSet, tag, __LINE__);
            // One value serves all adapters. When the array is absent the loop does nothing, yet
            // the pair is still recorded.
            for (uint32_t n = 0; ws->DiscoveryInterval && n < ws->AdapterCount; ++n)
                ws->DiscoveryInterval[n] = static_cast<uint32_t>(number);
            OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
        }
    } else if (Exact(keyword, "ReleaseFreeMemoryMinutes")) {
        if ((accepted = ReadNumber(value, 1, 1440, &number))) {
            std::lock_guard<std::mutex> hold(valuesLock);
            processValues.ReleaseFreeMemoryMinutes = number;
        }
    } else if (Exact(keyword, "DefaultLanguage")) {
        char language[4];
        // An empty value takes the system's language, and Record then drops the item. With a
        // longer word such as "english", "eng" is put in force while the record keeps the word as
        // given.
        CopyCut(language, *value ? value : OSDefaultLanguage(), sizeof language);
        OSCriticalSection(SectionWorkingSet, tag, __LINE__);
        TzkWexoReplaceString(&ws->DefaultLanguage, language, &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
        accepted = true;
    } else if (Exact(keyword, "ClientProxy")) {
        OSCriticalSection(SectionWorkingSet, tag, __LINE__);
        const char* proxy = *value ? value : nullptr;
        TzkWexoReplaceString(&ws->ConfiguredProxy, proxy, &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
        // ConfiguredProxy remembers the address, and ClientProxy is the copy that ClientProxySet
        // switches on. An address given while the switch is off waits in ConfiguredProxy, so the
        // two options may come in either order. An empty address clears both at once.
        if (!proxy || ws->ClientProxySet)
            TzkWexoReplaceString(&ws->ClientProxy, proxy, &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
        accepted = true;
    } else if (Exact(keyword, "ClientProxySet")) {
        int word = OptionValueWord(value);
        if ((accepted = word >= 0)) {
            OSCriticalSection(SectionWorkingSet, tag, __LINE__);
            ws->ClientProxySet = static_cast<uint8_t>(word);
            // Off clears only the copy, so a later on finds the address again in ConfiguredProxy.
            TzkWexoReplaceString(&ws->ClientProxy, word ? ws->ConfiguredProxy : nullptr, &ws->MemoryRoot,
                                 &ws->MemoryGroup, tag, __LINE__);
            OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
        }
    } else if (Exact(keyword, "ResetToDefault")) {
        // Returns without a record: the reset has just rewritten OptionString, and
        // "ResetToDefault" is an action, not a setting to keep.
        ResetUserOptions(ws);
        return;
    } else if (Prefix(keyword, "DiscoveryGroup")) {
        int adapter = -1;
        // "DiscoveryGroup1" with the value 7 gives adapter 1 and number 7, so DiscoveryGroup[1]
        // becomes 7.
        if (std::sscanf(keyword + std::strlen("DiscoveryGroup"), "%d", &adapter) == 1 &&
            ReadNumber(value, 0, 255, &number)) {
            OSCriticalSection(SectionWorkingSet, tag, __LINE__);
            if (adapter >= 0 && static_cast<uint32_t>(adapter) < ws->AdapterCount && ws->DiscoveryGroup)
                ws->DiscoveryGroup[adapter] = static_cast<uint32_t>(number);
            OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
        }
        accepted = true;
    } else if (Prefix(keyword, "IPRestriction")) {
        int word = OptionValueWord(value);
        if ((accepted = word >= 0)) {
            OSCriticalSection(SectionWorkingSet, tag, __LINE__);
            ws->IPRestriction = static_cast<uint8_t>(word);
            OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
            if (DebugCategoryEnabled(DebugSecurity))
                TzkWexoDebugPrint("IP Restricted Logins:   %s\n", word ? "On" : "Off");
        }
    } else if (const RangeKeyword* range = [&]() -> const RangeKeyword* {
                   // Looked up inside the condition, so that a keyword without a range row leaves
                   // `range` null and goes on to the branches below.
                   for (const RangeKeyword& r : rangeKeywords)
                       if (Prefix(keyword, r.keyword))
                           return &r;
                   return nullptr;
               }()) {
        if ((accepted = std::strlen(value) <= ListMost))
            BuildIPRangeSet(ws, value, range->userType, range->include);
    } else if (Exact(keyword, "LocalSecurityAccess")) {
        // Recorded as given; the ini reader turns it into the local-access keys.
        accepted = true;
    } else if (Prefix(keyword, "LocalAccessType")) {
        OSCriticalSection(SectionWorkingSet, tag, __LINE__);
        // The bit says "not administrator", so it is set for any value that does not begin with
        // these 13 letters, case ignored: "User" and an empty value set it, "administrator" clears
        // it.
        SetBit(ws->Flags, WsLocalAccessNotAdministrator, strncasecmp(value, "Administrator", 13) != 0);
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
        accepted = true;
    } else if (InBitTables(keyword)) {
        accepted = ApplyBitOption(ws, keyword, value);
    }
    if (!accepted)
        return;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    Record(ws, keyword, value);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

namespace {

// The thread that sets the options anew, while WsOptionsReloading is set
// (read and written under critical section 2).
pthread_t reloadingThread;

}  // namespace

// From here until the object is destroyed, WsOptionsReloading is set. The thread is stored in the
// same section as the flag, so whoever sees the flag under the section also knows whose reload it
// is. With a null working set both ends do nothing.
OptionsReload::OptionsReload(WorkingSet* ws) : ws(ws) {
    if (!ws)
        return;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    ws->Flags |= WsOptionsReloading;
    reloadingThread = pthread_self();
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

OptionsReload::~OptionsReload() {
    if (!ws)
        return;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    ws->Flags &= ~WsOptionsReloading;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    // Comes after the flag is cleared. In the other order a woken thread could find the flag still
    // set and go back to waiting with no further wake to come.
    OSWakeCriticalSectionWaiters(SectionWorkingSet);
}

void WaitForOptionsInForce(WorkingSet* ws) {
    // The caller must hold the working set's critical section, under which the flag and the thread
    // are read. The flag is tested again after each wake, because a wake alone does not prove that
    // the reload is over. The reloading thread passes straight through; it would otherwise wait
    // for its own end.
    while (ws && (ws->Flags & WsOptionsReloading) && !pthread_equal(reloadingThread, pthread_self()))
        OSWaitInCriticalSection(SectionWorkingSet, tag, __LINE__);
}

void ResetUserOptions(WorkingSet* ws) {
    if (!ws)
        return;
    {
        // This lock is released before the critical section is entered, so the two are not held
        // together here.
        std::lock_guard<std::mutex> hold(valuesLock);
        processValues.UserExpiration = 7;
        processValues.PurgeMinutes = 0;
        processValues.KeyExpirationMins = 5;
        CopyCut(processValues.TrustMode, "TrustByCert", sizeof processValues.TrustMode);
        processValues.WQNameList[0] = '\0';
        processValues.ReleaseFreeMemoryMinutes = 30;
    }
    // Turns on every logging bit, which is what an on word does for each row of LoggingTable, all
    // of sense 1.
    TzkWexoSetLoggingWord(0xFFFFFFFFu);

    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    // Off for sense 0 sets the bit; on clears it. Sense 1 the other way.
    uint32_t set = WsOptionIpSecurity | WsOptionUrlSynchronization | WsOptionActiveDiscovery | WsOptionDiscoveryMaster |
                   WsOptionAnonymousAccess | WsOptionAutoDisableServer | WsLocalAccessNotAdministrator;
    // Cleared does not mean off for all of these: "Scheduler" has sense 0, so its cleared bit
    // means on, while "SleepModeCheck" has sense 1 and is off.
    uint32_t clear = WsOptionRequestLogging | WsOptionSleepModeCheck | WsOptionLocalAccessEnabled | WsOptionScheduler |
                     WsOptionTargetFileDelete | WsOptionSecureSocketLayer | WsOptionKeyExpiration | WsReleaseMemoryNow;
    // Bits in neither mask keep their state. WsOptionsReloading is one of them, so a reset in the
    // middle of a reload does not let the waiting threads go early.
    ws->Flags = (ws->Flags | set) & ~clear;

    TzkWexoReplaceString(&ws->DefaultLanguage, OSDefaultLanguage(), &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
    TzkWexoReplaceString(&ws->ClientProxy, nullptr, &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);

    for (uint32_t n = 0; n < ws->AdapterCount; ++n) {
        // Each array is tested by itself, since the adapter count alone does not show that it was
        // made.
        if (ws->DiscoveryInterval)
            ws->DiscoveryInterval[n] = 15;
        if (ws->DiscoveryGroup)
            ws->DiscoveryGroup[n] = 0;
        if (ws->DiscoveryTables && ws->DiscoveryTables[n])
            for (int slot = 0; slot < DiscoveryTableSize; ++slot)
                ws->DiscoveryTables[n][slot].MissLimit = 5;
    }

    ws->IPRestriction = 0;
    for (auto& sets : ws->IPRanges) {
        for (IPRangeSet& rangeSet : sets)
            FreeIPRangeSet(&rangeSet);
    }

    std::string text = ws->OptionString ? ws->OptionString : "";
    // Taken as beginnings, so that "DiscoveryGroup0" and "DiscoveryGroup1" go with
    // "DiscoveryGroup". The bit keywords below are matched whole. An item that no table names
    // stays in the list.
    for (const OptionKeywordRow* row = OptionKeywordTable; row->Keyword; ++row)
        RemoveItems(text, row->Keyword, true);
    for (const OptionBitRow* table : {OptionBitTable, LoggingTable})
        for (const OptionBitRow* row = table; row->Keyword; ++row)
            RemoveItems(text, row->Keyword, false);
    TzkWexoReplaceString(&ws->OptionString, text.c_str(), &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

// Searches a copy of the list, so the section is held only while copying. The first match ends the
// search. `value` may be null when the caller only asks whether the option is there, and it is
// left untouched when nothing is found.
bool FindUserOption(WorkingSet* ws, const char* keyword, char* value, size_t size) {
    if (!ws || !keyword)
        return false;
    size_t length = std::strlen(keyword);
    bool found = false;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    std::string text = ws->OptionString ? ws->OptionString : "";
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    for (size_t at = 0; at < text.size() && !found;) {
        size_t end = text.find(';', at);
        if (end == std::string::npos)
            end = text.size();
        if (ItemKeywordLength(text, at) == length && strncasecmp(text.c_str() + at, keyword, length) == 0) {
            found = true;
            size_t from = at + length;
            // In "DiscoveryInterval=15;" the keyword has 17 characters, '=' is at 17 and ';' at
            // 20, so 20 - 17 - 1 = 2 characters from 18 give "15". An item without '=' counts as
            // found with an empty value.
            std::string item = from < end && text[from] == '=' ? text.substr(from + 1, end - from - 1) : "";
            if (value && size > 0)
                CopyCut(value, item.c_str(), size);
        }
        at = end + 1;
    }
    return found;
}

// Only the record goes; what the option has set stays in force. Reading, editing and writing back
// happen in one section, so an option that another thread records meanwhile is not lost.
void RemoveUserOption(WorkingSet* ws, const char* keyword) {
    if (!ws || !keyword)
        return;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    std::string text = ws->OptionString ? ws->OptionString : "";
    RemoveItems(text, keyword, false);
    TzkWexoReplaceString(&ws->OptionString, text.c_str(), &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}
