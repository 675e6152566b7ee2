// The extension files EX<id>.CFG: their fixed layout, what another instance
// learns from them, and reads of damaged files.
#include "webserver/core/ExtensionRegistry.h"
#include "testsupport/FileRoom.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/services/tests/ServicesTestSupport.h"
#include "webserver/core/WorkingSet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Size in bytes of the fixed part of one entry. The last field starts at offset 2028 and is 8
// wide, so 2028 + 8 = 2036, and the entry's lists follow directly. An entry without lists takes
// exactly this much.
constexpr size_t ImageSize = 2036;

// A loopback listener on a port the system chose.
class Listener {
public:
    // The zeroed address leaves sin_port at 0, which makes bind pick a free port; getsockname then
    // reads the chosen one back. If a step fails, port stays 0, which the fixture checks before it
    // goes on. Nothing calls accept: the kernel completes a connection from the backlog by itself,
    // so a probe of the port succeeds.
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 1) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~Listener() { close(fd_); }
    // A copy would close the same descriptor a second time.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    unsigned port = 0;

private:
    int fd_;
};

// Lays the words out in the byte order of the host, as they stand in memory, so it can be compared
// with records written straight from memory.
std::string Words(std::initializer_list<uint32_t> words) {
    std::string data;
    for (uint32_t w : words)
        data.append(reinterpret_cast<const char*>(&w), 4);
    return data;
}

// The explicit size keeps zeros inside the text. A string built from the bare pointer would end at
// the first one, and "ENG\0Diag" would shrink to "ENG".
std::string Bytes(const char* text, size_t size) { return std::string(text, size); }

// A failed ASSERT leaves only this helper, not the test that called it. The test is marked as
// failed but runs on with the entry absent.
void Register(ServicesInstance& instance, ExtensionRecord& record) {
    ASSERT_EQ(WEXORegisterIsapiExtension(instance.get(), record.get()), 0) << record.image().Name;
}

// Removes the head until the list is empty. The loop ends only because each removal makes the next
// entry the new head.
void ClearRegistry(WorkingSet* ws) {
    while (ws->Extensions)
        RemoveIsapiReference(ws, ws->Extensions, 1);
}

// Compares names with case and ignores the port, so it gives the first match when two instances
// use the same name, and null when there is none.
WEXOIsapiReference* Entry(WorkingSet* ws, const std::string& name) {
    for (WEXOIsapiReference* r = ws->Extensions; r; r = r->Next)
        if (name == r->Name)
            return r;
    return nullptr;
}

// Keeps the list order, so comparisons with the result also check the order in which entries were
// registered.
std::vector<std::string> Names(WorkingSet* ws) {
    std::vector<std::string> names;
    for (const WEXOIsapiReference* r = ws->Extensions; r; r = r->Next)
        names.push_back(r->Name);
    return names;
}

// A save that cannot be written whole (here a file size limit stands in for
// a full disk) leaves the file as it was; the next save with room writes it.
TEST(ExtensionFile, ASaveThatDoesNotFitLeavesTheFileAsItWas) {
    ScratchDir scratch;
    ServicesInstance master(scratch, "sentrid", 2301, 1);
    ExtensionRecord first("/diagnostics", "/srv/diag");
    first.image().HttpExtensionProc = [](EXTENSION_CONTROL_BLOCK*) -> uint32_t { return 1; };
    Register(master, first);
    const std::string path = ExtensionFilePath(master.get(), 1);
    // The first record brings no lists, so the file is one bare image of 2036 bytes. This content
    // is the reference for the failed save.
    const std::string before = ReadTextFile(path);
    ASSERT_EQ(before.size(), ImageSize);
    // The limit is 2036 + 100 = 2136 bytes: one entry fits, but two need 4072, so the save breaks
    // off inside the second. The block gives 0 when the registration is accepted, which shows that
    // a failed save does not make the registration itself fail.
    int registered = ExitStatusWithFileRoom(ImageSize + 100, [&] {
        ExtensionRecord second("/hardware", "/srv/hw");
        second.image().HttpExtensionProc = [](EXTENSION_CONTROL_BLOCK*) -> uint32_t { return 1; };
        return WEXORegisterIsapiExtension(master.get(), second.get()) == 0 ? 0 : 1;
    });
    ASSERT_EQ(registered, 0);
    const std::string after = ReadTextFile(path);
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not the binary
    // content.
    EXPECT_TRUE(after == before) << "the file holds " << after.size() << " bytes, not its " << before.size();
    // The failed save must also clean up: a leftover .tmp file in the same directory counts as a
    // failure.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        EXPECT_NE(entry.path().extension(), ".tmp") << "a copy was left beside the file";

    ExtensionRecord second("/hardware", "/srv/hw");
    second.image().HttpExtensionProc = [](EXTENSION_CONTROL_BLOCK*) -> uint32_t { return 1; };
    // Without the limit the same registration saves both entries, 2 * 2036 = 4072 bytes, so the
    // earlier failure has no lasting effect.
    Register(master, second);
    EXPECT_EQ(ReadTextFile(path).size(), 2 * ImageSize);
}

