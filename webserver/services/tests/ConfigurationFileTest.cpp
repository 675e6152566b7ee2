// The configuration file TZKWEXD.CFG: its layout, the records each writer
// keeps, the small operations on it, and reads of damaged files.
#include "webserver/core/ConfigurationFile.h"
#include "webserver/core/ExtensionRegistry.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/services/tests/ServicesTestSupport.h"
#include "webserver/core/WorkingSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <ctime>
#include <future>
#include <memory>
#include <sys/stat.h>

namespace {

// Runs server instances against one scratch directory and checks the bytes of the shared
// TZKWEXD.CFG they leave behind. An instance's Cycle is one read and write of that file; the
// fixture's Names and Record then walk the result on their own, so the layout is checked without
// the reader under test. Later tests turn this round: they write damaged bytes and compare what
// TzkWexoReadConfiguration lists. A read opens the file and holds critical section 4 until a write
// or CloseConfiguration ends it, so several tests also check that the section is free afterwards.
constexpr size_t HeaderSize = 144;
// A full record: size word at 0, name at 4 (260 bytes), five words from 264 that include the port
// at 268 and the time at 272, three more words from 284, a text at 296 (16 bytes), one signed byte
// at 312 and 35 zero bytes, 313 + 35 = 348.
constexpr size_t RecordSize = 348;

// Gives each test its own directory, so no records carry over between tests. Names and Record read
// the file afresh at each call and therefore show the state after the last write; a string fetched
// with Data earlier does not follow later writes.
class ConfigurationFile : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::string File() const { return scratch.File("TZKWEXD.CFG"); }
    std::string Data() const { return ReadTextFile(File()); }

    // The names of the records, walking the Size words.
    std::vector<std::string> Names() const {
        std::string data = Data();
        std::vector<std::string> names;
        // The header's size word gives the place of the first record, and each record's size word
        // the step to the next. The walk ends when fewer than four bytes are left or at a size of
        // 0, which would otherwise repeat the same place without end.
        for (size_t at = WordAt(data, 0); at + 4 <= data.size() && WordAt(data, at) != 0; at += WordAt(data, at))
            names.push_back(TextAt(data, at + 4, 260));
        return names;
    }
    // The record of that name, as its bytes.
    std::string Record(const std::string& name) const {
        std::string data = Data();
        for (size_t at = WordAt(data, 0); at + 4 <= data.size() && WordAt(data, at) != 0; at += WordAt(data, at))
            if (TextAt(data, at + 4, 260) == name)
                return data.substr(at, WordAt(data, at));
        // An absent record gives an empty string.
        return std::string();
    }
};

