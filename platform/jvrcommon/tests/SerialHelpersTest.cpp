// The common library's helpers behind the storage component: byte ports with
// scripted reads and logged writes, the hardware-resource document, the
// machine's fixed files, number texts, message patterns and the sleep hook.
#include "platform/jvrcommon/base/JvrTime.h"
#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/jvrcommon/machine/MachineState.h"
#include "platform/jvrcommon/base/MessageFormatter.h"
#include "platform/jvrcommon/base/StringParseUtility.h"
#include "platform/jvrcommon/qhx.h"

#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ScratchMachine.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Each test gets a fresh fixture object, and with it the ScratchMachine base whose `profile`
// member the bodies write files into. Files must be written before the call that is to read them.
class SerialProfile : public ::testing::Test, protected ScratchMachine {};

TEST_F(SerialProfile, BytePortsReadValuesOrScriptsAndLogWrites) {
    profile.Write("ports.xml",
                  "<ports><port address='0x3FD' values='0x00 0x01 0x60'/><port address='0x3F8' value='0x41'/>"
                  "<port address='0x2FD' values='0x60 0x1FF'/><port address='0xC82' size='2' value='0x0D41'/></ports>");
    EXPECT_EQ(qhxIoportinb(0x3F8), 0x41);
    // The element at 0xC82 is two bytes wide and covers 0xC83 as well. Its value 0x0D41 is laid
    // out low byte first, so 0xC82 holds 0x41 and 0xC83 holds 0x0D.
    EXPECT_EQ(qhxIoportinb(0xC83), 0x0D);
    EXPECT_EQ(qhxIoportinb(0x1234), 0xFF);
    EXPECT_EQ(qhxIoportinb(0x3FD), 0x00);
    EXPECT_EQ(qhxIoportinb(0x3FD), 0x01);
    EXPECT_EQ(qhxIoportinb(0x3FD), 0x60);
    EXPECT_EQ(qhxIoportinb(0x3FD), 0x60) << "the last value stays";
    // 0x1FF does not fit a byte, and the whole element is dropped with it: the valid 0x60 before
    // it is not served either, and the port answers 0xFF like one that is not listed.
    EXPECT_EQ(qhxIoportinb(0x2FD), 0xFF) << "a script with a value that is no byte is passed over";

    qhxIoportoutb(0x3FB, 0x80);
    qhxIoportoutb(0x3F8, 0x02);
    std::string log;
    ASSERT_TRUE(ReadMachineStateFile("port-writes.log", log));
    EXPECT_EQ(log, "0x03FB 0x80\n0x03F8 0x02\n");
    EXPECT_EQ(qhxIoportinb(0x3F8), 0x41) << "writes change nothing that reads";
}

TEST_F(SerialProfile, HardwareResourcesAreTheProfilesFileOrAnEmptyRoot) {
    XmlObject empty(qhxGetHWResourceInfo());
    EXPECT_EQ(empty.GetNumberOfObjects(), 0u);
    EXPECT_EQ(empty.GetAttributeValue("name", ""), "osHWResources");
    const char* text =
        "<structure name='osHWResources'><structure name='PCIdevice114f00b1DigiInternational'/>"
        "</structure>";
    profile.Write("hwresources.xml", text);
    // The file was written after the first call had already returned the empty root, so an answer
    // kept from that call would fail here. The text comes back unchanged, not rebuilt from a
    // parsed document.
    EXPECT_EQ(qhxGetHWResourceInfo(), text);
}

TEST_F(SerialProfile, FixedFilesOfTheMachine) {
    EXPECT_EQ(ProfileRootName("/proc/tty/driver/serial"), "root/proc/tty/driver/serial");
    EXPECT_EQ(MachineRootFile(CurrentMachine(), "/proc/tty/driver/serial"),
              profile.path + "/root/proc/tty/driver/serial");
    MachineSource real;
    real.kind = MachineSource::RealMachine;
    ScopedEnv root("SENTRID_ROOT", std::string("/tmp/r"));
    EXPECT_EQ(MachineRootFile(real, "/proc/tty/driver/serial"), "/tmp/r/proc/tty/driver/serial");
}

TEST(StringParseUtility, NumbersAndTrimming) {
    // A radix outside 2 to 36 falls back to decimal, as 1 and 99 show. LONG_MIN has no positive
    // counterpart in a long, so its digits cannot come from simply negating it.
    struct Case {
        long value;
        int radix;
        const char* text;
    } cases[] = {{0x3F8, 16, "3F8"}, {0, 16, "0"},   {-255, 16, "-FF"},
                 {1234, 10, "1234"}, {5, 2, "101"},  {35, 36, "Z"},
                 {42, 1, "42"},      {42, 99, "42"}, {LONG_MIN, 16, "-8000000000000000"}};
    for (const Case& c : cases) {
        EXPECT_EQ(StringParseUtility::LongToString(c.value, c.radix), c.text);
        EXPECT_EQ(StringParseUtility::ParseLong(c.text, c.radix < 2 || c.radix > 36 ? 10 : c.radix), c.value);
    }
    EXPECT_EQ(StringParseUtility::ParseLong("12abc", 10), 12);
    EXPECT_EQ(StringParseUtility::ParseLong("", 16), 0);
    EXPECT_EQ(StringParseUtility::Trim(" \t x y \r\n"), "x y");
    EXPECT_EQ(StringParseUtility::Trim("   "), "");
}

TEST(MessageFormatter, InsertionPoints) {
    std::string args[] = {"3F8", "two"};
    // The count given, not the array's size, decides which points are filled: with a count of 2,
    // "{2}" stays as written. So do a point without a number and one without its closing brace.
    struct Case {
        const char* pattern;
        int count;
        const char* text;
    } cases[] = {{"{0}h", 1, "3F8h"},   {"{1}-{0}", 2, "two-3F8"}, {"{2}", 2, "{2}"},
                 {"{x}{0", 1, "{x}{0"}, {"plain", 1, "plain"},     {"{0}{0}", 1, "3F83F8"}};
    for (const Case& c : cases)
        EXPECT_EQ(MessageFormatter(c.pattern).FormatMessage(args, c.count), c.text) << c.pattern;
}

int hookedMs = 0;
void Hook(short ms) { hookedMs += ms; }

TEST(SleepHook, TakesThePlaceOfThePause) {
    hookedMs = 0;
    SetSleepHook(Hook);
    SleepMS(5000);
    SleepMS(10000);
    // The hook is global state. Left in place, it would swallow the pauses of later SleepMS
    // callers in the same process.
    SetSleepHook(nullptr);
    EXPECT_EQ(hookedMs, 15000);
}

}  // namespace