TEST(ExtensionFile, AnOwnEntryIsWrittenInTheFixedLayoutWithoutAddresses) {
    ScratchDir scratch;
    ServicesInstance master(scratch, "sentrid", 2301, 1);
    ExtensionRecord record("/diagnostics", "/srv/diag");
    // One description and one property. Each list gains an end entry, which is why the counts
    // expected below are 2 and not 1.
    record.Describe({{"ENG", "Diag"}}).Property("Run", {{"ENG", "Run tests"}}, 2, 4);
    record.image().Flags = 0x28;
    record.image().HttpExtensionProc = [](EXTENSION_CONTROL_BLOCK*) -> uint32_t { return 1; };
    Register(master, record);
    std::string data = ReadTextFile(ExtensionFilePath(master.get(), 1));
    ASSERT_GE(data.size(), ImageSize);
    // The extension id is made during registration, so the expected text has to come from the
    // registry entry and not from the record.
    const WEXOIsapiReference* entry = master->Extensions;

    // Offsets 1048 to 1068 are three pairs of a count and a slot, for descriptions, properties and
    // status. In memory the slot is a pointer; in the file it is 1 when the list follows and 0
    // when it does not. The missing status list therefore gives 0 and 0.
    const struct {
        size_t offset;
        uint32_t value;
    } words[] = {
        {0, 2036},
        {1044, 0x28},
        {1048, 2},
        {1052, 1},
        {1056, 2},
        {1060, 1},
        {1064, 0},
        {1068, 0},
        // Entry points, Next and Handle: never a memory address.
        {1072, 0},
        {1076, 0},
        {1080, 0},
        {1084, 0},
        {1088, 0},
    };
    for (const auto& w : words)
        EXPECT_EQ(WordAt(data, w.offset), w.value) << "offset " << w.offset;
    // Text fields have a fixed width and lie back to back in two runs: 4 + 260 = 264 and so on up
    // to 1044, where the flags word begins, then from 1352 up to 2028 + 8 = 2036, the end of the
    // image.
    const struct {
        size_t offset, width;
        std::string text;
    } texts[] = {
        {4, 260, "/diagnostics"},
        {264, 260, ""},
        {524, 260, ""},
        {784, 260, "/srv/diag"},
        {1352, 60, "/Proxy/127_0_0_1/2301"},
        {1412, 64, "testdevice"},
        {1476, 260, entry->ExtensionId},
        {1736, 260, "testhost"},
        {1996, 32, "127.0.0.1"},
        {2028, 8, "2301"},
    };
    for (const auto& t : texts) {
        EXPECT_EQ(TextAt(data, t.offset, t.width), t.text) << "offset " << t.offset;
        // What is left of the field after the text must be zero, so that no old memory content
        // reaches the file.
        std::string rest = data.substr(t.offset + t.text.size(), t.width - t.text.size());
        EXPECT_EQ(rest, std::string(rest.size(), '\0')) << "offset " << t.offset;
    }
    // A list is its records first, then the strings and nested lists of each record in turn. A
    // description record is 12 bytes: its size and two slots for language and text. The end entry
    // is all zero, yet its two strings are still written as empty ones, hence the two extra zeros
    // after "Diag". A property record is 24 bytes: size, name slot, description count, description
    // slot and the two numbers 2 and 4. The single zero at the end is the empty name of the
    // property end entry.
    std::string lists = Words({12, 1, 1, 0, 0, 0}) + Bytes("ENG\0Diag\0\0\0", 11) +
                        Words({24, 1, 2, 1, 2, 4, 0, 0, 0, 0, 0, 0}) + Bytes("Run\0", 4) + Words({12, 1, 1, 0, 0, 0}) +
                        Bytes("ENG\0Run tests\0\0\0", 16) + Bytes("\0", 1);
    EXPECT_EQ(data.substr(ImageSize), lists);
}