// Whether another thread can enter critical section 4 now.
bool ConfigurationSectionFree() {
    // The attempt runs on a thread of its own and leaves the section again at once, so a
    // successful probe changes nothing for the caller.
    auto entered = std::async(std::launch::async, [] {
        OSCriticalSection(SectionConfigurationFile, "test", __LINE__);
        OSEndCriticalSection(SectionConfigurationFile, "test", __LINE__);
    });
    return entered.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

TEST_F(ConfigurationFile, FirstWriteHoldsTheHeaderAndTheOwnRecordFieldByField) {
    // PortHold is or-ed into the port here, yet the record is expected to hold plain 2301: the
    // flag must not reach the file.
    ServicesInstance a(scratch, "sentrid", 2301 | PortHold, 0x12345678);
    std::snprintf(a->StartupInfo->RecordText, sizeof a->StartupInfo->RecordText, "%s", "v1.2");
    // The value is stored in one byte and read back as signed: 0xFE is 254, and 254 - 256 gives
    // the -2 expected at offset 312.
    a->StartupInfo->RecordValue = 0xFE;
    // The times taken before and after the write bracket the two stamps in the file, as their
    // exact second cannot be foretold.
    uint32_t before = static_cast<uint32_t>(time(nullptr));
    a.Cycle();
    uint32_t after = static_cast<uint32_t>(time(nullptr));
    std::string data = Data();
    ASSERT_EQ(data.size(), HeaderSize + RecordSize);
    // Offsets below 144 lie in the header: its size, the next user number (132) and the server id
    // (140), here 0x5EED0000 + 0x12345678 = 0x71215678. The rest are written as 144 plus the
    // offset within the record.
    const struct {
        size_t offset;
        uint32_t value;
    } words[] = {
        {0, 144},
        {132, 7},
        {140, 0x5EED0000 + 0x12345678},
        {144 + 0, 348},
        {144 + 264, 0x12345678},
        {144 + 268, 2301},
        {144 + 276, 0x76001758},
        {144 + 280, 5},
        {144 + 284, 94},
        {144 + 288, 0},
        {144 + 292, 1},
    };
    for (const auto& w : words)
        EXPECT_EQ(WordAt(data, w.offset), w.value) << "offset " << w.offset;
    EXPECT_EQ(TextAt(data, 4, 64), "testsystem");
    EXPECT_EQ(TextAt(data, 68, 64), "testdevice");
    EXPECT_EQ(TextAt(data, 144 + 4, 260), "sentrid");
    EXPECT_EQ(TextAt(data, 144 + 296, 16), "v1.2");
    EXPECT_EQ(static_cast<int8_t>(data[144 + 312]), -2);
    // Header and record carry a time each, at 136 and at 272 within the record.
    for (uint32_t time : {WordAt(data, 136), WordAt(data, 144 + 272)}) {
        EXPECT_GE(time, before);
        EXPECT_LE(time, after);
    }
    EXPECT_EQ(data.substr(144 + 313), std::string(35, '\0'));
    // Texts are zero to the end of their fields.
    EXPECT_EQ(data.substr(4 + 10, 54), std::string(54, '\0'));
    // "sentrid" takes 7 of the 260 bytes of its field, which leaves 253; "testsystem" above takes
    // 10 of 64, which leaves 54. Stale memory behind a text would show up here.
    EXPECT_EQ(data.substr(144 + 4 + 7, 253), std::string(253, '\0'));

    struct stat information;
    ASSERT_EQ(stat(File().c_str(), &information), 0);
    // Compares the permission bits on disk, so the group must be able to write whatever the
    // process's umask would have taken away.
    EXPECT_EQ(information.st_mode & 0777, 0664u);
}

TEST_F(ConfigurationFile, EachWriterKeepsTheOthersRecordAndWritesItsOwnLast) {
    ServicesInstance master(scratch, "sentrid", 2301, 1);
    ServicesInstance client(scratch, "diag_vek_get", 49400, 2);
    // Both need their extension file: a record whose extension file is missing is dropped at
    // another instance's next write.
    master.MakeExtensionFile();
    client.MakeExtensionFile();
    master.Cycle();
    client.Cycle();
    EXPECT_EQ(Names(), (std::vector<std::string>{"sentrid", "diag_vek_get"}));
    master.Cycle();
    EXPECT_EQ(Names(), (std::vector<std::string>{"diag_vek_get", "sentrid"}));
    // Still two records: the master's second write replaced its old record and did not add
    // another.
    EXPECT_EQ(Data().size(), HeaderSize + 2 * RecordSize);
    EXPECT_EQ(WordAt(Record("diag_vek_get"), 268), 49400u);
}

// A file larger than one read (header and twelve records) is read by its
// length: every record stays.
TEST_F(ConfigurationFile, AFileOfManyRecordsKeepsThemAll) {
    std::vector<std::unique_ptr<ServicesInstance>> instances;
    std::vector<std::string> names;
    for (uint32_t n = 0; n < 12; ++n) {
        names.push_back("agent" + std::to_string(n));
        instances.emplace_back(new ServicesInstance(scratch, names.back().c_str(), 49400 + n, n + 1));
        instances.back()->MakeExtensionFile();
        instances.back()->Cycle();
    }
    // 144 + 12 * 348 = 4320 bytes, just past the 4096 checked next.
    ASSERT_EQ(Data().size(), HeaderSize + 12 * RecordSize);
    ASSERT_GT(Data().size(), 4096u);
    instances.front()->Cycle();
    // agent0 wrote again, so its record moves from the front to the end and the others keep their
    // order.
    std::rotate(names.begin(), names.begin() + 1, names.end());
    EXPECT_EQ(Names(), names);
    EXPECT_EQ(WordAt(Record("agent11"), 268), 49411u);
}

TEST_F(ConfigurationFile, RecordsWithoutTheirExtensionFileGoAndTheWritersPortIsCleared) {
    ServicesInstance master(scratch, "sentrid", 2301, 1);
    ServicesInstance agent(scratch, "agent", 49400, 2);
    ServicesInstance gone(scratch, "gone", 49401, 3);
    for (ServicesInstance* i : {&master, &agent, &gone}) {
        i->MakeExtensionFile();
        i->Cycle();
    }
    // The record of "gone" is still in the configuration file at this point; it goes when the
    // master next writes.
    std::remove(ExtensionFilePath(gone.get(), 3).c_str());
    // The master now listens where the agent's record says the agent does.
    master->Port = 49400;
    // This one write does three things: it drops "gone", sets the port in the agent's record to 0
    // because the writer itself now has 49400, and puts the master's own record last. The agent's
    // record stays, without a port.
    master.Cycle();
    EXPECT_EQ(Names(), (std::vector<std::string>{"agent", "sentrid"}));
    EXPECT_EQ(WordAt(Record("agent"), 268), 0u);
    EXPECT_EQ(WordAt(Record("sentrid"), 268), 49400u);
}

TEST_F(ConfigurationFile, DeletingTheOwnRecordRemovesItsExtensionFileItsCachesAndTheRecordForGood) {
    ServicesInstance master(scratch, "sentrid", 2301, 1);
    ServicesInstance agent(scratch, "agent", 49400, 2);
    // Without this file the agent's record would be dropped by the master's write and the name
    // lists below would not hold.
    agent.MakeExtensionFile();
    agent.Cycle();
    ExtensionRecord diag("/diag");
    // Registering the extension makes the master's extension file and also writes its record,
    // which is why "sentrid" is listed below without a Cycle of the master.
    ASSERT_EQ(WEXORegisterIsapiExtension(master.get(), diag.get()), 0);
    ASSERT_TRUE(master.HasExtensionFile());
    // Parents stand before their children because mkdir makes one level at a time. Two users have
    // a cache for the registered "diag"; "other" belongs to no extension of the master and has to
    // survive.
    for (const char* directory : {"cache", "cache/USER0001", "cache/USER0001/diag", "cache/USER0002",
                                  "cache/USER0002/diag", "cache/USER0002/other"})
        mkdir(scratch.File(directory).c_str(), 0775);
    // Puts a file into one cache directory, so that removing it takes more than an rmdir.
    std::ofstream(scratch.File("cache/USER0001/diag/page.htm")) << "cached";
    EXPECT_EQ(Names(), (std::vector<std::string>{"agent", "sentrid"}));

    // The name is given in capitals while the record says "sentrid": names match without regard to
    // case.
    DeleteConfigurationRecord(master.get(), "SENTRID");
    EXPECT_EQ(Names(), (std::vector<std::string>{"agent"}));
    EXPECT_FALSE(master.HasExtensionFile());
    struct stat information;
    EXPECT_NE(stat(scratch.File("cache/USER0001/diag").c_str(), &information), 0);
    EXPECT_NE(stat(scratch.File("cache/USER0002/diag").c_str(), &information), 0);
    EXPECT_EQ(stat(scratch.File("cache/USER0002/other").c_str(), &information), 0);
    // A further cycle must not bring the record back; the instance remembers that it dropped it.
    master.Cycle();
    EXPECT_EQ(Names(), (std::vector<std::string>{"agent"}));
}

TEST_F(ConfigurationFile, DeletingAnotherInstancesRecordNeedsTheHeaderOfThisSystem) {
    ServicesInstance agent(scratch, "agent", 49400, 2);
    agent.MakeExtensionFile();
    agent.Cycle();
    ServicesInstance stranger(scratch, "stranger", 2301, 1);
    // The header on disk says "testsystem". With another name in its working set the stranger's
    // request is refused, and the agent's extension file and record both stay.
    std::strcpy(stranger->SystemName, "elsewhere");
    DeleteConfigurationRecord(stranger.get(), "agent");
    EXPECT_TRUE(agent.HasExtensionFile());
    EXPECT_EQ(Names(), (std::vector<std::string>{"agent"}));

    // Writes the header again under this system's name, whatever the refused call left in it, so
    // that the next deletion starts from a matching header.
    agent.Cycle();
    ServicesInstance deleter(scratch, "deleter", 2301, 3);
    DeleteConfigurationRecord(deleter.get(), "AGENT");
    EXPECT_FALSE(agent.HasExtensionFile());
    // The deleting instance writes no record of its own any more.
    EXPECT_TRUE(Names().empty());
    // Holds for the next cycle too: the deleter's own record stays out of the file.
    deleter.Cycle();
    EXPECT_TRUE(Names().empty());
}

TEST_F(ConfigurationFile, AHeaderOfAnotherSystemIsReplacedAtTheNextWrite) {
    // A bare header with no records, zero-filled so that the name copied in below needs no
    // terminator of its own.
    std::string header(HeaderSize, '\0');
    uint32_t words[][2] = {{0, 144}, {132, 99}, {140, 0xBAD}};
    for (auto& w : words)
        std::memcpy(&header[w[0]], &w[1], 4);
    std::memcpy(&header[4], "othersystem", 11);
    WriteBinaryFile(File(), header);
    ServicesInstance master(scratch, "sentrid", 2301, 1);
    master.Cycle();
    std::string data = Data();
    EXPECT_EQ(TextAt(data, 4, 64), "testsystem");
    // The other system's 99 is not taken over; the writer's own number stands.
    EXPECT_EQ(WordAt(data, 132), 7u);
    EXPECT_EQ(WordAt(data, 140), master->ServerId);
}

TEST_F(ConfigurationFile, UserNumbersAreHandedOutFromOneToFFFFAndTheHeaderHoldsTheNext) {
    ServicesInstance master(scratch, "sentrid", 2301, 1);
    // LastUser holds the number to be given next, not the last one given. 5 gives 5 and leaves 6;
    // 0 gives 1; 0xFFFF is still given and the next wraps to 1; 0x12345 lies above the range and
    // counts as 1.
    const struct {
        uint32_t last;
        uint32_t given;
        uint32_t next;
    } cases[] = {{5, 5, 6}, {0, 1, 2}, {0xFFFF, 0xFFFF, 1}, {0x12345, 1, 2}};
    for (const auto& c : cases) {
        master->LastUser = c.last;
        EXPECT_EQ(AllocateUserNumber(master.get()), c.given) << c.last;
        EXPECT_EQ(master->LastUser, c.next);
        // With no read open, the new number is in the file as soon as the call returns.
        EXPECT_EQ(WordAt(Data(), 132), c.next) << c.last;
    }
    // With the file open the holder writes later.
    TzkWexoReadConfiguration(master.get());
    // The last case left 2 as the next number, so 2 is given and 3 waits in memory until the write
    // below.
    EXPECT_EQ(AllocateUserNumber(master.get()), 2u);
    // While the file is open the call succeeds but leaves the stamp at 0; after the write the same
    // call sets it.
    EXPECT_EQ(StampConfiguration(master.get(), 0), 0);
    EXPECT_EQ(master->Stamps[0], 0u);
    TzkWexoWriteConfiguration(master.get());
    EXPECT_EQ(WordAt(Data(), 132), 3u);
    StampConfiguration(master.get(), 0);
    EXPECT_NE(master->Stamps[0], 0u);
}

TEST_F(ConfigurationFile, EveryReadWriteEndsWithTheFileClosedAndTheSectionLeft) {
    ServicesInstance master(scratch, "sentrid", 2301, 1);
    // The file cannot be made: no base directory.
    std::snprintf(master->StartupInfo->WBEMDirectory, sizeof master->StartupInfo->WBEMDirectory, "%s",
                  scratch.File("missing").c_str());
    // The read fails to open anything here, and the cycle must still leave the section, or the
    // next instance would wait for it.
    master.Cycle();
    EXPECT_EQ(master->Configuration->Descriptor, -1);
    EXPECT_TRUE(ConfigurationSectionFree());

    // Nothing counted: the own record is not written and no other is there.
    std::snprintf(master->StartupInfo->WBEMDirectory, sizeof master->StartupInfo->WBEMDirectory, "%s",
                  scratch.path.c_str());
    // The flag keeps the instance's own record out of the write. With no other record there, the
    // file is the 144 bytes of the header.
    master->Flags |= WsOwnRecordDropped;
    master.Cycle();
    EXPECT_EQ(master->Configuration->Descriptor, -1);
    EXPECT_TRUE(ConfigurationSectionFree());
    EXPECT_EQ(Data().size(), HeaderSize);

    // A write without a read has nothing open to write.
    TzkWexoReadConfiguration(master.get());
    // Ends a read without writing, which also has to leave the section.
    CloseConfiguration(master.get());
    EXPECT_TRUE(ConfigurationSectionFree());
}

TEST_F(ConfigurationFile, AnInstanceThatDroppedItsRecordMayTakeItsBaseDirectoryAlong) {
    std::string base = scratch.File("base");
    mkdir(base.c_str(), 0775);
    ServicesInstance master(scratch, "sentrid", 2301, 1);
    std::snprintf(master->StartupInfo->WBEMDirectory, sizeof master->StartupInfo->WBEMDirectory, "%s", base.c_str());
    // The directory is not empty, so its removal has to take the contents along.
    std::ofstream(base + "/left.txt") << "x";
    // Both flags are set: the first keeps the own record out, the second asks for the base
    // directory to go when the file is closed.
    master->Flags |= WsOwnRecordDropped | WsPurgeBaseOnClose;
    master.Cycle();
    struct stat information;
    EXPECT_NE(stat(base.c_str(), &information), 0);
    EXPECT_TRUE(ConfigurationSectionFree());
}

// A file of a header and three records, as the instances write it.
std::string ThreeRecordFile(const ScratchDir& scratch) {
    // The records come out as alpha, beta, gamma because each writer puts its own last. The
    // extension files outlive these instances, so a later write by another instance keeps the
    // three records.
    ServicesInstance a(scratch, "alpha", 49401, 1), b(scratch, "beta", 49402, 2), c(scratch, "gamma", 49403, 3);
    for (ServicesInstance* i : {&a, &b, &c}) {
        i->MakeExtensionFile();
        i->Cycle();
    }
    return ReadTextFile(scratch.File("TZKWEXD.CFG"));
}

// Reads the configuration and returns the names in list order, copied out before
// CloseConfiguration ends the read. A read that yields no buffer gives an empty list.
std::vector<std::string> ReadNames(WorkingSet* ws) {
    TzkWexoReadConfiguration(ws);
    std::vector<std::string> names;
    if (const ConfigurationBuffer* buffer = ws->Configuration->Buffer)
        for (const ConfigurationRecordNode* node = buffer->Records; node; node = node->Next)
            names.push_back(node->Record.WEXOName);
    CloseConfiguration(ws);
    return names;
}

TEST_F(ConfigurationFile, EveryPrefixOfAFileReadsOnlyTheRecordsThatLieWhollyInIt) {
    std::string whole = ThreeRecordFile(scratch);
    ASSERT_EQ(whole.size(), HeaderSize + 3 * RecordSize);
    const std::vector<std::string> all = {"alpha", "beta", "gamma"};
    ServicesInstance reader(scratch, "reader", 2301, 9);
    // Tries each length from 0 to 144 + 3 * 348 = 1188, the full file included.
    for (size_t length = 0; length <= whole.size(); ++length) {
        WriteBinaryFile(File(), whole.substr(0, length));
        // Whole records that fit after the header: 839 bytes give 695 / 348 = 1, and 840 give 696
        // / 348 = 2. Lengths below the header are handled first, as the unsigned subtraction would
        // wrap.
        size_t whole_records = length < HeaderSize ? 0 : (length - HeaderSize) / RecordSize;
        std::vector<std::string> expected(all.begin(), all.begin() + static_cast<long>(whole_records));
        ASSERT_EQ(ReadNames(reader.get()), expected) << "length " << length;
    }
}

TEST_F(ConfigurationFile, BadSizeWordsEndTheListAndShortRecordsReadAsZeroPastTheirSize) {
    const std::string whole = ThreeRecordFile(scratch);
    auto setWord = [](std::string& data, size_t at, uint32_t value) { std::memcpy(&data[at], &value, 4); };
    // The second record, beta, starts at 144 + 348 = 492. Damage there must leave alpha readable
    // in front of it.
    const size_t second = HeaderSize + RecordSize;
    // A bad size ends the list, since the place of the next record is then unknown. 0xFFFFFFFF
    // would also wrap if added to an offset in 32 bits. A name without its zero is no such error:
    // it is cut to 259 characters, and gamma behind it is still read.
    const struct {
        const char* what;
        std::function<void(std::string&)> change;
        std::vector<std::string> names;
    } cases[] = {
        {"header size beyond the file", [&](std::string& d) { setWord(d, 0, 0xFFFFFFFF); }, {}},
        {"header size 0", [&](std::string& d) { setWord(d, 0, 0); }, {}},
        {"record size beyond the file", [&](std::string& d) { setWord(d, second, 0xFFFFFFFF); }, {"alpha"}},
        {"record size below its port", [&](std::string& d) { setWord(d, second, 8); }, {"alpha"}},
        {"record size 0", [&](std::string& d) { setWord(d, second, 0); }, {"alpha"}},
        {"record of exactly the fields up to its port",
         [&](std::string& d) {
             // 272 is the end of the port word, 268 + 4, the shortest record accepted. The resize
             // cuts the file right behind it, at 492 + 272 = 764, so gamma is gone as well.
             setWord(d, second, 272);
             d.resize(second + 272);
         },
         {"alpha", "beta"}},
        {"name without its zero",
         [&](std::string& d) { std::memset(&d[second + 4], 'n', 260); },
         {"alpha", std::string(259, 'n'), "gamma"}},
    };
    ServicesInstance reader(scratch, "reader", 2301, 9);
    for (const auto& c : cases) {
        std::string data = whole;
        c.change(data);
        WriteBinaryFile(File(), data);
        EXPECT_EQ(ReadNames(reader.get()), c.names) << c.what;
    }

    // A record that ends before its magic: read as zero there, written back as it came.
    std::string data = whole;
    // 276 bytes reach through the time word at 272 and stop just before the magic at 276.
    std::string older = data.substr(second, 276);
    setWord(older, 0, 276);
    // Gamma now follows at 492 + 276 = 768, and is found because the walk steps by beta's own size
    // and not by 348.
    data = data.substr(0, second) + older + data.substr(second + RecordSize);
    WriteBinaryFile(File(), data);
    TzkWexoReadConfiguration(reader.get());
    // The first node is alpha, so its Next is the shortened beta.
    const ConfigurationRecordNode* node = reader->Configuration->Buffer->Records->Next;
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->Record.WEXOName, "beta");
    EXPECT_EQ(node->Record.Port, 49402u);
    EXPECT_EQ(node->Record.RecordMagic, 0u);
    EXPECT_EQ(node->Record.MajorVersion, 0u);
    CloseConfiguration(reader.get());
    reader.Cycle();
    EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "beta", "gamma", "reader"}));
    // Compares all 276 bytes, size word included: the rewrite neither pads the record to 348 nor
    // fills in the fields it lacked.
    EXPECT_EQ(Record("beta"), older);
}

TEST(RecordWrites, StructuresAndStringsWithAndWithoutData) {
    ScratchDir scratch;
    std::string path = scratch.File("out");
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The result is 1 when there was data and 0 for a null pointer. Null still writes as many zero
    // bytes as asked for, here three in the next call, so the fields that follow keep their
    // offsets.
    EXPECT_EQ(TzkWexoWriteStructure("ab", 2, fd, "data"), 1);
    EXPECT_EQ(TzkWexoWriteStructure(nullptr, 3, fd, "zeros"), 0);
    EXPECT_EQ(TzkWexoWriteStructure(nullptr, 0, fd, "nothing"), 0);
    // The terminating zero is written too, four bytes in all; a null string writes just that one
    // zero.
    EXPECT_EQ(WriteString("xyz", fd, "string"), 1);
    EXPECT_EQ(WriteString(nullptr, fd, "missing"), 0);
    close(fd);
    // 2 + 3 + 0 + 4 + 1 = 10 bytes. The length is passed because the string would otherwise end at
    // its first zero.
    EXPECT_EQ(ReadTextFile(path), std::string("ab\0\0\0xyz\0\0", 10));
}

}  // namespace
