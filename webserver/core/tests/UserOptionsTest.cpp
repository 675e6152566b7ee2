#include "webserver/core/EventLog.h"
#include "testsupport/webserver/ScratchWorkingSet.h"
#include "webserver/core/UserOptions.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string>

namespace {

class UserOptions : public ::testing::Test {
protected:
    ScratchWorkingSet scratch;
    WorkingSet* ws = scratch.ws;

    void SetUp() override { ResetUserOptions(ws); }
    void TearDown() override { ResetUserOptions(ws); }
    void Apply(const char* keyword, const char* value) { TzkWexoConfigureUserOptions(ws, keyword, value); }
    std::string Options() const { return ws->OptionString ? ws->OptionString : ""; }
};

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
    for (const auto& c : cases) {
        Apply(c.keyword, c.value);
        EXPECT_EQ((ws->Flags & c.bit) != 0, c.set) << c.keyword << "=" << c.value;
    }
    // An unknown value changes nothing and is not recorded.
    uint32_t before = ws->Flags;
    std::string recorded = Options();
    Apply("SleepModeCheck", "maybe");
    EXPECT_EQ(ws->Flags, before);
    EXPECT_EQ(Options(), recorded);
    // A keyword in no table is recorded unchanged, for the generated ini
    // file; a field of the server forms is not.
    Apply("DebugInput", "reset file");
    EXPECT_EQ(Options(), recorded);
    Apply("NoSuchOption", "on");
    EXPECT_EQ(Options(), recorded + ";NoSuchOption=on");
}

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
        ResetUserOptions(ws);
        Apply(c.keyword, c.value);
        EXPECT_EQ(Options().find(c.keyword) != std::string::npos, c.accepted) << c.keyword << "=" << c.value;
    }
    EXPECT_EQ(ws->DiscoveryInterval[0], 60u);
    EXPECT_EQ(ws->DiscoveryInterval[1], 60u);
    Apply("KeyExpirationMins", "1440");
    Apply("ReleaseFreeMemoryMinutes", "45");
    EXPECT_EQ(GetProcessOptionValues().KeyExpirationMins, 1440);
    EXPECT_EQ(GetProcessOptionValues().ReleaseFreeMemoryMinutes, 45);
}

TEST_F(UserOptions, OptionStringKeepsOneItemPerKeyword) {
    Apply("TrustMode", "TrustByName");
    Apply("TrustMode", "TrustByName");
    EXPECT_EQ(Options(), "TrustMode=TrustByName");
    EXPECT_STREQ(GetProcessOptionValues().TrustMode, "TrustByName");
    Apply("TrustMode", "");  // not one of the modes: nothing changes
    Apply("TrustMode", "TrustByNobody");
    EXPECT_EQ(Options(), "TrustMode=TrustByName");

    Apply("ClientProxySet", "on");
    Apply("ClientProxy", "proxy.example:8080");
    EXPECT_STREQ(ws->ConfiguredProxy, "proxy.example:8080");
    EXPECT_STREQ(ws->ClientProxy, "proxy.example:8080");
    EXPECT_EQ(Options(), "TrustMode=TrustByName;ClientProxySet=on;ClientProxy=proxy.example:8080");
    Apply("ClientProxy", "");
    EXPECT_EQ(ws->ConfiguredProxy, nullptr);
    EXPECT_EQ(ws->ClientProxy, nullptr);
    // The removed item took the rest of the text; its separator stays.
    EXPECT_EQ(Options(), "TrustMode=TrustByName;ClientProxySet=on;");
}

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

TEST_F(UserOptions, AKeywordInsideAnotherKeywordLeavesThatItemAlone) {
    Apply("RequestLogging", "on");
    Apply("Logging", "off");
    Apply("Logging", "on");
    EXPECT_EQ(Options(), "RequestLogging=on;Logging=on");
}

TEST_F(UserOptions, DiscoveryGroupNamesAnAdapter) {
    Apply("DiscoveryGroup1", "3");
    EXPECT_EQ(ws->DiscoveryGroup[1], 3u);
    Apply("DiscoveryGroup7", "4");  // no such adapter: recorded only
    Apply("DiscoveryGroup0", "256");
    EXPECT_EQ(ws->DiscoveryGroup[0], 0u);
    EXPECT_EQ(Options(), "DiscoveryGroup1=3;DiscoveryGroup7=4;DiscoveryGroup0=256");
}

TEST_F(UserOptions, TextOptionsAndAccessType) {
    Apply("DefaultLanguage", "German");
    EXPECT_STREQ(ws->DefaultLanguage, "Ger");
    Apply("DefaultLanguage", "");
    EXPECT_EQ(std::string(ws->DefaultLanguage).size(), 3u);
    Apply("WQNameList", std::string(259, 'a').c_str());
    EXPECT_STREQ(GetProcessOptionValues().WQNameList, "");
    Apply("WQNameList", "one;two");
    EXPECT_STREQ(GetProcessOptionValues().WQNameList, "one;two");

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
    ws->DiscoveryTables[1][7].MissLimit = 1;
    ws->Flags |= WsReleaseMemoryNow | WsShuttingDown;
    Apply("ResetToDefault", "");

    uint32_t offBits = WsOptionIpSecurity | WsOptionUrlSynchronization | WsOptionActiveDiscovery |
                       WsOptionDiscoveryMaster | WsOptionAnonymousAccess | WsOptionAutoDisableServer |
                       WsLocalAccessNotAdministrator;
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
    EXPECT_EQ(Options(), "");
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
    for (const auto& c : cases) {
        bool any = BuildIPRangeSet(ws, c.text, UserTypeOperator, IPRangeExclude);
        const IPRangeSet& set = ws->IPRanges[IPRangeExclude][UserTypeOperator];
        EXPECT_EQ(any, !c.ranges.empty()) << c.text;
        ASSERT_EQ(set.Count, c.ranges.size()) << c.text;
        const IPRangeEntry* entry = set.List;
        for (const auto& range : c.ranges) {
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->Low, Address(range.first)) << c.text;
            EXPECT_EQ(entry->High, Address(range.second)) << c.text;
            entry = entry->Next;
        }
        EXPECT_EQ(entry, nullptr);
    }
    // The six keywords fill the six sets.
    Apply("AdministratorIPInclude", "1.1.1.1");
    Apply("UserIPExclude", "2.2.2.2,3.3.3.3");
    EXPECT_EQ(ws->IPRanges[IPRangeInclude][UserTypeAdministrator].Count, 1u);
    EXPECT_EQ(ws->IPRanges[IPRangeExclude][UserTypeUser].Count, 2u);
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