class LearnedExtensions : public ::testing::Test {
public:
    ScratchDir scratch;
    Listener listener;
    // Both instances use the same scratch directory, which is how the master finds the file the
    // agent writes. The directory is declared first, so it outlives them.
    ServicesInstance master{scratch, "sentrid", 2301, 1};
    ServicesInstance agent{scratch, "diag_vek_get", 0, 2};

    void SetUp() override {
        ASSERT_NE(listener.port, 0u);
        // Must be set before the registrations, because the entries and the proxy path in them
        // take the port over. The agent was built with port 0.
        agent->Port = listener.port;
        ExtensionRecord root("/");
        Register(agent, root);
        ExtensionRecord texts("/texts", "/srv/texts");
        // Covers the uneven shapes: two languages for one text, and a property "Write" with no
        // description at all, which must survive the round trip as an empty list.
        texts.Describe({{"ENG", "Texts"}, {"FRE", "Textes"}})
            .Property("Read", {{"ENG", "Read it"}}, 1, 2)
            .Property("Write", {}, 3, 4)
            .Status("Disk", {{"ENG", "Disk ok"}, {"GER", "Platte gut"}}, 5, 6);
        texts.image().Flags = 0x100;
        Register(agent, texts);
    }
    // The host its entries name, written to its file.
    void SetHostName(const char* name) {
        // Changes the entries in the agent's registry and then saves them. The save also brings
        // the file back if an earlier reload removed it.
        for (WEXOIsapiReference* r = agent->Extensions; r; r = r->Next)
            std::snprintf(r->HostName, sizeof r->HostName, "%s", name);
        TzkWexoSaveIsapiExtension(agent.get());
    }
};

TEST_F(LearnedExtensions, AnotherInstanceLearnsTheExtensionsWithAllTheirTexts) {
    // The 2 is the id of the agent and selects its file. The port has a listener, so the agent
    // counts as running.
    TzkWexoReloadIsapiExtension(master.get(), 2, static_cast<int>(listener.port));
    std::string port = std::to_string(listener.port);
    EXPECT_EQ(RegistryEntries(master.get()), (std::vector<std::string>{"/ " + port, "/texts " + port}));
    const WEXOIsapiReference* mine = Entry(agent.get(), "/texts");
    const WEXOIsapiReference* learned = Entry(master.get(), "/texts");
    ASSERT_NE(learned, nullptr);
    EXPECT_EQ(ListsText(learned), ListsText(mine));
    EXPECT_NE(ListsText(learned).find("P1:Write 3/4[]"), std::string::npos) << ListsText(learned);
    EXPECT_STREQ(learned->ExtensionId, mine->ExtensionId);
    EXPECT_STREQ(learned->Redirect, ("/Proxy/127_0_0_1/" + port).c_str());
    EXPECT_STREQ(learned->UrlBase, "/srv/texts");
    EXPECT_EQ(learned->Flags, 0x100u);
    // The file holds no addresses, so a learned entry arrives without an entry point.
    EXPECT_EQ(learned->HttpExtensionProc, nullptr);

    // The lookup in the file goes by name and port. It ignores case, so "/TEXTS" matches, and
    // takes the port as a number, so a leading zero does no harm. A port one higher does not
    // match, and neither does id 3, for which no instance wrote a file.
    EXPECT_EQ(IsapiInConfigurationFile(master.get(), 2, learned), 1);
    WEXOIsapiReference key = *learned;
    std::snprintf(key.Name, sizeof key.Name, "%s", "/TEXTS");
    std::snprintf(key.HostInetPort, sizeof key.HostInetPort, "0%u", listener.port);
    EXPECT_EQ(IsapiInConfigurationFile(master.get(), 2, &key), 1);
    std::snprintf(key.HostInetPort, sizeof key.HostInetPort, "%u", listener.port + 1);
    EXPECT_EQ(IsapiInConfigurationFile(master.get(), 2, &key), 0);
    EXPECT_EQ(IsapiInConfigurationFile(master.get(), 3, learned), 0);
}

