// The firmware tests that return data, run through runTest against the
// simulated controller: revisions, the drive map, the serial numbers, the
// data display, the cache size and the world-wide names.
#include "tc/storage/tests/FirmwareRun.h"

#include "tc/storage/KpdBaseTest.h"
#include "tc/storage/KpdVerFwRevTest.h"

#include <gtest/gtest.h>

#include <fstream>

using storagetest::Answer;
using storagetest::FirmwareRun;
using storagetest::Outcome;

namespace {

// The temporary stream closes at the end of the statement, so the text is in the file before the
// test under examination opens it. An existing file is replaced.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// ---- revisions ----

TEST(RevisionTest, ArgumentIsCheckedBeforeAnythingIsSent) {
    // Five characters, an empty value and no parameter at all. The last is refused although the
    // catalogue lists 0000 as the default, so a run has to name the revision itself.
    for (const char* more : {"fwRev='01000'", "fwRev=''", ""}) {
        SCOPED_TRACE(more);
        // A new run for each case, so the list of ids sent starts empty and an entry in it can
        // only come from this case.
        FirmwareRun run;
        Outcome outcome = run.Run("KpdVerDiagFwRevTest", more);
        EXPECT_EQ(outcome.caption, "Ivalid argument");
        EXPECT_TRUE(run.port.simulator.TestIds().empty());
    }
}

TEST(RevisionTest, ComparesTheReturnedTextExactly) {
    FirmwareRun run;
    // The simulator returns 0100. As numbers the two would be equal, but the comparison is by
    // text, so the missing zero counts. Three characters do pass the argument check, unlike the
    // five in the test above.
    Outcome outcome = run.Run("KpdVerMainFwRevTest", "fwRev='100'");
    EXPECT_EQ(outcome.caption, "Expected value did not match actual value read from the UUT");
    EXPECT_EQ(outcome.details, "Expected=100 Actual=0100");
    EXPECT_EQ(run.Run("KpdVerMainFwRevTest", "fwRev='0100'").status, "passed");
}

TEST(RevisionTest, EachIdHasItsSuccessCode) {
    // Id 2 expects 0xF0, id 7 expects 0xF1 and the other ids in the table 0xFC. Each row checks
    // the code twice: directly through SuccessCode, and through a run that passes only if the
    // simulator's answer carries the code the test expects.
    struct Case {
        const char* test;
        unsigned short id;
        unsigned short code;
    } cases[] = {
        {"KpdVerDiagFwRevTest", 2, 0xF0},      {"KpdVerMainFwRevTest", 7, 0xF1},
        {"KpdVerVybFwRevTest", 45, 0xFC},      {"KpdVerCPLDRevTest", 77, 0xFC},
        {"KpdFan1FWRevTest", 79, 0xFC},        {"KpdFan2FWRevTest", 80, 0xFC},
        {"KpdVerCtrlPicCodeTest", 99, 0xFC},   {"KpdVerCacheCardPicCodeTest", 98, 0xFC},
        {"KpdGetBP1FWRev", 100, 0xFC},         {"KpdGetBP2FWRev", 101, 0xFC},
        {"KpdGetSCSIIO1FWRevTest", 102, 0xFC}, {"KpdGetSCSIIO2FWRevTest", 103, 0xFC},
        {"KpdGetSCSIIO3FWRevTest", 104, 0xFC}, {"KpdGetSCSIIO4FWRevTest", 105, 0xFC},
    };
    FirmwareRun run;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        EXPECT_EQ(KpdVerFwRevTest::SuccessCode(c.id), c.code);
        EXPECT_EQ(run.Run(c.test, "fwRev='0100'").status, "passed");
        // The run is shared by all the rows, so the ids add up and only the last one belongs to
        // this row.
        EXPECT_EQ(run.port.simulator.TestIds().back(), c.id);
    }
    // Another code is the firmware's error, whatever the error count.
    kpdsim::Answer other = Answer(7);
    // 0xF0 is the success code of id 2, so this shows that a code is judged by the id it came back
    // for. Sent for id 7 it is a failure, even though the returned revision would match.
    other.returnCode = 0xF0;
    run.port.simulator.SetAnswer(7, other);
    Outcome outcome = run.Run("KpdVerMainFwRevTest", "fwRev='0100'");
    EXPECT_EQ(outcome.status, "failed");
    // The expected caption follows the rule of the code under test: the text of the return code if
    // there is one, otherwise the general caption.
    EXPECT_EQ(outcome.caption, KpdReturnCodeText(0xF0).empty() ? "Unknown return code" : KpdReturnCodeText(0xF0));
    other.returnCode = 223;
    run.port.simulator.SetAnswer(7, other);
    EXPECT_EQ(run.Run("KpdVerMainFwRevTest", "fwRev='0100'").caption, KpdReturnCodeText(223));
}

