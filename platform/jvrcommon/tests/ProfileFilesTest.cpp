// The root prefix of fixed paths, and the machine data read from a profile's
// plain files: the operating system's os-release and the port registers.
#include "platform/outside/FixedPath.h"
#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/jvrcommon/qhx.h"

#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Checks how the root setting and a profile's plain files turn into what callers get. The path
// test stands alone; the fixture's tests start from an empty scratch profile, and most write the
// file they need before they call. Several loops overwrite one file and call again, so the calls
// must pick up its current content. A profile without a file is a case of its own: the system
// summary falls back to this machine, while memory statistics fail and the ports read as an empty
// bus. The last test uses the default profile instead.
TEST(FixedPath, PutsTheRootSettingInFront) {
    struct Case {
        std::optional<std::string> root;
        const char* path;
        const char* expected;
    } cases[] = {
        {std::nullopt, "/root/tresko/language.txt", "/root/tresko/language.txt"},
        {std::string(), "/proc/scsi/scsi", "/proc/scsi/scsi"},
        {std::string("/tmp/r"), "/mnt/floppy", "/tmp/r/mnt/floppy"},
        {std::string("/tmp/r//"), "/mnt/cdrom", "/tmp/r/mnt/cdrom"},
        {std::string("/"), "/var/spool/tresko/wbem", "/var/spool/tresko/wbem"},
    };
    // An unset root and an empty one both leave the path alone. Slashes at the end of the root are
    // dropped before joining, so "/tmp/r//" gives a single slash at the seam and a root of "/"
    // adds nothing.
    for (const Case& c : cases) {
        ScopedEnv root("SENTRID_ROOT", c.root);
        EXPECT_EQ(c.expected, FixedPath(c.path)) << (c.root ? *c.root : "unset");
    }
}

class ProfileFiles : public ::testing::Test {
protected:
    // Must come before the setting below, which takes its path from it when the fixture is built.
    ScratchDir profile;
    ScopedEnv machine{"SENTRID_MACHINE", profile.path};

    // Asks for a new summary on each call and picks one property of its operatingSystem structure.
    // The default text tells a property that was left out from one with an empty value.
    std::string Summary(const std::string& name) {
        XmlObject summary(qhxGetSystemSummary());
        EXPECT_EQ("systemSummary", summary.GetAttributeValue("name", ""));
        return summary.GetXpathValue("structure[@name='operatingSystem']/property[@name='" + name + "']/@value",
                                     "<missing>");
    }
};

// Values may be bare or in either kind of quotes, and a carriage return before the line end is not
// part of them. Inside double quotes a backslash makes the next quote or backslash literal. The
// control byte 0x01, which XML 1.0 cannot carry, comes out as a question mark.
TEST_F(ProfileFiles, SystemSummaryReadsTheProfilesOsRelease) {
    struct Case {
        const char* what;
        const char* file;
        const char* name;
        const char* version;
    } cases[] = {
        {"quoted", "NAME=\"Foreign OS\"\nVERSION_ID=\"7.1\"\n", "Foreign OS", "7.1"},
        {"bare and single-quoted", "# comment\nNAME=Plain\nVERSION_ID='3'\n", "Plain", "3"},
        {"escapes inside double quotes", "NAME=\"A \\\"B\\\" \\\\ C\"\r\nVERSION_ID=1\r\n", "A \"B\" \\ C", "1"},
        {"fields left out", "ID=foreign\n", "<missing>", "<missing>"},
        {"a control byte", "NAME=\"X\x01Y\"\n", "X?Y", "<missing>"},
    };
    for (const Case& c : cases) {
        profile.Write("root/etc/os-release", c.file);
        EXPECT_EQ(c.name, Summary("osCommercialName")) << c.what;
        EXPECT_EQ(c.version, Summary("osVendorVersion")) << c.what;
    }
}

TEST_F(ProfileFiles, SystemSummaryWithoutAProfileFileDescribesThisMachine) {
    std::ifstream release("/etc/os-release");
    if (!release)
        GTEST_SKIP() << "this machine has no /etc/os-release";
    std::string line, name;
    // Matches only at the start of a line, so PRETTY_NAME= is passed over.
    while (std::getline(release, line))
        if (line.rfind("NAME=", 0) == 0)
            name = line.substr(5);
    // The length check keeps a lone quote from being taken for a pair.
    if (name.size() >= 2 && name.front() == '"')
        name = name.substr(1, name.size() - 2);
    EXPECT_EQ(name, Summary("osCommercialName"));
}