// Shows when a reload deletes the file and when it keeps it. The file goes if its host differs,
// the port is 0 or nobody answers there. It stays if the port is the reader's own, where nothing
// is learned, and for port -1, where the entries are learned without a listener. The learned
// entries carry the port passed to the reload, hence "/ -1", and not the one in the file.
TEST_F(LearnedExtensions, FilesOfAnotherHostOrWithoutAListenerGoAndTheOwnIsNotLearned) {
    const struct {
        const char* what;
        std::function<int(LearnedExtensions&)> prepare;  // the port to reload with
        bool fileKept;
        std::vector<std::string> entries;
    } cases[] = {
        {"written on another host",
         [](LearnedExtensions& t) {
             t.SetHostName("otherhost");
             return static_cast<int>(t.listener.port);
         },
         false,
         {}},
        {"port 0", [](LearnedExtensions&) { return 0; }, false, {}},
        {"nobody listens", [](LearnedExtensions& t) { return static_cast<int>(t.listener.port) + 1; }, false, {}},
        {"the reader's own port",
         [](LearnedExtensions& t) {
             t.master->Port = t.listener.port;
             return static_cast<int>(t.listener.port);
         },
         true,
         {}},
        {"a deleted record", [](LearnedExtensions&) { return -1; }, true, {"/ -1", "/texts -1"}},
    };
    // Each round undoes the one before: learned entries would add up, the reader's port is changed
    // by one case, and saving with the right host name restores a file that was deleted.
    for (const auto& c : cases) {
        ClearRegistry(master.get());
        master->Port = 2301;
        SetHostName("testhost");
        int port = c.prepare(*this);
        TzkWexoReloadIsapiExtension(master.get(), 2, port);
        EXPECT_EQ(agent.HasExtensionFile(), c.fileKept) << c.what;
        EXPECT_EQ(RegistryEntries(master.get()), c.entries) << c.what;
    }
}

TEST_F(LearnedExtensions, AnEmptyFileTeachesNothingAndStays) {
    // Opening with trunc empties the file, and the temporary stream closes it at the end of the
    // statement, before the reload reads it.
    std::ofstream(ExtensionFilePath(agent.get(), 2), std::ios::trunc);
    TzkWexoReloadIsapiExtension(master.get(), 2, static_cast<int>(listener.port));
    EXPECT_TRUE(agent.HasExtensionFile());
    EXPECT_TRUE(RegistryEntries(master.get()).empty());
}

// A file of two entries with all three lists, and where the first ends.
class DamagedFiles : public ::testing::Test {
protected:
    ScratchDir scratch;
    ServicesInstance master{scratch, "sentrid", 2301, 1};
    // Writes under id 2, while the damaged copies go to the master's id 7. The writer's own file
    // is never touched by a test, and its port needs no listener because the reloads pass -1.
    ServicesInstance writer{scratch, "writer", 49400, 2};
    std::string whole;
    size_t firstEnd = 0;

    void SetUp() override {
        ExtensionRecord first("/first");
        first.Describe({{"ENG", "First"}}).Property("P", {{"ENG", "p"}}, 1, 2).Status("S", {{"ENG", "s"}}, 3, 4);
        Register(writer, first);
        // The second registration adds its entry behind the first, so the file size at this moment
        // is the offset at which the second entry begins.
        firstEnd = ReadTextFile(ExtensionFilePath(writer.get(), 2)).size();
        ExtensionRecord second("/second");
        second.Describe({{"ENG", "Second"}, {"FRE", "Deux"}})
            .Property("Q", {{"ENG", "q"}}, 1, 2)
            .Status("T", {{"ENG", "t"}}, 3, 4);
        Register(writer, second);
        whole = ReadTextFile(ExtensionFilePath(writer.get(), 2));
    }
    // Registers what a reload for a deleted record finds in the file.
    std::vector<std::string> Reload(const std::string& data) {
        // Without this, entries from an earlier call would still be listed and hide that the new
        // data gave nothing.
        ClearRegistry(master.get());
        WriteBinaryFile(ExtensionFilePath(master.get(), 7), data);
        TzkWexoReloadIsapiExtension(master.get(), 7, -1);
        return Names(master.get());
    }
    bool Listed(const char* name) {
        // Only name and port are filled in, since the lookup needs no more. The port is the
        // writer's, as stored in the file, and not the -1 used for the reload.
        WEXOIsapiReference key = {};
        std::snprintf(key.Name, sizeof key.Name, "%s", name);
        std::snprintf(key.HostInetPort, sizeof key.HostInetPort, "%s", "49400");
        return IsapiInConfigurationFile(master.get(), 7, &key) == 1;
    }
    // Copies bytes because an offset behind the strings of the first entry need not be aligned for
    // a 32-bit access.
    static void SetWord(std::string& data, size_t at, uint32_t value) { std::memcpy(&data[at], &value, 4); }
};

