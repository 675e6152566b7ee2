// The configuration and extension files of running server instances: what
// an instance writes at its start, what a second instance keeps, the
// identity a start takes from the file, and what the master learns of an
// agent's extensions.
#include "webserver/core/ExtensionRegistry.h"
#include "testsupport/webserver/ServerFixture.h"
#include "webserver/services/tests/ServicesTestSupport.h"
#include "webserver/core/UniqueNames.h"

#include <gtest/gtest.h>

namespace {

// The fixture reads results from two places: the configuration file in the scratch directory,
// taken as raw bytes at fixed offsets, and the extension registry in the memory of a running
// instance. A test starts its instances through ServerTest and then looks at what they left in
// either.
class ServicesServer : public ServerTest {
protected:
    std::string ConfigurationData() { return ReadTextFile(scratch.File("TZKWEXD.CFG")); }
    // Each record begins with its own size, so the walk starts behind the header, whose first word
    // is its size too, and steps from size to size. With a 144 byte header and one 348 byte record
    // it reads at 144 and stops at 492, the end. A size of zero also ends it, as the step would
    // otherwise never advance.
    std::vector<std::string> RecordNames() {
        std::string data = ConfigurationData();
        std::vector<std::string> names;
        for (size_t at = WordAt(data, 0); at + 4 <= data.size() && WordAt(data, at) != 0; at += WordAt(data, at))
            names.push_back(TextAt(data, at + 4, 260));
        return names;
    }
    // The lists of the registry entry as text; empty while there is none.
    static std::string ListsOf(WorkingSet* ws, const char* name, unsigned port) {
        std::string text;
        // The instance is running while the test looks, so its list is walked under the lock. The
        // result is an own string, which stays valid after the lock is given up. ListsText starts
        // with "D" even for an entry without lists, so an empty text can only mean that no entry
        // matched.
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        for (WEXOIsapiReference* r = ws->Extensions; r && text.empty(); r = r->Next)
            if (std::string(r->Name) == name && std::string(r->HostInetPort) == std::to_string(port))
                text = ListsText(r);
        OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
        return text;
    }
};

TEST_F(ServicesServer, AnInstanceRecordsItselfAndListsItsRootFirstInItsExtensionFile) {
    WorkingSet* ws = Start();
    ASSERT_NE(ws, nullptr);
    std::string data = ConfigurationData();
    // The 144 byte header and one record of 348 bytes.
    ASSERT_EQ(data.size(), 492u);
    EXPECT_EQ(WordAt(data, 0), 144u);
    EXPECT_EQ(TextAt(data, 4, 64), ws->SystemName);
    EXPECT_EQ(TextAt(data, 68, 64), ws->DeviceId);
    EXPECT_EQ(WordAt(data, 132), ws->LastUser);
    EXPECT_EQ(WordAt(data, 140), ws->ServerId);
    EXPECT_EQ(WordAt(data, 144), 348u);
    EXPECT_EQ(TextAt(data, 148, 260), "sentrid");
    // Offsets in the record count from 144: its size takes 4 bytes and its name 260, so this word
    // follows at 264, byte 408 of the file.
    EXPECT_EQ(WordAt(data, 144 + 264), ws->ConfigurationId);
    EXPECT_EQ(WordAt(data, 144 + 268), 2301u);
    EXPECT_EQ(WordAt(data, 144 + 276), 0x76001758u);

    char digits[8];
    // The mask keeps 30 bits of the id, just what six base-32 digits of five bits can hold.
    std::string ex =
        scratch.File(std::string("EX") + EncodeBase32(ws->ConfigurationId & 0x3FFFFFFF, digits, 6) + ".CFG");
    std::string entries = ReadTextFile(ex);
    // A lower bound, since other entries may follow the first; only the first is checked here.
    ASSERT_GE(entries.size(), 2036u);
    EXPECT_EQ(WordAt(entries, 0), 2036u);
    EXPECT_EQ(TextAt(entries, 4, 260), "/");
    EXPECT_EQ(TextAt(entries, 2028, 8), "2301");

    // A second instance keeps the first's record; each writes its own last.
    WEXOStartupInfo second = MakeInfo("diag_vek_get");
    second.Flags |= StartupAgentOnly;
    WorkingSet* client = Start(second);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(RecordNames(), (std::vector<std::string>{"sentrid", "diag_vek_get"}));
    // Writing the first instance's record again moves it behind the other one and leaves no second
    // copy, so the order of the names turns round.
    StampConfiguration(ws, 0);
    EXPECT_EQ(RecordNames(), (std::vector<std::string>{"diag_vek_get", "sentrid"}));
}

TEST_F(ServicesServer, AHeaderOfAnotherSystemLeavesTheStartedIdentityAndIsReplaced) {
    std::string header(144, '\0');
    // Pairs of offset and value: the header size, then the last user number at 132 and the server
    // id at 140.
    uint32_t words[][2] = {{0, 144}, {132, 500}, {140, 0xBADBAD}};
    for (auto& w : words)
        std::memcpy(&header[w[0]], &w[1], 4);
    std::memcpy(&header[4], "othersystem", 11);
    std::memcpy(&header[68], "otherdevice", 11);
    // The file has to be in place before Start, which is when the instance takes its identity.
    WriteBinaryFile(scratch.File("TZKWEXD.CFG"), header);
    WorkingSet* ws = Start();
    ASSERT_NE(ws, nullptr);
    EXPECT_NE(ws->ServerId, 0xBADBADu);
    EXPECT_NE(ws->LastUser, 500u);
    EXPECT_STRNE(ws->DeviceId, "otherdevice");
    std::string data = ConfigurationData();
    EXPECT_EQ(TextAt(data, 4, 64), ws->SystemName);
    EXPECT_EQ(WordAt(data, 140), ws->ServerId);
}

TEST_F(ServicesServer, UserNumbersGoOnAcrossRestarts) {
    WorkingSet* ws = Start();
    ASSERT_NE(ws, nullptr);
    uint32_t first = AllocateUserNumber(ws);
    EXPECT_EQ(AllocateUserNumber(ws), first + 1);
    // Copied before the stop, because ws is pointed at the new instance afterwards.
    uint32_t id = ws->ServerId;
    Stop(ws);
    ws = Start();
    ASSERT_NE(ws, nullptr);
    // The sessions of the requests meanwhile took numbers too.
    EXPECT_GT(AllocateUserNumber(ws), first + 1);
    EXPECT_EQ(ws->ServerId, id);
}

TEST_F(ServicesServer, AnExtensionOfAnAgentShowsInTheMasterWithItsTexts) {
    WorkingSet* master = Start();
    ASSERT_NE(master, nullptr);
    WEXOStartupInfo second = MakeInfo("diag_vek_get");
    WorkingSet* agent = Start(second);
    ASSERT_NE(agent, nullptr);
    unsigned port = CurrentPort(agent);
    // The port tells the agent's entry from one of the master, so the two must differ for ListsOf
    // to find the right one.
    ASSERT_NE(port, 2301u);
    ExtensionRecord record("/agentpages", "/srv/agentpages");
    record.Describe({{"ENG", "Agent pages"}, {"GER", "Seiten"}})
        .Property("Run", {{"ENG", "Run the agent"}}, 2, 4)
        .Status("Health", {{"ENG", "Healthy"}}, 1, 7);
    record.image().HttpExtensionProc = [](EXTENSION_CONTROL_BLOCK*) -> uint32_t { return 1; };
    ASSERT_EQ(WEXORegisterIsapiExtension(agent, record.get()), 0);
    // The master learns of the entry some time after the registration returns, so the test polls
    // instead of looking once.
    ASSERT_TRUE(Eventually([&] { return !ListsOf(master, "/agentpages", port).empty(); }, std::chrono::seconds(60)));
    std::string learned = ListsOf(master, "/agentpages", port);
    EXPECT_EQ(learned, ListsOf(agent, "/agentpages", port));
    // get() can be called again here because it adds its list ends only once, so the text matches
    // that of the registered record.
    EXPECT_EQ(learned, ListsText(record.get()));
}

}  // namespace
