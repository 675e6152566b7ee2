// The external loopback test: with the loopback plug in, each status line
// must follow the output line wired to it (walking ones), and no two lines
// may be shorted (forty steps). Its trace lines go to standard output.
#include "tc/parallel/ParallelTests.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "tc/parallel/ParallelComponent.h"
#include "xml/PersistentClassRegistry.h"
#include "xml/Translator.h"
#include "tc/parallel/parxml.h"
#include "platform/jvrcommon/qhx.h"

#include <cstdio>

// Drives the control and data lines and compares the status bits read at base + 1, first one line
// at a time, then in patterns across them. DoRun asks for the plug while PopDialog is 0, runs the
// walking-ones table and, only if that passes, the shorts table. Both stop at the first failing
// row and hand back its message, which DoRun throws as a JvrError. The flag is static, so one
// confirmation also serves other LoopbackTest objects.
std::atomic<int> LoopbackTest::PopDialog{0};

namespace {

ClassRegistrar<LoopbackTest> registrar;

// Both tables index this array by their message column. Its order matches status bits 7 down to 3,
// so reordering it means renumbering both tables.
const char* const lineMessages[] = {
    "Invalid data on busy line",   "Invalid data on ack line",   "Invalid data on PE line",
    "Invalid data on select line", "Invalid data on error line",
};

const unsigned short statusOffset = 1;
const unsigned short controlOffset = 2;

// Writing clearing must make statusBit read 0, and writing setting must make it read 1. The PE and
// select rows clear with a 1 and set with a 0 because control bits 0 and 1 leave a standard port
// inverted; in the busy row the inversions of control bit 3 and status bit 7 cancel.
struct WalkingOnesRow {
    unsigned short offset;  // from the base: the register driving the line
    unsigned char setting;
    unsigned char clearing;
    unsigned char statusBit;
    unsigned short message;
};

// clang-format off
const WalkingOnesRow walkingOnes[5] = {
    {controlOffset, 0x08, 0x00, 7, 0},
    {controlOffset, 0x04, 0x00, 6, 1},
    {controlOffset, 0x00, 0x02, 5, 2},
    {controlOffset, 0x00, 0x01, 4, 3},
    {0,             0x01, 0x00, 3, 4},
};

struct ShortsRow {
    unsigned char control;
    unsigned char data;
    unsigned char statusBit;
    unsigned char expected;
    unsigned short message;
};

// Each group of eight checks the four lines other than the one its message names, first with one
// pattern, then with its complement, such as 0x03/0x00 and 0x0C/0xFF. The named line is held at
// the level opposite to the rest, so a short pulls a bit off its expected value. Status bit 7
// reads inverted, which is why the first group expects plain zeros while busy itself is high.
const ShortsRow shorts[40] = {
    {0x03, 0x00, 6, 0, 0}, {0x03, 0x00, 5, 0, 0}, {0x03, 0x00, 4, 0, 0}, {0x03, 0x00, 3, 0, 0},
    {0x0C, 0xFF, 6, 1, 0}, {0x0C, 0xFF, 5, 1, 0}, {0x0C, 0xFF, 4, 1, 0}, {0x0C, 0xFF, 3, 1, 0},
    {0x0F, 0x00, 7, 1, 1}, {0x0F, 0x00, 5, 0, 1}, {0x0F, 0x00, 4, 0, 1}, {0x0F, 0x00, 3, 0, 1},
    {0x00, 0xFF, 7, 0, 1}, {0x00, 0xFF, 5, 1, 1}, {0x00, 0xFF, 4, 1, 1}, {0x00, 0xFF, 3, 1, 1},
    {0x09, 0x00, 6, 0, 2}, {0x09, 0x00, 7, 1, 2}, {0x09, 0x00, 4, 0, 2}, {0x09, 0x00, 3, 0, 2},
    {0x06, 0xFF, 6, 1, 2}, {0x06, 0xFF, 7, 0, 2}, {0x06, 0xFF, 4, 1, 2}, {0x06, 0xFF, 3, 1, 2},
    {0x0A, 0x00, 6, 0, 3}, {0x0A, 0x00, 5, 0, 3}, {0x0A, 0x00, 7, 1, 3}, {0x0A, 0x00, 3, 0, 3},
    {0x05, 0xFF, 6, 1, 3}, {0x05, 0xFF, 5, 1, 3}, {0x05, 0xFF, 7, 0, 3}, {0x05, 0xFF, 3, 1, 3},
    {0x0B, 0xFF, 6, 0, 4}, {0x0B, 0xFF, 5, 0, 4}, {0x0B, 0xFF, 4, 0, 4}, {0x0B, 0xFF, 7, 1, 4},
    {0x04, 0x00, 6, 1, 4}, {0x04, 0x00, 5, 1, 4}, {0x04, 0x00, 4, 1, 4}, {0x04, 0x00, 7, 0, 4},
};
// clang-format on

unsigned Bit(unsigned char value, unsigned char bit) { return (value >> bit) & 1u; }

}  // namespace