TEST_F(DamagedFiles, EveryPrefixGivesOnlyTheEntriesThatLieWhollyInIt) {
    ASSERT_GT(whole.size(), firstEnd);
    // Cuts the file at every byte, so each field, list and string of both entries is broken once
    // at each position. From firstEnd on the first entry is whole and must be found; the second
    // needs the very last byte. ASSERT stops at the first bad length, which the message names.
    for (size_t length = 0; length <= whole.size(); ++length) {
        WriteBinaryFile(ExtensionFilePath(master.get(), 7), whole.substr(0, length));
        ASSERT_EQ(Listed("/first"), length >= firstEnd) << "length " << length;
        ASSERT_EQ(Listed("/second"), length == whole.size()) << "length " << length;
        if (length == 0)
            continue;  // an empty file is waited for
        std::vector<std::string> expected;
        if (length >= firstEnd)
            expected.push_back("/first");
        if (length == whole.size())
            expected.push_back("/second");
        ASSERT_EQ(Reload(whole.substr(0, length)), expected) << "length " << length;
    }
}

TEST_F(DamagedFiles, ABadEntryEndsTheReloadAndTheEntriesBeforeItStay) {
    // Offsets in the cases are relative to the second entry unless they use a plain number, which
    // means the first. Damage to the second must leave "/first" registered.
    const size_t second = firstEnd;
    const std::vector<std::string> firstOnly = {"/first"};
    // A count and its slot must agree, a count must match its list, and a list must close with an
    // entry of size 0. The second entry has two descriptions, so the word at 2 * 12 is the size of
    // its end entry, and writing 12 there removes the end. Too long a name is no error: it is cut
    // at the field, so a slash and 258 letters plus the zero fill 260 bytes, and reading goes on.
    // Another host in the first entry stops everything, although the second still names the right
    // one.
    const struct {
        const char* what;
        std::function<void(std::string&)> change;
        std::vector<std::string> names;
    } cases[] = {
        {"as written", [](std::string&) {}, {"/first", "/second"}},
        {"size word of all ones", [&](std::string& d) { SetWord(d, second, 0xFFFFFFFF); }, firstOnly},
        {"size word 0 ends the file", [&](std::string& d) { SetWord(d, second, 0); }, firstOnly},
        {"size of the registration record", [&](std::string& d) { SetWord(d, second, 1084); }, firstOnly},
        {"description count of all ones", [&](std::string& d) { SetWord(d, second + 1048, 0xFFFFFFFF); }, firstOnly},
        {"description count without its slot", [&](std::string& d) { SetWord(d, second + 1052, 0); }, firstOnly},
        {"description slot without a count", [&](std::string& d) { SetWord(d, second + 1048, 0); }, firstOnly},
        {"property count of all ones", [&](std::string& d) { SetWord(d, second + 1056, 0xFFFFFFFF); }, firstOnly},
        {"status count beyond its list", [&](std::string& d) { SetWord(d, second + 1064, 5); }, firstOnly},
        {"description list without its end entry", [&](std::string& d) { SetWord(d, second + ImageSize + 2 * 12, 12); },
         firstOnly},
        {"last string without its zero", [](std::string& d) { d.pop_back(); }, firstOnly},
        {"name without its zero",
         [](std::string& d) { std::memset(&d[4], 'n', 260); },
         {"/" + std::string(258, 'n'), "/second"}},
        {"first entry shorter than its size", [](std::string& d) { d.resize(100); }, {}},
        {"written on another host", [](std::string& d) { std::memcpy(&d[1736], "otherhost", 10); }, {}},
    };
    for (const auto& c : cases) {
        // Each case damages a fresh copy, so the changes do not add up.
        std::string data = whole;
        c.change(data);
        EXPECT_EQ(Reload(data), c.names) << c.what;
    }
}

}  // namespace