// ---- drive map ----

const char* const driveMap = "KpdVerDriveMapTest";

TEST(DriveMapTest, ChannelsAgainstTheReturnedMap) {
    // Each channel takes two bytes of the map, so 0xAB, 0xCD reads as ABCD for ch0. The comparison
    // is by case: abcd does not match. A value of three characters is refused before anything is
    // sent, but a longer one is accepted. The values are then joined and cut into fours: 12345,
    // 6789, ABCD and EF01 become 1234.5678.9ABC.DEF0, and the final 1 is dropped.
    struct Case {
        const char* channels;
        kpdsim::Bytes map;
        const char* caption;
        const char* details;
        bool sent;
    } cases[] = {
        {"", kpdsim::Bytes(8, 0), "", "", true},
        {"ch0='abcd'",
         {0xAB, 0xCD, 0, 0, 0, 0, 0, 0},
         "Chanel value mismatch",
         "Expected=abcd.0000.0000.0000, Actual=ABCD.0000.0000.0000",
         true},
        {"ch0='ABCD' ch3='0102'", {0xAB, 0xCD, 0, 0, 0, 0, 1, 2}, "", "", true},
        {"ch1='000'", kpdsim::Bytes(8, 0), "Ivalid argument", "", false},
        {"ch0='12345' ch1='6789' ch2='ABCD' ch3='EF01'", kpdsim::Bytes(8, 0), "Chanel value mismatch",
         "Expected=1234.5678.9ABC.DEF0, Actual=0000.0000.0000.0000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        FirmwareRun run;
        kpdsim::Answer answer = Answer(40);
        answer.data = c.map;
        run.port.simulator.SetAnswer(40, answer);
        // The loop below adds each channel the case leaves out as 0000. For ch0='ABCD' ch3='0102'
        // it appends ch1 and ch2, so the command always names all four.
        std::string more = c.channels;
        // Channels left out keep their default.
        for (int n = 0; n < 4; ++n)
            if (more.find("ch" + std::to_string(n)) == std::string::npos)
                more += " ch" + std::to_string(n) + "='0000'";
        Outcome outcome = run.Run(driveMap, more);
        EXPECT_EQ(outcome.caption, c.caption);
        EXPECT_EQ(outcome.details, c.details);
        // A refused argument must leave the simulator without any id, whereas a mismatch is found
        // only after the reply and so has one.
        EXPECT_EQ(run.port.simulator.TestIds().size(), c.sent ? 1u : 0u);
    }
}

TEST(DriveMapTest, ReturnCodesOfItsOwn) {
    // These codes have captions that belong to the drive map test. 0x42 stands for a code without
    // a text and gets the general caption. The details stay empty in each row, also for 0xFE.
    struct Case {
        unsigned short code;
        const char* caption;
    } cases[] = {
        {0x8D, "No SCSI chip was found during PCI device discovery."},
        {0x90, "Failed to configure the SCSI channel."},
        {0x91,
         "An error was encountered when a HIM_PROBE (CHIM term) was generated to scan the bus to find the "
         "different SCSI devices connected."},
        {0xFE, "Drive failure map"},
        {0x42, "Unknown return code"},
    };
    FirmwareRun run;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        kpdsim::Answer answer = Answer(40);
        answer.returnCode = c.code;
        // Replaces the answer set by the row before, so one run can serve the whole table.
        run.port.simulator.SetAnswer(40, answer);
        Outcome outcome = run.Run(driveMap, "ch0='0000' ch1='0000' ch2='0000' ch3='0000'");
        EXPECT_EQ(outcome.caption, c.caption);
        EXPECT_EQ(outcome.details, "");
    }
}