LoopbackTest::LoopbackTest(ParallelDevice* device) : Test(parxml::loopbackTest, device) {
    SetCaption(Translate("External Loopback Test"));
    SetDescription(Translate("Performs a full external loopback continuity test on the control/status registers"));
    SetInteractive(true);
    SetCompleteMask(true);
    SetRunLocalOnly(true);
    SetFieldTest(true);
    PopDialog = 0;
}

ParallelDevice* LoopbackTest::GetParallelDevice() { return dynamic_cast<ParallelDevice*>(GetDevice()); }

int LoopbackTest::RunWalkingOnesTest(std::string& message) {
    ParallelDevice* device = GetParallelDevice();
    unsigned base = device ? static_cast<unsigned>(device->GetBaseAddress()) : 0;
    auto status = static_cast<unsigned short>(base + statusOffset);
    std::printf("Running RunWalkingOnesTest()\n");
    std::printf("BaseAddress = %x\n", base);
    int result = 0;
    int tried = 0;
    for (const WalkingOnesRow& row : walkingOnes) {
        if (result != 0)
            break;
        // Counts the rows started, the failing one included: a fault on the ack line prints I = 2,
        // a full pass prints I = 5.
        ++tried;
        auto port = static_cast<unsigned short>(base + row.offset);
        std::printf(" Input data address =%x data =%x\n", port, row.clearing);
        qhxIoportoutb(port, row.clearing);
        unsigned char value = qhxIoportinb(status);
        std::printf("Output data address =%x data =%x\n", status, value);
        // A line stuck at 1 fails here, and the setting value is then not written; a line stuck at
        // 0 passes here and fails after the second write.
        bool failed = Bit(value, row.statusBit) == 1;
        if (!failed) {
            qhxIoportoutb(port, row.setting);
            failed = Bit(qhxIoportinb(status), row.statusBit) == 0;
        }
        if (failed) {
            message = lineMessages[row.message];
            result = -1;
        }
    }
    std::printf("Ending Walking ones test\n");
    std::printf(" I = %d\n", tried);
    std::fflush(stdout);
    return result;
}

int LoopbackTest::RunShortsTest(std::string& message) {
    ParallelDevice* device = GetParallelDevice();
    unsigned base = device ? static_cast<unsigned>(device->GetBaseAddress()) : 0;
    std::printf("RunShortsTest()\n");
    std::fflush(stdout);
    for (const ShortsRow& row : shorts) {
        // Both registers are written before every read, so no row depends on the state an earlier
        // one left.
        qhxIoportoutb(static_cast<unsigned short>(base + controlOffset), row.control);
        qhxIoportoutb(static_cast<unsigned short>(base), row.data);
        if (Bit(qhxIoportinb(static_cast<unsigned short>(base + statusOffset)), row.statusBit) != row.expected) {
            message = lineMessages[row.message];
            return -1;
        }
    }
    return 0;
}

bool LoopbackTest::DoRun(const XmlObject&) {
    std::string message;
    if (PopDialog == 0) {
        int answer = PromptUser(
            "Parallel Port External Loop Back Test.Please INSERT the External Loopback DONGLE, "
            "(DRIM 824) , Before Starting the TEST",
            Translate("Yes"), Translate("No"), "", "");
        // An answer of 0 counts as the confirmation; any other ends the run as failed, with no
        // line tested and PopDialog still 0.
        if (answer != 0)
            return false;
        std::printf("Cancel button\n");
        std::fflush(stdout);
        PopDialog = 1;
    }
    if (RunWalkingOnesTest(message) == 0 && RunShortsTest(message) == 0)
        return true;
    if (message.empty())
        return false;
    // Cleared before the throw, so the next run asks for the plug again in case it was missing or
    // loose.
    PopDialog = 0;
    throw JvrError(message, "");
}
