// The class ev against the simulated ROM: which ROM entries a call reaches
// (checked through the recorded calls), the value-length rule and the
// bounds it keeps on names and values.
#include "platform/jvrcommon/rom/EnvironmentStore.h"
#include "platform/jvrcommon/rom/RomCall.h"
#include "Utils/bootcd/ev.h"

#include "testsupport/BootCdFixture.h"
#include "testsupport/ScratchMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives ev directly and compares three things: what it returns, what it prints, and what the
// simulated ROM recorded or stored. A test sets the ROM's answers, clears the call record, makes
// the calls and then reads the record back. The answers and the record live outside the fixture,
// so they are reset around the tests. The expected limits differ by direction: a write passes at
// most 200 bytes, while a read offers 192.
const uint32_t directoryEntry = 0xFD010;
const uint32_t evsEntry = romEvsBase + romEvsOffset;

// Gives each test a fresh ROM image, three variables in a known order, default answers and an
// empty call record. The order matters, because one test reads a variable by its position.
class EvRom : public ::testing::Test, protected ScratchMachine {
protected:
    void SetUp() override {
        ASSERT_TRUE(MakeRomImage("badchecksum", profile.File("rom.bin")));
        profile.Write("ev.xml", EvDocument({{"TKHLN", Bytes("ENG")}, {"TKPID", Bytes("ENG")}, {"TKHOS", {6, 5}}}));
        ResetRomAnswers();
        ClearRomCalls();
    }
    // Statuses set by one test would otherwise still be in force for the next.
    void TearDown() override { ResetRomAnswers(); }
};

TEST_F(EvRom, RomCallsReachTheEntriesTheStatusCalls) {
    // The three records are the steps a read by name can take, in order: the interrupt, the
    // directory search, then the $EVS entry. The cases below expect a leading part of this chain.
    const RomCallRecord interrupt{RomFrame::Interrupt, romInterrupt15Entry, romReadByName};
    const RomCallRecord directory{RomFrame::FarCallInterruptsOn, directoryEntry, 0x4524};
    const RomCallRecord evs{RomFrame::FarCall, evsEntry, romReadByName};
    const std::string notFound = "ev::find_bios32_entry  Error:  The entry point for $EVS was not found.\n";
    // One row gives the ROM's answers and the result, calls and output they must lead to. Status
    // 0x88 ends the read at once, while 0x86 sends it on to the directory. With no $EVS present
    // the directory is called twice, once for each range, and the error text is printed.
    struct Case {
        const char* what;
        RomAnswers answers;
        bool read;
        std::vector<RomCallRecord> calls;
        std::string output;
    } cases[] = {
        {"the interrupt entry does it", {0, 0, true}, true, {interrupt}, ""},
        {"0x88: no such variable, no directory search", {0x88, 0, true}, false, {interrupt}, ""},
        {"another status: the bad header is skipped, $EVS does it",
         {0x86, 0, true},
         true,
         {interrupt, directory, evs},
         ""},
        {"no $EVS: both ranges searched", {0x86, 0, false}, false, {interrupt, directory, directory}, notFound},
        {"$EVS refuses too", {0x86, 0x86, true}, false, {interrupt, directory, evs}, ""},
    };
    for (const Case& c : cases) {
        ev variables;
        SetRomAnswers(c.answers);
        // Cleared after the object is built, so that anything its constructor asks of the ROM
        // stays out of the comparison.
        ClearRomCalls();
        variables.setName("TKHLN");
        testing::internal::CaptureStdout();
        bool read = variables.getEVbyName();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.what;
        EXPECT_EQ(read, c.read) << c.what;
        EXPECT_EQ(ReadRomCalls(), c.calls) << c.what;
        if (c.read) {
            EXPECT_EQ(variables.getLength(), 3) << c.what;
        }
        // Applies to the 0x88 row and the row where $EVS refuses; the row without $EVS is left
        // out, so its length is not pinned down.
        if (!c.read && c.answers.evs) {
            EXPECT_EQ(variables.getLength(), 0) << c.what << ": a refused $EVS call leaves no value";
        }
    }
}