TEST(DriveMapTest, CancelDoesNotEndTheWait) {
    FirmwareRun run;
    // The reply is set for the third poll and the cancel for an earlier pause. A wait that obeyed
    // the cancel would end with fewer than three pauses of 1000 milliseconds.
    run.port.simulator.SetAnswer(40, Answer(40, 3));
    run.CancelAtSecondPause(1);
    run.Run(driveMap, "ch0='0000' ch1='0000' ch2='0000' ch3='0000'");
    EXPECT_EQ(run.PausesOf(1000), 3u) << "the wait went on to the reply";
}

// ---- serial numbers ----

TEST(SerialNumberTest, WrittenThenReadBack) {
    FirmwareRun run;
    // The blanks around the number are there on purpose: the write test trims them, as the bytes
    // checked in the packet below show.
    CallbackRecorder::SetPromptReply("<PromptResponse value=\"  AB12CD34EF \"/>");
    Outcome outcome = run.Run("KpdWriteSNTest");
    EXPECT_EQ(outcome.status, "passed") << outcome.caption << " " << outcome.details;
    // One run of the write test sends two commands, id 5 to write and then id 89 to read the
    // number back, so the first packet is the write.
    EXPECT_EQ(run.port.simulator.TestIds(), (std::vector<unsigned short>{5, 89}));
    kpdsim::Bytes packet = run.port.simulator.Packets().front();
    // 17 bytes before the number, 12 for the number and 2 for the checksum make 31. Byte 8 is the
    // length of the number field plus 6, here 12 + 6 = 18; the world-wide name packet with its 8
    // bytes has 14 in that place.
    ASSERT_EQ(packet.size(), 31u);
    EXPECT_EQ(packet[8], 18);
    // The number has ten characters and is filled up with two zero bytes. The explicit length 12
    // keeps those zeros in the expected string, which would otherwise end at the first one.
    EXPECT_EQ(std::string(packet.begin() + 17, packet.begin() + 29), std::string("AB12CD34EF\0\0", 12));

    CallbackRecorder::SetPromptReply("<PromptResponse value=\"AB12CD34EF\"/>");
    // The simulator started with SN12345678, so finding AB12CD34EF now shows that the write above
    // was stored. Both reads use the same run for that reason.
    EXPECT_EQ(run.Run("KpdReadSNTest", "verSerialNumber='1'").status, "passed");
    CallbackRecorder::SetPromptReply("<PromptResponse value=\"AB12CD34EX\"/>");
    Outcome mismatch = run.Run("KpdReadSNTest", "verSerialNumber='1'");
    EXPECT_EQ(mismatch.caption, "Mismatch in serial number");
    EXPECT_EQ(mismatch.details, "Expected: AB12CD34EX, read back: AB12CD34EF");
}