TEST_F(ProfileFiles, MemoryStatisticsComeFromTheProfilesMeminfo) {
    struct sysinfo statistics = {};
    // No fallback to this machine's own figures here, unlike the system summary.
    EXPECT_FALSE(qhxGetMemoryStatistics(&statistics)) << "a profile without the file has none";
    struct Case {
        const char* what;
        const char* file;
        bool read;
        unsigned long total, free, shared, buffers, swap, freeSwap;
    } cases[] = {
        {"the kernel's lines",
         "MemTotal:  2048 kB\nMemFree: 1024 kB\nMemAvailable: 1500 kB\nBuffers: 16 kB\n"
         "SwapTotal: 512 kB\nSwapFree: 256 kB\nShmem: 8 kB\n",
         true, 2048, 1024, 8, 16, 512, 256},
        {"lines left out read 0", "MemTotal: 4096 kB\n", true, 4096, 0, 0, 0, 0, 0},
        {"no total", "MemFree: 1024 kB\n", false, 0, 0, 0, 0, 0, 0},
        {"a total that is no number", "MemTotal: lots\n", false, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        profile.Write("root/proc/meminfo", c.file);
        // Cleared so that figures from the case before cannot satisfy this one.
        statistics = {};
        ASSERT_EQ(c.read, qhxGetMemoryStatistics(&statistics)) << c.what;
        if (!c.read)
            continue;
        // With a unit of 1024 bytes the file's kB figures are stored as they stand: 2048 kB is a
        // totalram of 2048.
        EXPECT_EQ(1024u, statistics.mem_unit) << c.what;
        EXPECT_EQ(c.total, statistics.totalram) << c.what;
        EXPECT_EQ(c.free, statistics.freeram) << c.what;
        EXPECT_EQ(c.shared, statistics.sharedram) << c.what;
        EXPECT_EQ(c.buffers, statistics.bufferram) << c.what;
        EXPECT_EQ(c.swap, statistics.totalswap) << c.what;
        EXPECT_EQ(c.freeSwap, statistics.freeswap) << c.what;
    }
}

// A word is the byte at the port with the byte of the next port above it, whichever elements they
// come from: 0x12 at 0x80 and 0x34 at 0x81 give 0x3412. At 0x9F only the upper neighbour answers,
// hence 0x56FF. The size 4 register lies low byte first, so its upper half, 0xAABB, is read at
// 0x92. A size of 3, a junk address and a negative value place nothing, and the register at 0xFFFF
// loses the byte that would lie past the last port.
TEST_F(ProfileFiles, PortWordsComeFromThePortsFile) {
    profile.Write("ports.xml",
                  "<?xml version='1.0'?>\n<!-- registers -->\n<ports>\n"
                  "  <port address='0x0C82' size='2' value='0x0D41'/>\n"
                  "  <port address='0x80' value='0x12'/>\n"
                  "  <port address='0x81' value='0x34'/>\n"
                  "  <port address='0x90' size='4' value='0xAABBCCDD'/>\n"
                  "  <port address='0xA0' value='0x56'/>\n"
                  "  <port address='0xB0' size='3' value='0x1'/>\n"
                  "  <port address='junk' value='0x1'/>\n"
                  "  <port address='0xC0' value='-1'/>\n"
                  "  <port address='0xFFFF' size='2' value='0x7788'/>\n"
                  "</ports>\n");
    struct Case {
        unsigned short port;
        unsigned short word;
    } cases[] = {
        {0x0C82, 0x0D41}, {0x0C83, 0xFF0D}, {0x80, 0x3412}, {0x90, 0xCCDD},   {0x92, 0xAABB},   {0xA0, 0xFF56},
        {0x9F, 0x56FF},   {0xB0, 0xFFFF},   {0xC0, 0xFFFF}, {0xFFFF, 0xFF88}, {0x1234, 0xFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.word, qhxIoportinw(c.port)) << std::hex << c.port;
}

TEST_F(ProfileFiles, NoOrBrokenPortsFileLeavesTheBusEmpty) {
    EXPECT_EQ(0xFFFF, qhxIoportinw(0x0C82));
    // The closing tag is missing, so the file is not well-formed XML, and even the complete port
    // element in it is not used.
    profile.Write("ports.xml", "<ports><port address='0x0C82' size='2' value='0x0D41'>");
    EXPECT_EQ(0xFFFF, qhxIoportinw(0x0C82));
}

TEST(DefaultProfilePorts, AnswerTheBoardIdRegister) {
    ScopedEnv machine("SENTRID_MACHINE", DefaultProfileDirectory());
    // 0xFFFF is what an empty bus gives, so any other word means that a register answered.
    EXPECT_NE(0xFFFF, qhxIoportinw(0x0C82));
}

}  // namespace
