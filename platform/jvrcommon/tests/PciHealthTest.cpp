// PCI configuration spaces over a profile (reads, writes into the state
// directory and their log) and the health driver's profile files.
#include "platform/jvrcommon/machine/MachineState.h"
#include "platform/jvrcommon/qhx.h"

#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Points the machine profile and the state directory at two folders of one scratch directory, so
// each test plants its own PCI space files and works on them through the qhx calls. A read sees
// the planted bytes until a write makes a full copy in the state folder, and after that it sees
// the copy. Writes are also logged there as text, which the tests compare line by line. The health
// driver test at the end stands apart, with a scratch profile of its own.
class PciSpaces : public ::testing::Test {
protected:
    // Must stay above the two settings: members are built in order of declaration, and both
    // settings take their paths from it.
    ScratchDir dir;
    ScopedEnv machine{"SENTRID_MACHINE", dir.File("profile")};
    ScopedEnv state{"SENTRID_STATE_DIR", dir.File("state")};

    // A space of `size` bytes holding its offsets (byte i is i).
    std::string Space(const std::string& address, size_t size = 256) {
        std::string bytes;
        // A byte's value is its offset, so an expected read follows from the register number: 16
        // bits at 0x95 are the bytes 0x95 and 0x96, which give 0x9695.
        for (size_t i = 0; i < size; ++i)
            bytes += static_cast<char>(i);
        return dir.Write("profile/pci/" + address, bytes);
    }
    std::string File(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string WriteLog() {
        std::string log;
        ReadMachineStateFile("pci-writes.log", log);
        return log;
    }
};

// The 32-bit read starts at the very register asked for, while the DWORD read first rounds it down
// to a multiple of four. At 0x95 they give 0x98979695 and, from 0x94, 0x97969594. At 0xFE the
// 32-bit read runs two bytes past the end, which count as 0xFF.
TEST_F(PciSpaces, ReadsAreLittleEndianAndMissingBytesReadAllOnes) {
    Space("00:10.0");
    Space("3a:1f.7", 64);
    struct Case {
        const char* what;
        unsigned bus, device, function, reg;
        unsigned read8, read16, read32, dword;
    } cases[] = {
        {"register 0", 0, 16, 0, 0x00, 0x00, 0x0100, 0x03020100, 0x03020100},
        {"unaligned", 0, 16, 0, 0x95, 0x95, 0x9695, 0x98979695, 0x97969594},
        {"last byte", 0, 16, 0, 0xFF, 0xFF, 0xFFFF, 0xFFFFFFFF, 0xFFFEFDFC},
        {"across the end", 0, 16, 0, 0xFE, 0xFE, 0xFFFE, 0xFFFFFFFE, 0xFFFEFDFC},
        {"hexadecimal file name", 0x3A, 31, 7, 0x04, 0x04, 0x0504, 0x07060504, 0x07060504},
        {"beyond a short space", 0x3A, 31, 7, 0x40, 0xFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {"missing device", 0, 17, 0, 0x00, 0xFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {"device number too large", 0, 32, 0, 0x00, 0xFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {"function number too large", 0, 16, 8, 0x00, 0xFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        // Device 32 and function 8 still fit in a byte, so they reach the calls as they are and
        // must be turned down there.
        auto b = static_cast<unsigned char>(c.bus), d = static_cast<unsigned char>(c.device),
             f = static_cast<unsigned char>(c.function), r = static_cast<unsigned char>(c.reg);
        EXPECT_EQ(c.read8, qhxGetPciConfig8(b, d, f, r)) << c.what;
        EXPECT_EQ(c.read16, qhxGetPciConfig16(b, d, f, r)) << c.what;
        EXPECT_EQ(c.read32, qhxGetPciConfig32(b, d, f, r)) << c.what;
        EXPECT_EQ(c.dword, qhxGetPciConfigDWORD(b, d, f, r)) << c.what;
    }
}

TEST_F(PciSpaces, WritesLandInTheStateCopyAndTheLogNeverInTheProfile) {
    std::string profileFile = Space("00:10.0");
    std::string before = File(profileFile);

    EXPECT_TRUE(qhxSetPciConfig16(0, 16, 0, 0x94, 0x0020));
    EXPECT_TRUE(qhxSetPciConfig32(0, 16, 0, 0xC8, 0xA5A5A5A5));
    EXPECT_TRUE(qhxSetPciConfig8(0, 16, 0, 0xCC, 0x03));
    EXPECT_TRUE(qhxSetPciConfig32(0, 16, 0, 0xFE, 0x11223344));  // only two bytes fit

    EXPECT_EQ(0x0020, qhxGetPciConfig16(0, 16, 0, 0x94));
    // The 16-bit write at 0x94 covers only 0x94 and 0x95.
    EXPECT_EQ(0x97, qhxGetPciConfig8(0, 16, 0, 0x97));  // untouched bytes keep their values
    EXPECT_EQ(0xA5A5A5A5u, qhxGetPciConfig32(0, 16, 0, 0xC8));
    EXPECT_EQ(0x03, qhxGetPciConfig8(0, 16, 0, 0xCC));
    // The low bytes go first: 0x44 lands at 0xFE and 0x33 at 0xFF, and the upper half of the value
    // is dropped.
    EXPECT_EQ(0x3344, qhxGetPciConfig16(0, 16, 0, 0xFE));
    EXPECT_EQ(before, File(profileFile));
    EXPECT_EQ(256u, std::filesystem::file_size(dir.File("state/pci-00:10.0")));
    // The log holds the value as the caller gave it, so the last line shows all 32 bits although
    // two bytes were stored.
    EXPECT_EQ(
        "00:10.0 0x94 16 0x0020\n"
        "00:10.0 0xC8 32 0xA5A5A5A5\n"
        "00:10.0 0xCC 8 0x03\n"
        "00:10.0 0xFE 32 0x11223344\n",
        WriteLog());

    // A missing device takes no write, and nothing is logged for it.
    EXPECT_FALSE(qhxSetPciConfig8(0, 17, 0, 0, 1));
    // Device 17 is 11 in the hexadecimal file name.
    EXPECT_FALSE(std::filesystem::exists(dir.File("state/pci-00:11.0")));
    std::string log = WriteLog();
    EXPECT_EQ(4, std::count(log.begin(), log.end(), '\n'));
}

TEST_F(PciSpaces, ShortSpaceGrowsToFullSizeWhenWritten) {
    Space("00:02.0", 64);
    EXPECT_TRUE(qhxSetPciConfig8(0, 2, 0, 0x80, 0x5A));
    EXPECT_EQ(0x5A, qhxGetPciConfig8(0, 2, 0, 0x80));
    // The gap between the 64 planted bytes and the end is filled with 0xFF, so unwritten registers
    // read as they did before the space grew.
    EXPECT_EQ(0xFF, qhxGetPciConfig8(0, 2, 0, 0x81));
    EXPECT_EQ(0x3F, qhxGetPciConfig8(0, 2, 0, 0x3F));
}

TEST(HealthDriver, MarkerAndTenacoreInformationComeFromTheProfile) {
    ScratchDir profile;
    ScopedEnv machine("SENTRID_MACHINE", profile.path);
    // Asked before the files exist and again after, so an answer kept from the first call would
    // fail the test.
    EXPECT_FALSE(qhxIsHealthAvailable());
    EXPECT_EQ("", qhxGetTenacoreMemoryInfo());

    profile.Write("health-driver", "");
    std::string information = "<tenacoreMemory><property name=\"numberOfModules\" value=\"4\"/></tenacoreMemory>";
    profile.Write("tenacore-memory.xml", information);
    EXPECT_TRUE(qhxIsHealthAvailable());
    EXPECT_EQ(information, qhxGetTenacoreMemoryInfo());
}

}  // namespace