TEST(SerialNumberTest, LengthDigitsAndConfigurationCode) {
    // The entered number must have as many characters as digits says, and may not exceed 12: 13
    // characters with digits='13' agree in length and are still refused. A configuration code
    // needs four characters, so CD3 is invalid. With several codes one that occurs in the number
    // is enough, as CD34 does in AB12CD34EF. The trailing comma after YYYY does not make that code
    // invalid.
    struct Case {
        const char* more;
        const char* answer;
        const char* caption;
        const char* details;
    } cases[] = {
        {"digits='11'", "AB12CD34EF", "Serial number length does not match with the specified digits parameter", ""},
        {"digits='13'", "AB12CD34EF123", "Invalid serial number was entered", "AB12CD34EF123"},
        {"digits='12'", "AB12CD34EF12", "", ""},
        {"configCode='CD3'", "AB12CD34EF", "Invalid config code specified", "CD3"},
        {"configCode='CD34'", "AB12CD34EF", "", ""},
        {"configCode='XXXX CD34'", "AB12CD34EF", "", ""},
        {"configCode='XXXX YYYY'", "AB12CD34EF", "Config code did not match serial number",
         "Serial no: AB12CD34EF, Config code:XXXX YYYY"},
        {"configCode='XXXX YYYY,'", "AB12CD34EF", "Config code did not match serial number",
         "Serial no: AB12CD34EF, Config code:XXXX YYYY,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.more);
        FirmwareRun run;
        CallbackRecorder::SetPromptReply(std::string("<PromptResponse value=\"") + c.answer + "\"/>");
        Outcome outcome = run.Run("KpdWriteSNTest", c.more);
        EXPECT_EQ(outcome.caption, c.caption);
        EXPECT_EQ(outcome.details, c.details);
        // A non-empty caption means a refusal. The two sides are compared with each other, so an
        // accepted number must also have reached the controller.
        EXPECT_EQ(run.port.simulator.TestIds().empty(), *c.caption != 0) << "nothing sent after a refusal";
    }
}

TEST(SerialNumberTest, ReadBackComparison) {
    // Both 0xF2 and 0xFB count as a successful read. The data strings are built with an explicit
    // length of 16, since the zero bytes would otherwise cut them short. A null caption stands for
    // the text of the return code, and in that row the zero data must not be reported as a
    // mismatch.
    struct Case {
        const char* what;
        std::string data;
        unsigned short code;
        const char* caption;
        const char* details;
    } cases[] = {
        {"same", std::string("AB12CD34EF\0\0\0\0\0\0", 16), 0xF2, "", ""},
        {"bogus but same", std::string("AB12CD34EF\0\0\0\0\0\0", 16), 0xFB, "", ""},
        {"a non-zero byte after it", std::string("AB12CD34EFZ\0\0\0\0\0", 16), 0xF2, "Mismatch in serial number",
         "Original: AB12CD34EF, read back: AB12CD34EFZ"},
        // Sixteen bytes without a terminator show sixteen characters.
        {"no terminator", "AB12CD34EFGHIJKL", 0xF2, "Mismatch in serial number",
         "Original: AB12CD34EF, read back: AB12CD34EFGHIJKL"},
        {"firmware error", std::string(16, '\0'), 223, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareRun run;
        kpdsim::Answer answer = Answer(89);
        answer.returnCode = c.code;
        answer.data.assign(c.data.begin(), c.data.end());
        // The fixed answer takes the place of the number just written, so the read-back can differ
        // from what was entered.
        run.port.simulator.SetAnswer(89, answer);
        CallbackRecorder::SetPromptReply("<PromptResponse value=\"AB12CD34EF\"/>");
        Outcome outcome = run.Run("KpdWriteSNTest");
        EXPECT_EQ(outcome.caption, c.caption ? c.caption : KpdReturnCodeText(c.code));
        EXPECT_EQ(outcome.details, c.details);
    }
}

TEST(SerialNumberTest, BothWaitsShareOneBudget) {
    // The write's reply comes in poll 2, the read-back's in the second poll
    // of its wait: four polls in all.
    struct Case {
        const char* timeout;
        const char* caption;
    } cases[] = {{"timeout='5'", ""}, {"timeout='4'", "Timeout"}};
    // Two polls for the write and two for the read-back use four. With timeout 5 that fits, while
    // 4 is used up before the last reply counts. Separate budgets would let both cases pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout);
        FirmwareRun run;
        run.port.simulator.SetAnswer(5, Answer(5, 2));
        kpdsim::Answer readBack = Answer(89, 2);
        readBack.returnCode = 0xF2;
        // The read-back carries the same number that is entered below, filled up with zeros to 16
        // bytes, so the comparison succeeds and only the timing decides.
        readBack.data = kpdsim::initialSerialNumber;
        readBack.data.resize(16);
        run.port.simulator.SetAnswer(89, readBack);
        CallbackRecorder::SetPromptReply("<PromptResponse value=\"SN12345678\"/>");
        EXPECT_EQ(run.Run("KpdWriteSNTest", c.timeout).caption, c.caption);
    }
}

TEST(SerialNumberTest, ReadShowsTheNumberUnlessVerificationIsExactlyOne) {
    // No value, Yes and 0 all lead to the display. Only the text 1 turns on the comparison with an
    // entered number.
    for (const char* more : {"", "verSerialNumber='Yes'", "verSerialNumber='0'"}) {
        SCOPED_TRACE(more);
        FirmwareRun run;
        Outcome outcome = run.Run("KpdReadSNTest", more);
        EXPECT_EQ(outcome.status, "passed") << outcome.caption;
        // The whole vector is compared, so the number must be shown in exactly one prompt, without
        // the zero bytes that follow it in the reply.
        EXPECT_EQ(FirmwareRun::Prompts(), std::vector<std::string>{"SN12345678"});
    }
    FirmwareRun run;
    // The leading blank is the only difference from the stored number. The write test accepts such
    // a reply.
    CallbackRecorder::SetPromptReply("<PromptResponse value=\" SN12345678\"/>");
    Outcome outcome = run.Run("KpdReadSNTest", "verSerialNumber='1'");
    EXPECT_EQ(outcome.caption, "Mismatch in serial number") << "the read test does not trim";
}

// ---- data display ----

TEST(DataDisplayTest, ShowsTheBytesAsHexadecimalText) {
    FirmwareRun run;
    kpdsim::Answer answer = Answer(13);
    // A value with two letters as digits shows that the text is in upper case. Each byte takes two
    // digits and a blank, so 256 bytes give 768 characters.
    answer.data = kpdsim::Bytes(256, 0xAB);
    run.port.simulator.SetAnswer(13, answer);
    Outcome outcome = run.Run("KpdGetBPMP1NvramTest");
    EXPECT_EQ(outcome.status, "passed") << outcome.caption;
    std::string expected;
    for (int i = 0; i < 256; ++i)
        expected += "AB ";
    ASSERT_EQ(expected.size(), 768u);
    ASSERT_EQ(FirmwareRun::Prompts().size(), 1u);
    // The prompt element's text loses its trailing blank on the way.
    EXPECT_EQ(FirmwareRun::Prompts()[0] + " ", expected);
}

TEST(DataDisplayTest, EachNvramHasItsCode) {
    // The ids 13 and 90 expect 0xF4, 68 expects 0xF6 and 71 expects 0xF5. The last row sends 0xF4
    // for id 68 and must fail, although the same code is a success for id 13. Its null caption
    // means that the expected text is worked out below.
    struct Case {
        const char* test;
        unsigned short id;
        unsigned short code;
        const char* caption;
    } cases[] = {
        {"KpdGetBPMP1NvramTest", 13, 0xF4, ""},   {"KpdGetBPMP2NvramTest", 90, 0xF4, ""},
        {"KpdGetFBNvramTest", 68, 0xF6, ""},      {"KpdGetCtrlMfgNvramTest", 71, 0xF5, ""},
        {"KpdGetFBNvramTest", 68, 0xF4, nullptr},
    };
    FirmwareRun run;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.test) + "/" + std::to_string(c.code));
        kpdsim::Answer answer = Answer(c.id);
        answer.returnCode = c.code;
        run.port.simulator.SetAnswer(c.id, answer);
        Outcome outcome = run.Run(c.test);
        std::string caption = c.caption ? c.caption : KpdReturnCodeText(c.code);
        if (caption.empty())
            caption = "Unknown return code";
        EXPECT_EQ(outcome.caption, c.caption ? "" : caption);
        EXPECT_EQ(run.port.simulator.TestIds().back(), c.id);
    }
}

