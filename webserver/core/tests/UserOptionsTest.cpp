/*
 * Feeds keyword and value pairs to the user option code and checks what they change: flag bits and
 * fields of the working set, the process-wide option values and logging word, and OptionString,
 * the text that records accepted options. The fixture's tests apply options through
 * TzkWexoConfigureUserOptions, while the plain tests call the value, language and address helpers
 * directly. Since part of the state belongs to the process, the fixture resets the options before
 * and after its tests.
 */
#include "webserver/core/EventLog.h"
#include "testsupport/webserver/ScratchWorkingSet.h"
#include "webserver/core/UserOptions.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string>

namespace {

// The reset runs on both sides of a test because the logging word and GetProcessOptionValues take
// no working set: a value left there would outlive the scratch working set and reach the next test
// in this process.
class UserOptions : public ::testing::Test {
protected:
    // Must stay declared before ws, which is initialized from it; members are initialized in the
    // order of their declaration.
    ScratchWorkingSet scratch;
    WorkingSet* ws = scratch.ws;

    void SetUp() override { ResetUserOptions(ws); }
    void TearDown() override { ResetUserOptions(ws); }
    void Apply(const char* keyword, const char* value) { TzkWexoConfigureUserOptions(ws, keyword, value); }
    // A null OptionString reads as empty text, since a std::string must not be built from a null
    // pointer.
    std::string Options() const { return ws->OptionString ? ws->OptionString : ""; }
};

// A value matches when it is the beginning of a word, whatever its case. An ambiguous beginning
// counts as on: "o" starts both on and off, the empty text starts all the words, and both give 1.
// Text longer than the word it starts with, such as "enabledx", matches nothing and gives -1.
TEST(UserOptionValues, PrefixesOfTheOnAndOffWords) {
    const struct {
        const char* value;
        int word;
    } cases[] = {{"e", 1},   {"YES", 1}, {"", 1},      {"TRUE", 1},   {"o", 1},         {"n", 0},
                 {"off", 0}, {"Dis", 0}, {"false", 0}, {"maybe", -1}, {"enabledx", -1}, {"nope", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(OptionValueWord(c.value), c.word) << c.value;
}

TEST_F(UserOptions, BitOptionsFollowTheirSense) {
    const struct {
        const char* keyword;
        const char* value;
        uint32_t bit;
        // The expected state of the bit, not of the option. Some bits mean off: IpSecurity
        // "enabled" clears its bit and "disabled" sets it, while RequestLogging "true" sets its
        // own.
        bool set;
    } cases[] = {
        {"SleepModeCheck", "e", WsOptionSleepModeCheck, true},
        {"SleepModeCheck", "n", WsOptionSleepModeCheck, false},
        {"SleepModeCheck", "YES", WsOptionSleepModeCheck, true},
        {"SleepModeCheck", "", WsOptionSleepModeCheck, true},
        {"IpSecurity", "enabled", WsOptionIpSecurity, false},
        {"IpSecurity", "disabled", WsOptionIpSecurity, true},
        {"secureSOCKETlayer", "off", WsOptionSecureSocketLayer, true},
        {"Scheduler", "on", WsOptionScheduler, false},
        {"RequestLogging", "true", WsOptionRequestLogging, true},
    };
    // The rows run on one working set without a reset between them, so their order matters:
    // SleepModeCheck "n" has to clear the bit that the row before it set.
    for (const auto& c : cases) {
        Apply(c.keyword, c.value);
        EXPECT_EQ((ws->Flags & c.bit) != 0, c.set) << c.keyword << "=" << c.value;
    }
    // An unknown value changes nothing and is not recorded.
    uint32_t before = ws->Flags;
    // Kept as a snapshot because the rows above have already recorded several items; the refused
    // and ignored keywords below must leave exactly this text.
    std::string recorded = Options();
    Apply("SleepModeCheck", "maybe");
    EXPECT_EQ(ws->Flags, before);
    EXPECT_EQ(Options(), recorded);
    // Neither a keyword in no table nor a field of the server forms is
    // recorded.
    Apply("DebugInput", "reset file");
    EXPECT_EQ(Options(), recorded);
    Apply("NoSuchOption", "on");
    EXPECT_EQ(Options(), recorded);
}

// The logging word belongs to the process, so it is read back without the working set. Switching
// Logging off and on moves the LoggingEnabled bit, and the reset then has to restore the
// EventSecurityError bit cleared at the start as well, since it expects all 32 bits set.
TEST_F(UserOptions, LoggingOptionsChangeTheProcessLoggingWord) {
    Apply("SecurityError", "off");
    EXPECT_EQ(TzkWexoGetLoggingWord() & EventSecurityError, 0u);
    Apply("Logging", "no");
    EXPECT_EQ(TzkWexoGetLoggingWord() & LoggingEnabled, 0u);
    Apply("Logging", "yes");
    EXPECT_NE(TzkWexoGetLoggingWord() & LoggingEnabled, 0u);
    ResetUserOptions(ws);
    EXPECT_EQ(TzkWexoGetLoggingWord(), 0xFFFFFFFFu);
}

TEST_F(UserOptions, NumbersOutsideTheirRangeAreIgnoredAndNotRecorded) {
    const struct {
        const char* keyword;
        const char* value;
        bool accepted;
    } cases[] = {
        {"KeyExpirationMins", "0", false},        {"KeyExpirationMins", "1441", false},
        {"KeyExpirationMins", "x", false},        {"KeyExpirationMins", "1440", true},
        {"ReleaseFreeMemoryMinutes", "0", false}, {"ReleaseFreeMemoryMinutes", "45", true},
        {"DiscoveryInterval", "61", false},       {"DiscoveryInterval", "60", true},
    };
    for (const auto& c : cases) {
        // Empties the recorded text so that the search below finds just this row's item. An item
        // left by an accepted value would make a later refused value of the same keyword look
        // recorded.
        ResetUserOptions(ws);
        Apply(c.keyword, c.value);
        EXPECT_EQ(Options().find(c.keyword) != std::string::npos, c.accepted) << c.keyword << "=" << c.value;
    }
    // Still holds the value of the last row, after which no reset ran. The keyword without an
    // adapter number sets the interval of both adapters.
    EXPECT_EQ(ws->DiscoveryInterval[0], 60u);
    EXPECT_EQ(ws->DiscoveryInterval[1], 60u);
    // Applied again because the resets between the rows took the accepted values back to their
    // defaults.
    Apply("KeyExpirationMins", "1440");
    Apply("ReleaseFreeMemoryMinutes", "45");
    EXPECT_EQ(GetProcessOptionValues().KeyExpirationMins, 1440);
    EXPECT_EQ(GetProcessOptionValues().ReleaseFreeMemoryMinutes, 45);
}

// Applying a keyword again replaces its item instead of adding one, and new keywords go to the
// end, so the text keeps the order in which keywords first appeared.
TEST_F(UserOptions, OptionStringKeepsOneItemPerKeyword) {
    Apply("TrustMode", "TrustByName");
    Apply("TrustMode", "TrustByName");
    EXPECT_EQ(Options(), "TrustMode=TrustByName");
    EXPECT_STREQ(GetProcessOptionValues().TrustMode, "TrustByName");
    Apply("TrustMode", "");  // not one of the modes: nothing changes
    Apply("TrustMode", "TrustByNobody");
    EXPECT_EQ(Options(), "TrustMode=TrustByName");

    // With the switch already on, the proxy applied next goes straight into use, so both
    // ConfiguredProxy and ClientProxy must show it.
    Apply("ClientProxySet", "on");
    Apply("ClientProxy", "proxy.example:8080");
    EXPECT_STREQ(ws->ConfiguredProxy, "proxy.example:8080");
    EXPECT_STREQ(ws->ClientProxy, "proxy.example:8080");
    EXPECT_EQ(Options(), "TrustMode=TrustByName;ClientProxySet=on;ClientProxy=proxy.example:8080");
    // An empty proxy is an accepted value that clears both pointers and removes the item, unlike
    // the empty TrustMode above, which is refused and leaves its item in place.
    Apply("ClientProxy", "");
    EXPECT_EQ(ws->ConfiguredProxy, nullptr);
    EXPECT_EQ(ws->ClientProxy, nullptr);
    // The removed item took the rest of the text; its separator stays.
    EXPECT_EQ(Options(), "TrustMode=TrustByName;ClientProxySet=on;");
}

// ConfiguredProxy keeps the text that was set, and ClientProxy is the one in use, null while the
// switch is off. The two options may come in either order: here the proxy comes first and takes
// effect when the switch goes on. Switching off clears ClientProxy but keeps the configured text
// for the next time.
TEST_F(UserOptions, ClientProxySetChoosesTheProxyInUse) {
    Apply("ClientProxy", "p:1");
    EXPECT_STREQ(ws->ConfiguredProxy, "p:1");
    EXPECT_EQ(ws->ClientProxy, nullptr);
    Apply("ClientProxySet", "yes");
    EXPECT_EQ(ws->ClientProxySet, 1);
    EXPECT_STREQ(ws->ClientProxy, "p:1");
    Apply("ClientProxySet", "no");
    EXPECT_EQ(ws->ClientProxy, nullptr);
    EXPECT_STREQ(ws->ConfiguredProxy, "p:1");
}

// "Logging" also occurs seven characters into "RequestLogging", so a plain text search for the
// keyword would hit the wrong item. Replacing off by on must change the second item and leave the
// first as it was.
TEST_F(UserOptions, AKeywordInsideAnotherKeywordLeavesThatItemAlone) {
    Apply("RequestLogging", "on");
    Apply("Logging", "off");
    Apply("Logging", "on");
    EXPECT_EQ(Options(), "RequestLogging=on;Logging=on");
}

TEST_F(UserOptions, DiscoveryGroupNamesAnAdapter) {
    Apply("DiscoveryGroup1", "3");
    EXPECT_EQ(ws->DiscoveryGroup[1], 3u);
    // Group 1 already holds 3, so a refused number that reached it would show. 4294967297 is 2^32
    // + 1: cut to 32 bits it would become 1 and store 4 there.
    Apply("DiscoveryGroup7", "4");           // no such adapter: refused
    Apply("DiscoveryGroup4294967297", "4");  // no int: refused
    Apply("DiscoveryGroup0", "256");         // out of range: refused
    Apply("DiscoveryGroupX", "1");           // no adapter's number: refused
    EXPECT_EQ(ws->DiscoveryGroup[0], 0u);
    EXPECT_EQ(ws->DiscoveryGroup[1], 3u);
    EXPECT_EQ(Options(), "DiscoveryGroup1=3");
    // Which numbers name an adapter depends on the instance.
    ASSERT_EQ(ws->AdapterCount, 2u);
    // With two adapters the valid suffixes are 0 and 1, so 2 is refused once a working set is
    // passed. The keyword without a number stays valid.
    EXPECT_EQ(CheckUserOption("DiscoveryGroup1", "0", ws), OptionCheck::Accepted);
    EXPECT_EQ(CheckUserOption("DiscoveryGroup2", "0", ws), OptionCheck::Refused);
    EXPECT_EQ(CheckUserOption("DiscoveryGroup", "0", ws), OptionCheck::Accepted);
}

TEST_F(UserOptions, TextOptionsAndAccessType) {
    // Letters beyond the third are dropped, so "German" is stored as "Ger". The empty value
    // selects the platform's language, which varies by machine; hence just its length is checked.
    Apply("DefaultLanguage", "German");
    EXPECT_STREQ(ws->DefaultLanguage, "Ger");
    Apply("DefaultLanguage", "");
    EXPECT_EQ(std::string(ws->DefaultLanguage).size(), 3u);
    // Too long by the option's own limit: the whole value is refused, not cut, and the list stays
    // empty as the reset left it.
    Apply("WQNameList", std::string(259, 'a').c_str());
    EXPECT_STREQ(GetProcessOptionValues().WQNameList, "");
    Apply("WQNameList", "one,two");
    EXPECT_STREQ(GetProcessOptionValues().WQNameList, "one,two");
    Apply("WQNameList", "one;two");  // would be two entries of the ini file
    EXPECT_STREQ(GetProcessOptionValues().WQNameList, "one,two");

    // The bit is set when local access is not that of an administrator, which is the state after a
    // reset. "administrator group" clears it and "Operator" sets it again.
    EXPECT_NE(ws->Flags & WsLocalAccessNotAdministrator, 0u);
    Apply("LocalAccessType", "administrator group");
    EXPECT_EQ(ws->Flags & WsLocalAccessNotAdministrator, 0u);
    Apply("LocalAccessType", "Operator");
    EXPECT_NE(ws->Flags & WsLocalAccessNotAdministrator, 0u);
    Apply("IPRestriction", "on");
    EXPECT_EQ(ws->IPRestriction, 1);
}

TEST_F(UserOptions, ResetRestoresEveryDefault) {
    Apply("KeyExpirationMins", "9");
    Apply("AnonymousAccess", "on");
    Apply("SleepModeCheck", "on");
    Apply("Scheduler", "off");
    Apply("DiscoveryInterval", "30");
    Apply("DiscoveryGroup1", "3");
    Apply("UserIPInclude", "10.0.0.1");
    Apply("IPRestriction", "on");
    // Written directly rather than through an option, to show that the reset also restores the
    // discovery tables, here entry 7 of adapter 1.
    ws->DiscoveryTables[1][7].MissLimit = 1;
    // Two bits that the reset must treat differently: the pending memory release is dropped, while
    // the shutdown state has to survive.
    ws->Flags |= WsReleaseMemoryNow | WsShuttingDown;
    Apply("ResetToDefault", "");

    // The bits that the defaults set. The names tell the state of the bits' options poorly:
    // RequestLogging is in the other group, and its cleared bit means off.
    uint32_t offBits = WsOptionIpSecurity | WsOptionUrlSynchronization | WsOptionActiveDiscovery |
                       WsOptionDiscoveryMaster | WsOptionAnonymousAccess | WsOptionAutoDisableServer |
                       WsLocalAccessNotAdministrator;
    // The bits that the defaults clear. SleepModeCheck "on" and Scheduler "off" both set their
    // bits above, so the reset has real work to do here.
    uint32_t onBits = WsOptionRequestLogging | WsOptionSleepModeCheck | WsOptionLocalAccessEnabled | WsOptionScheduler |
                      WsOptionTargetFileDelete | WsOptionSecureSocketLayer | WsOptionKeyExpiration | WsReleaseMemoryNow;
    EXPECT_EQ(ws->Flags & offBits, offBits);
    EXPECT_EQ(ws->Flags & onBits, 0u);
    EXPECT_NE(ws->Flags & WsShuttingDown, 0u);  // state bits stay
    EXPECT_EQ(GetProcessOptionValues().KeyExpirationMins, 5);
    EXPECT_STREQ(GetProcessOptionValues().TrustMode, "TrustByCert");
    EXPECT_EQ(ws->DiscoveryInterval[0], 15u);
    EXPECT_EQ(ws->DiscoveryGroup[1], 0u);
    EXPECT_EQ(ws->DiscoveryTables[1][7].MissLimit, 5);
    EXPECT_EQ(ws->IPRestriction, 0);
    EXPECT_EQ(ws->IPRanges[IPRangeInclude][UserTypeUser].List, nullptr);
    EXPECT_EQ(ws->IPRanges[IPRangeInclude][UserTypeUser].Count, 0u);
    // ResetToDefault came in as a keyword like the others, yet it leaves no item of its own
    // behind.
    EXPECT_EQ(Options(), "");
}

// Every value is checked by its keyword's type; a name or value that would
// make a second entry, line or section of an ini file is refused whatever
// the keyword.
TEST(UserOptionChecks, EveryValueByTheTypeOfItsKeyword) {
    // Short names keep the table readable. Refused takes precedence over Unknown: the unlisted
    // keyword Baz with "a;b" is Refused because of the separator, while NoSuchOption with a
    // harmless "on" is Unknown.
    const OptionCheck A = OptionCheck::Accepted, R = OptionCheck::Refused, U = OptionCheck::Unknown,
                      F = OptionCheck::FormField;
    const struct {
        const char* keyword;
        // A std::string rather than a pointer, so that a row can hold a value built on the spot,
        // such as the 259 letters.
        std::string value;
        OptionCheck check;
    } cases[] = {
        // Languages: letters, or empty for the platform's.
        {"DefaultLanguage", "ENG", A},
        {"DefaultLanguage", "jpn", A},
        {"DefaultLanguage", "German", A},
        {"DefaultLanguage", "", A},
        {"DefaultLanguage", "..", R},
        {"DefaultLanguage", "../", R},
        {"DefaultLanguage", "%2e%2e", R},
        {"DefaultLanguage", "/", R},
        {"DefaultLanguage", "E/G", R},
        {"DefaultLanguage", "en-US", R},
        // Numbers: whole, digits only (blanks around them aside), within their
        // range.
        {"KeyExpirationMins", "1", A},
        {"KeyExpirationMins", "1440", A},
        {"KeyExpirationMins", "0", R},
        {"KeyExpirationMins", "1441", R},
        {"KeyExpirationMins", "-5", R},
        {"KeyExpirationMins", "5x", R},
        {"KeyExpirationMins", " 5 ", A},
        {"KeyExpirationMins", "5\t", R},
        {"KeyExpirationMins", "1.5", R},
        {"KeyExpirationMins", "99999999999", R},
        {"KeyExpirationMins", "", R},
        {"DiscoveryInterval", "60", A},
        {"DiscoveryInterval", "61", R},
        {"ReleaseFreeMemoryMinutes", "abc", R},
        {"DiscoveryGroup", "255", A},
        {"DiscoveryGroup12", "0", A},
        {"DiscoveryGroup12", "256", R},
        {"DiscoveryGroupX", "1", R},
        // On and off words.
        {"RequestLogging", "on", A},
        {"RequestLogging", "", A},
        {"LocalAccessEnabled", "false", A},
        {"IPRestriction", "yes", A},
        {"ClientProxySet", "maybe", R},
        {"SleepModeCheck", "on;RequestLogging=on", R},
        // Any text: on enables the local access, anything else disables it.
        {"LocalSecurityAccess", "anything", A},
        {"LocalSecurityAccess", "0", A},
        {"LocalSecurityAccess", "a\x01b", R},
        {"DiscoveryGroup4294967296", "1", R},
        {"DiscoveryGroup-1", "1", R},
        {"DiscoveryGroup1x", "1", R},
        // Names, addresses and words by their form.
        {"TrustMode", "trustbyname", A},
        {"TrustMode", "TrustByNobody", R},
        {"WQNameList", "wq1.example, wq-2", A},
        {"WQNameList", "a;b", R},
        {"WQNameList", std::string(259, 'a'), R},
        {"ClientProxy", "http://proxy.example:8080", A},
        {"ClientProxy", "", A},
        {"ClientProxy", "proxy example", R},
        {"ClientProxy", "proxy.example:1", A},
        {"ClientProxy", "proxy.example:65535/", A},
        {"ClientProxy", "proxy.example", A},
        {"ClientProxy", "x:99999", R},
        {"ClientProxy", "x:0", R},
        {"ClientProxy", "x:", R},
        {"ClientProxy", "x:8080x", R},
        {"ClientProxy", ":8080", R},
        {"ClientProxy", "http://", R},
        {"ClientProxy", "://x:80", R},
        {"ClientProxy", "x:80:80", R},
        // Addresses of four numbers 0 to 255; ranges low to high.
        {"UserIPInclude", "10.0.0.1-10.0.0.9, 10.1.1.1", A},
        {"UserIPInclude", "0.0.0.0-255.255.255.255", A},
        {"UserIPInclude", "1.2.3.4-1.2.3.4", A},
        {"UserIPInclude", "", A},
        {"AdministratorIPInclude", "300.1.1.1", R},
        {"AdministratorIPInclude", "1.2.3", R},
        {"AdministratorIPInclude", "1.2.3.4.5", R},
        {"AdministratorIPInclude", "1.2.3.0004", R},
        {"AdministratorIPInclude", "1..2.3", R},
        {"AdministratorIPInclude", "1.2.3.4 5.6.7.8", R},
        {"UserIPExclude", "1.2.3.4-1.2.3.3", R},
        {"UserIPExclude", "2.0.0.0-1.255.255.255", R},
        {"UserIPExclude", "1.2.3.4-", R},
        {"UserIPExclude", "-1.2.3.4", R},
        {"UserIPExclude", "1.2.3.4,", R},
        {"UserIPExclude", "1.2.3.4--1.2.3.5", R},
        {"AdministratorIPExclude", "10.0.0.1;x", R},
        {"OperatorIPInclude", "10.0.0.1<b>", R},
        {"LocalAccessType", "Administrator", A},
        {"LocalAccessType", "administrator group", A},
        {"LocalAccessType", "Anonymous\r\nLocalAccessEnabled=true", R},
        {"ResetToDefault", "", A},
        // Whatever the keyword: no second entry, line or section.
        {"Bar", "x;RequestLogging=on;[Evil]=1", R},
        {"Baz", "a;b", R},
        {"Baz", "a\r\nInjected=1", R},
        {"Baz", "a\tb", R},
        {"[Evil]", "1", R},
        {"Bad=Name", "1", R},
        {"Bad;Name", "1", R},
        {"", "1", R},
        // Keywords of no table are ignored, fields of the forms never stored.
        {"NoSuchOption", "on", U},
        {"Injected", "1", U},
        {"DebugInput", "reset file", F},
        {"ChangePassword", "x", F},
    };
    // No working set is passed, so an adapter number is checked for its form but not against an
    // adapter count: DiscoveryGroup12 is accepted here, though an instance with two adapters would
    // refuse even DiscoveryGroup2.
    for (const auto& c : cases)
        EXPECT_EQ(CheckUserOption(c.keyword, c.value.c_str()), c.check) << c.keyword << "=" << c.value;
}

TEST_F(UserOptions, ARefusedValueChangesNothingAndIsNotRecorded) {
    Apply("DefaultLanguage", "jpn");
    Apply("WQNameList", "wq1");
    std::string recorded = Options();
    for (const char* value : {"..", "../", "/", "%2e%2e", "a;b", "a\r\nb"})
        Apply("DefaultLanguage", value);
    // The part before the separator must not be taken on its own: WQNameList stays "wq1" instead
    // of becoming "a", and KeyExpirationMins keeps its default of 5 instead of 7.
    Apply("WQNameList", "a;LocalAccessEnabled=true");
    Apply("KeyExpirationMins", "7;Logging=off");
    EXPECT_STREQ(ws->DefaultLanguage, "jpn");
    EXPECT_STREQ(GetProcessOptionValues().WQNameList, "wq1");
    EXPECT_EQ(GetProcessOptionValues().KeyExpirationMins, 5);
    EXPECT_EQ(Options(), recorded);
}

// Stricter than the DefaultLanguage option, which accepts "German" and cuts it and takes the empty
// text for the platform's language. Here four letters, the empty text and a null pointer all fail.
TEST(UserOptionChecks, LanguageCodesAreOneToThreeLetters) {
    for (const char* good : {"ENG", "jpn", "de", "E"})
        EXPECT_TRUE(ValidLanguageCode(good)) << good;
    // The list's type is spelled out because nullptr has a type of its own, and the element type
    // could not be deduced from a mix of it and string literals.
    for (const char* bad : std::initializer_list<const char*>{"", "..", "../", "/", "ENGL", "e1", "%2e", nullptr})
        EXPECT_FALSE(ValidLanguageCode(bad)) << (bad ? bad : "none");
}

uint32_t Address(const char* text) { return inet_addr(text); }

TEST_F(UserOptions, IpRangeSetsParseAddressesAndRanges) {
    const struct {
        const char* text;
        std::vector<std::pair<const char*, const char*>> ranges;
    } cases[] = {
        {"10.0.0.9-10.0.0.1", {{"10.0.0.1", "10.0.0.9"}}},
        {"1.2.3.300", {}},
        {"1.2.3.4-", {{"1.2.3.4", "1.2.3.4"}}},
        {"1.2.3.4-9.9.9.999", {{"1.2.3.4", "1.2.3.4"}}},
        {"1.2.3.4,bad,5.6.7.8-5.6.8.1", {{"1.2.3.4", "1.2.3.4"}, {"5.6.7.8", "5.6.8.1"}}},
        {"2.0.0.1-1.255.255.255", {{"1.255.255.255", "2.0.0.1"}}},
        {"", {}},
    };
    // All rows build the same set, so a build has to replace the ranges of the row before;
    // otherwise Count would grow from row to row. The result is true when at least one range was
    // stored.
    for (const auto& c : cases) {
        bool any = BuildIPRangeSet(ws, c.text, UserTypeOperator, IPRangeExclude);
        // The set is indexed by include or exclude first and then by user type, the reverse of the
        // argument order of BuildIPRangeSet.
        const IPRangeSet& set = ws->IPRanges[IPRangeExclude][UserTypeOperator];
        EXPECT_EQ(any, !c.ranges.empty()) << c.text;
        ASSERT_EQ(set.Count, c.ranges.size()) << c.text;
        const IPRangeEntry* entry = set.List;
        for (const auto& range : c.ranges) {
            // Ends the test before a null entry is dereferenced, should the list be shorter than
            // Count says.
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->Low, Address(range.first)) << c.text;
            EXPECT_EQ(entry->High, Address(range.second)) << c.text;
            entry = entry->Next;
        }
        // The list must also end where Count says, with no entry left over.
        EXPECT_EQ(entry, nullptr);
    }
    // The six keywords fill the six sets.
    Apply("AdministratorIPInclude", "1.1.1.1");
    Apply("UserIPExclude", "2.2.2.2,3.3.3.3");
    EXPECT_EQ(ws->IPRanges[IPRangeInclude][UserTypeAdministrator].Count, 1u);
    EXPECT_EQ(ws->IPRanges[IPRangeExclude][UserTypeUser].Count, 2u);
    // Stays empty although the include set of another user type and the exclude set of this one
    // were filled, so neither keyword spills into a neighbouring set.
    EXPECT_EQ(ws->IPRanges[IPRangeInclude][UserTypeUser].Count, 0u);
}

TEST(IpAddresses, CompareByFirstByteFirst) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {{"1.2.3.4", "1.2.3.4", 0},
                 {"1.2.3.4", "1.2.3.5", -1},
                 {"2.0.0.0", "1.255.255.255", 1},
                 {"10.0.0.1", "9.0.0.1", 1},
                 {"0.0.1.0", "0.0.0.255", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(CompareIpAddress(Address(c.a), Address(c.b)), c.order) << c.a << " " << c.b;
}

}  // namespace