TEST_F(EvRom, LengthFollowsTheRomAfterReadsAndTheSizeAfterWrites) {
    ev variables;
    ASSERT_TRUE(variables.isServer());
    // Positions count from 0: 2 is the third variable written by SetUp, and 3 below is past the
    // end.
    ASSERT_TRUE(variables.getEVbyOrder(2));
    char name[ev::bufferSize] = {};
    variables.getName(name);
    EXPECT_STREQ(name, "TKHOS");
    EXPECT_EQ(variables.getLength(), 2);
    EXPECT_FALSE(variables.getEVbyOrder(3));

    const unsigned char bytes[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(variables.writeEV("TKNEW", bytes, 5));
    EXPECT_EQ(variables.getLength(), 5);
    std::vector<uint8_t> stored;
    // Reads the store directly instead of through ev, so a write is not judged by the class that
    // made it.
    ASSERT_TRUE(ReadEnvironmentVariable("TKNEW", stored));
    EXPECT_EQ(stored, std::vector<uint8_t>(bytes, bytes + 5));

    // Success is 0 here, unlike the bool results of the read and write calls. The newline after
    // "ENG" ends the value at three bytes.
    EXPECT_EQ(variables.setValue(reinterpret_cast<const unsigned char*>("ENG\nLISH")), 0);
    EXPECT_EQ(variables.getLength(), 3) << "a text value ends at its first control character";
    // Without arguments the write reuses the name TKNEW held from the earlier call, and the stored
    // value shrinks from five bytes to three.
    ASSERT_TRUE(variables.writeEV());
    ASSERT_TRUE(ReadEnvironmentVariable("TKNEW", stored));
    EXPECT_EQ(stored, Bytes("ENG"));
}

TEST_F(EvRom, NamesAndValuesStayInsideTheirBuffers) {
    ev variables;
    std::string longName(300, 'N');
    std::vector<unsigned char> longValue(500, 'v');
    testing::internal::CaptureStdout();
    // Both arguments are over the limit: 300 name characters become 199 and 500 value bytes become
    // 200, without any message.
    ASSERT_TRUE(variables.writeEV(longName.c_str(), longValue.data(), 500));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(variables.getLength(), ev::longestWrite);
    std::vector<uint8_t> stored;
    ASSERT_TRUE(ReadEnvironmentVariable(std::string(199, 'N'), stored)) << "names stop at 199 characters";
    EXPECT_EQ(stored.size(), 200u);

    EXPECT_EQ(variables.setName(longName.c_str()), 0);
    char name[ev::bufferSize] = {};
    variables.getName(name);
    EXPECT_EQ(std::string(name).size(), 199u);
    EXPECT_EQ(variables.setValue(longValue.data(), 300), 0);
    EXPECT_EQ(variables.getLength(), 200);
    // The length can be set beyond the buffer; the limit is applied when writing, which brings it
    // back to 200.
    variables.setLength(1000);
    EXPECT_TRUE(variables.writeEV()) << "the ROM is asked for at most 200 bytes";
    EXPECT_EQ(variables.getLength(), 200);

    // The variable holds 200 bytes from the write above, so the read fills its whole offer and the
    // length shows that offer.
    ASSERT_TRUE(variables.getEVbyName());
    EXPECT_EQ(variables.getLength(), ev::readRoom) << "a read offers 192 bytes";

    testing::internal::CaptureStdout();
    // An explicit count of 0 is an error for this overload: it returns -1 and prints the message.
    EXPECT_EQ(variables.setValue(longValue.data(), 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SetValue2(char *, int)   Error: Function recieved a zero length byte count.\n");
}

TEST_F(EvRom, ForeignRomRefusesEveryCall) {
    // Replaces the image made by SetUp and has to come before the object is built, since the
    // constructor already reports the foreign ROM.
    ASSERT_TRUE(MakeRomImage("foreign", profile.File("rom.bin")));
    testing::internal::CaptureStdout();
    {
        ev variables;
        EXPECT_FALSE(variables.isServer());
        variables.setName("TKHLN");
        EXPECT_FALSE(variables.getEVbyName());
        variables.displayEV(stdout);
    }
    // The four lines come in order from the constructor, setName, getEVbyName and displayEV; the
    // last one makes its own ROM call and so reports again.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ev::ev        This is not a Tresko Server\n"
              "SetNameError: Not Enough free memory for source buffer.\n"
              "ev::romcall     This is not a Tresko Server\n"
              "ev::romcall     This is not a Tresko Server\n");
    // The refusal happens before any ROM entry is reached.
    EXPECT_TRUE(ReadRomCalls().empty());
}

}  // namespace