// ---- cache size ----

kpdsim::Bytes Dimms(unsigned char present0, unsigned size0, unsigned char present1, unsigned size1) {
    // Builds one record of eight bytes: the presence byte, three zeros, and the size with its
    // highest byte first. A size of 512 ends in 0, 0, 2, 0.
    auto record = [](unsigned char present, unsigned size) {
        return kpdsim::Bytes{present,
                             0,
                             0,
                             0,
                             static_cast<unsigned char>(size >> 24),
                             static_cast<unsigned char>(size >> 16),
                             static_cast<unsigned char>(size >> 8),
                             static_cast<unsigned char>(size)};
    };
    kpdsim::Bytes data = record(present0, size0);
    kpdsim::Bytes second = record(present1, size1);
    // The record of slot 1 follows that of slot 0 directly, 16 bytes in all.
    data.insert(data.end(), second.begin(), second.end());
    return data;
}

TEST(CacheSizeTest, DimmsAgainstQuantityAndSize) {
    // An empty slot is not checked for size: slot 0 has size 0 and the case passes with quantity
    // 1. In the row with the larger slot 1 the quantity is wrong as well, 3 against 2 present, and
    // the caption shows that the size is judged first. The size 512MB is read as 512. A quantity
    // of x does not match the one DIMM present.
    struct Case {
        const char* what;
        kpdsim::Bytes dimms;
        unsigned short code;
        const char* more;
        const char* caption;
    } cases[] = {
        {"defaults", Dimms(1, 128, 1, 128), 0xFA, "", ""},
        {"slot 0 empty, one expected", Dimms(0, 0, 1, 128), 0xFA, "dimmQuantity='1'", ""},
        {"slot 1 larger", Dimms(1, 128, 1, 256), 0xFA, "dimmQuantity='3'", "DIMM size did not match"},
        {"size read as its digits", Dimms(1, 512, 1, 512), 0xFA, "size='512MB'", ""},
        {"quantity not a number", Dimms(1, 128, 0, 0), 0xFA, "dimmQuantity='x'", "DIMM quantity did not match"},
        {"another code", Dimms(1, 128, 1, 128), 223, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareRun run;
        kpdsim::Answer answer = Answer(74);
        answer.data = c.dimms;
        answer.returnCode = c.code;
        run.port.simulator.SetAnswer(74, answer);
        Outcome outcome = run.Run("KpdVerCacheSizeTest", c.more);
        EXPECT_EQ(outcome.caption, c.caption ? c.caption : KpdReturnCodeText(c.code));
        // The null pointer has to be tested before the caption is read. Null means the firmware's
        // error and therefore a failure, like any caption that is not empty.
        EXPECT_EQ(outcome.status, c.caption && !*c.caption ? "passed" : "failed");
    }
}

// ---- world-wide names ----

std::string List(const std::string& blocks) { return "<WWIDList>" + blocks + "</WWIDList>"; }

TEST(WwnTest, ReadLooksForTheFirstFourBytes) {
    // clang-format off
    struct Case {
        // An empty list means that no file is written, and an empty wwn that the simulator keeps
        // its own name, 5001438012345678. Only the first four bytes, eight digits, are looked up,
        // so a block of six digits finds nothing. The name is turned into lower case but the block
        // is not, hence 5001438A fails. Tag and attribute names match in either case. A file name
        // may begin with ./ but not lead out of the working directory.
        const char* what;
        std::string list;
        kpdsim::Bytes wwn;
        const char* more;
        const char* caption;
        const char* details;
    } cases[] = {
        {"block listed", List("<WWID WWIDBlock='50014380'/>"), {}, "", "", ""},
        {"only four bytes decide", List("<wwid wwidblock='50014380ffffffff'/>"),
         {0x50, 0x01, 0x43, 0x80, 0, 0, 0, 1}, "", "", ""},
        {"upper case never matches", List("<WWID WWIDBlock='5001438A'/>"), {0x50, 0x01, 0x43, 0x8A, 0, 0, 0, 0},
         "", "Mismatch in serial number", "[5001438a00000000] was not found in the specified file"},
        {"short block never matches", List("<WWID WWIDBlock='500143'/>"), {}, "", "Mismatch in serial number",
         "[5001438012345678] was not found in the specified file"},
        {"no WWID", List(""), {}, "", "Mismatch in serial number",
         "[5001438012345678] was not found in the specified file"},
        {"wrong root", "<List><WWID WWIDBlock='50014380'/></List>", {}, "", "Tag missing", "WWIDList"},
        {"missing list", "", {}, "fileName='other.xml'", "File not found", "other.xml"},
        {"outside the directory", List("<WWID WWIDBlock='50014380'/>"), {}, "fileName='../wwidlist.xml'",
         "File not found", "../wwidlist.xml"},
        {"a path", List("<WWID WWIDBlock='50014380'/>"), {}, "fileName='/etc/wwidlist.xml'", "File not found",
         "/etc/wwidlist.xml"},
        {"named with ./", List("<WWID WWIDBlock='50014380'/>"), {}, "fileName='./wwidlist.xml'", "", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareRun run;
        if (!c.list.empty())
            Write(run.WorkFile("wwidlist.xml"), c.list);
        if (!c.wwn.empty()) {
            kpdsim::Answer answer = Answer(8);
            answer.returnCode = 0xF3;
            answer.data = c.wwn;
            // The name takes the first eight bytes of the reply; the rest is filled with zeros up
            // to 16.
            answer.data.resize(16);
            run.port.simulator.SetAnswer(8, answer);
        }
        Outcome outcome = run.Run("KpdReadWWNTest", c.more);
        EXPECT_EQ(outcome.caption, c.caption);
        EXPECT_EQ(outcome.details, c.details);
    }
}

TEST(WwnTest, WriteSendsThePacketByteForByte) {
    FirmwareRun run;
    // Leading blanks are skipped and the first word is taken. Of its 18 characters the first 16
    // count, so the 99 is dropped, and upper and lower case may be mixed. The result is the eight
    // bytes from 0x01 to 0xEF at the end of the expected data.
    Write(run.WorkFile("wwid.txt"), "  0123456789abcDEF99 rest\n");
    Outcome outcome = run.Run("KpdWriteWWNTest", "fileName='wwid.txt'");
    EXPECT_EQ(outcome.status, "passed") << outcome.caption;
    std::vector<kpdsim::Bytes> packets = run.port.simulator.Packets();
    ASSERT_EQ(packets.size(), 1u);
    kpdsim::Bytes expected = {0x02, 0x08, 0xF7, 0x40, 0x00, 0x07, 0x00, 0x70, 0x0E, 0x00, 0x01, 0x01, 0x00,
                              0x01, 0x00, 0x0C, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    // The checksum starts at index 1, which leaves out the leading 0x02. It is computed before its
    // own two bytes are appended, the low byte first.
    unsigned short crc = kpdsim::Crc(expected, 1, expected.size());
    expected.push_back(static_cast<unsigned char>(crc & 0xFF));
    expected.push_back(static_cast<unsigned char>(crc >> 8));
    EXPECT_EQ(packets[0], expected);
    // Pauses of 2 milliseconds belong to retransmission, so an acknowledged packet must cause
    // none.
    EXPECT_EQ(run.PausesOf(2), 0u);

    // The stored WWN is read back, and its block decides.
    Write(run.WorkFile("wwidlist.xml"), List("<WWID WWIDBlock='01234567'/>"));
    // No file name is given, so the test reads wwidlist.xml by default. The block 01234567 is the
    // first half of the name written above, which the simulator has kept.
    EXPECT_EQ(run.Run("KpdReadWWNTest").status, "passed");
}

TEST(WwnTest, WriteRefusesBadFilesAndWords) {
    // A null file means that none is written. In the row with a path the working directory does
    // hold a valid wwid.txt, so the refusal is due to the name given. Fourteen digits are too few,
    // whereas a word longer than sixteen is cut, as the test above shows. The details repeat the
    // file name or the word at fault.
    struct Case {
        const char* what;
        const char* file;
        const char* more;
        const char* caption;
        const char* details;
    } cases[] = {
        {"no fileName", nullptr, "", "File not found", ""},
        {"missing file", nullptr, "fileName='wwid.txt'", "File not found", "wwid.txt"},
        {"a path", "5001438012345678", "fileName='/tmp/wwid.txt'", "File not found", "/tmp/wwid.txt"},
        {"short word", "50014380123456", "fileName='wwid.txt'", "Invalid world wide name", "50014380123456"},
        {"not hexadecimal", "5001438012345G78", "fileName='wwid.txt'", "Invalid world wide name", "5001438012345G78"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareRun run;
        if (c.file)
            Write(run.WorkFile("wwid.txt"), c.file);
        Outcome outcome = run.Run("KpdWriteWWNTest", c.more);
        EXPECT_EQ(outcome.caption, c.caption);
        EXPECT_EQ(outcome.details, c.details);
        EXPECT_TRUE(run.port.simulator.TestIds().empty()) << "the controller is not addressed";
    }
}

TEST(WwnTest, SilenceRetransmitsTwoMillisecondsApart) {
    FirmwareRun run;
    Write(run.WorkFile("wwid.txt"), "5001438012345678");
    kpdsim::Answer silent = Answer(12);
    // The simulator receives the packet but does not acknowledge it, so its list of ids counts
    // every transmission.
    silent.ack = kpdsim::AckKind::Missing;
    run.port.simulator.SetAnswer(12, silent);
    EXPECT_EQ(run.Run("KpdWriteWWNTest", "fileName='wwid.txt'").caption, "No valid ACK received");
    // Ten transmissions have nine pauses between them; there is none after the last, where the
    // test gives up.
    EXPECT_EQ(run.PausesOf(2), 9u);
    EXPECT_EQ(run.port.simulator.TestIds().size(), 10u);
}

}  // namespace
