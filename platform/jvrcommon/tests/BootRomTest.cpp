// The simulated machine as the boot-CD tools reach it: physical memory from
// the profile's ROM image, the ROM's EV functions and BIOS32 directory, the
// block-device queries and the 32-bit port read.
#include "platform/jvrcommon/machine/BlockDevices.h"
#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/jvrcommon/rom/EnvironmentStore.h"
#include "platform/jvrcommon/rom/PhysicalMemory.h"
#include "platform/jvrcommon/ports/PortSpace.h"
#include "platform/jvrcommon/rom/RomCall.h"
#include "platform/jvrcommon/qhx.h"

#include "testsupport/BootCdFixture.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchMachine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The directory header and the entry point it announces, as physical addresses. The entry lies 16
// bytes on, directly behind the header.
const uint32_t directoryAt = 0xFD000;
const uint32_t directoryEntry = 0xFD010;

// A ROM image with a BIOS32 directory header at `at` (a wrong checksum when
// `good` is false) and `marker` at its first byte.
std::string RomImage(const std::string& marker, bool good = true) {
    // The image is zero apart from the marker and the header, so a test can tell bytes of the ROM
    // from anything else it reads.
    std::string image(physicalRomSize, '\0');
    image.replace(0, marker.size(), marker);
    unsigned char header[16] = {'_', '3', '2', '_'};
    // The entry address is stored in the machine's own byte order, which on x86 is the low byte
    // first that BIOS32 asks for.
    std::memcpy(header + 4, &directoryEntry, 4);
    // The header's length in units of 16 bytes.
    header[9] = 1;
    unsigned char sum = 0;
    for (unsigned char byte : header)
        sum = static_cast<unsigned char>(sum + byte);
    // Byte 10 is still zero while the sum is taken, so storing the negated sum brings the total to
    // 0 modulo 256. Here the other bytes add up to 0x13, which gives 0xED for a good header and
    // 0xEE, with a total of 1, for a bad one.
    header[10] = static_cast<unsigned char>(-sum + (good ? 0 : 1));
    // Subtracting the ROM's start turns the physical address into an offset in the image. Sixteen
    // bytes replace sixteen, so the image keeps its size.
    image.replace(directoryAt - physicalRomStart, 16, reinterpret_cast<char*>(header), 16);
    return image;
}

// Gives each test a scratch profile with a valid ROM image and two variables, and starts it with
// no forced answers and an empty call record. Tests that need another machine overwrite the
// profile's files as they go.
class BootRom : public ::testing::Test, protected ScratchMachine {
protected:
    void SetUp() override {
        ResetRomAnswers();
        ClearRomCalls();
        profile.Write("rom.bin", RomImage("ROMSTART"));
        // The order matters: the tests read by position and expect TKHLN at 0 and TKPID at 1.
        profile.Write("ev.xml", EvDocument({{"TKHLN", Bytes("ENG")}, {"TKPID", {0x01, 0x02, 0x03, 0x04}}}));
    }
    // Answers set with SetRomAnswers outlive the test object and would otherwise reach the next
    // test.
    void TearDown() override { ResetRomAnswers(); }

    // One EV call at the interrupt entry: AH, and the buffers after it.
    unsigned char Call(uint16_t function, uint32_t bx, uint32_t ecx, const std::string& nameIn = "",
                       const std::vector<uint8_t>& valueIn = {}) {
        // Registers and both buffers are cleared, so what a test finds after the call was put
        // there by this call. The zeros also end the name, which is copied without its terminator,
        // and let a short value be read as a C string. Names and values must fit into 208 bytes,
        // as nothing here checks their size.
        regs = Regs{};
        regs.eax = function;
        regs.ebx = bx;
        // On a read this is the room offered for the value, on a write the length of the value.
        // After a read it holds the number of bytes returned.
        regs.ecx = ecx;
        std::memset(name, 0, sizeof name);
        std::memset(value, 0, sizeof value);
        std::memcpy(name, nameIn.c_str(), nameIn.size());
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!valueIn.empty())
            std::memcpy(value, valueIn.data(), valueIn.size());
        return qhxRomCall(RomFrame::Interrupt, romInterrupt15Entry, regs, name, value);
    }

    // Members rather than locals of Call, so that a test can look at the returned registers, name
    // and value afterwards.
    Regs regs{};
    char name[208] = {};
    unsigned char value[208] = {};
};

TEST_F(BootRom, PhysicalMemoryIsTheRomImageBelowOneMegabyteAndZerosElsewhere) {
    // The first case starts four bytes below the image, so four zeros come before "ROMS", the
    // first half of the marker. The third starts two bytes below 1 MB and takes two bytes from
    // each side. The last would end at 0x100000010, beyond 32 bits, and must fail rather than wrap
    // round to address 0.
    struct Case {
        const char* what;
        uint32_t address;
        size_t length;
        bool read;
        std::string expected;
    } cases[] = {
        {"straddling the image's start", physicalRomStart - 4, 8, true, std::string(4, '\0') + "ROMS"},
        {"above 1 MB", 0x100000, 4, true, std::string(4, '\0')},
        {"the image's last bytes and RAM behind them", 0xFFFFE, 4, true, std::string(4, '\0')},
        {"past 4 GB", 0xFFFFFFF0u, 32, false, ""},
    };
    for (const Case& c : cases) {
        // Filled with 'x', so zeros in the result must have been written by the read.
        std::string bytes(c.length, 'x');
        EXPECT_EQ(qhxReadPhysicalMemory(c.address, &bytes[0], c.length), c.read) << c.what;
        if (c.read) {
            EXPECT_EQ(bytes, c.expected) << c.what;
        }
    }
}

TEST_F(BootRom, EvFunctionsReadByNameAndPositionAndWriteToTheStateCopy) {
    EXPECT_EQ(Call(romReadByName, 0, 192, "TKHLN"), 0);
    // The length counts the three letters and no terminator.
    EXPECT_EQ(regs.ecx, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(value)), "ENG");
    EXPECT_EQ(Call(romReadByName, 0, 2, "TKHLN"), 0) << "the room offered bounds the value";
    // With room for two bytes the call still succeeds and returns "EN"; the third byte keeps the
    // zero that Call put there.
    EXPECT_EQ(regs.ecx, 2u);
    EXPECT_EQ(value[2], 0);
    EXPECT_EQ(Call(romReadByName, 0, 192, "NOSUCH"), romNoSuchVariable);

    // Positions count from 0, so 1 is the second variable and 2 is one past the end until TKNEW is
    // written below.
    EXPECT_EQ(Call(romReadByPosition, 1, 192), 0);
    EXPECT_STREQ(name, "TKPID");
    EXPECT_EQ(regs.ecx, 4u);
    EXPECT_EQ(Call(romReadByPosition, 2, 192), romNoSuchVariable);

    // Three bytes are handed over but ecx says two, so 0x99 must not be stored. The read at
    // position 2 checks this by expecting 0x00 in its third byte.
    EXPECT_EQ(Call(romWriteByName, 0, 2, "TKNEW", {0x0A, 0x1B, 0x99}), 0);
    // A write of length 0 empties the variable without removing it: TKNEW is still found at
    // position 2, and TKHLN still reads with status 0 and length 0.
    EXPECT_EQ(Call(romWriteByName, 0, 0, "TKHLN"), 0);
    // The buffer has 208 bytes, so a length of 201 stays inside it and the refusal is about the
    // length alone.
    EXPECT_EQ(Call(romWriteByName, 0, 201, "TKHLN"), romUnsupported) << "longer than the ROM keeps";
    EXPECT_EQ(Call(romReadByPosition, 2, 192), 0);
    EXPECT_STREQ(name, "TKNEW");
    EXPECT_EQ(regs.ecx, 2u);
    EXPECT_EQ(std::vector<uint8_t>(value, value + 3), (std::vector<uint8_t>{0x0A, 0x1B, 0x00}));
    EXPECT_EQ(Call(romReadByName, 0, 192, "TKHLN"), 0);
    EXPECT_EQ(regs.ecx, 0u);
    EXPECT_NE(qhxGetEVResourceInfo().find("0A 1B"), std::string::npos) << "the survey reads the state copy";
}

TEST_F(BootRom, AnswersComeFromTheProfileOrTheTestAndEveryCallIsRecorded) {
    // A BIOS32 lookup: the service id goes in through eax, the status comes back in its low byte,
    // and ebx plus edx give the service's entry point.
    Regs lookup{};
    lookup.eax = romEvsServiceId;
    qhxRomCall(RomFrame::FarCallInterruptsOn, directoryEntry, lookup, nullptr, nullptr);
    EXPECT_EQ(lookup.eax & 0xFF, 0u);
    EXPECT_EQ(lookup.ebx + lookup.edx, romEvsBase + romEvsOffset);

    // Written between two calls: the next call must already follow the new description.
    profile.Write("rom.xml", "<rom interrupt15='0x86' evsPresent='0'/>");
    EXPECT_EQ(Call(romReadByName, 0, 192, "TKHLN"), 0x86);
    lookup = Regs{};
    lookup.eax = romEvsServiceId;
    qhxRomCall(RomFrame::FarCallInterruptsOn, directoryEntry, lookup, nullptr, nullptr);
    EXPECT_EQ(lookup.eax & 0xFF, 0x80u) << "no $EVS in the directory";

    // The interrupt entry now answers 0x88, while the far call to the service below still reads
    // the variable. The forced status therefore belongs to the interrupt entry alone.
    SetRomAnswers({0x88, 0, true});
    EXPECT_EQ(Call(romReadByName, 0, 192, "TKHLN"), 0x88) << "the test's answers win over the profile";
    // Set up by hand, because Call goes through the interrupt entry.
    regs = Regs{};
    regs.eax = romReadByName;
    regs.ecx = 192;
    std::strcpy(name, "TKHLN");
    EXPECT_EQ(qhxRomCall(RomFrame::FarCall, romEvsBase + romEvsOffset, regs, name, value), 0);
    EXPECT_EQ(regs.ecx, 3u);
    // The same address that has just answered a far call refuses the interrupt frame, so an entry
    // is matched by address and frame together.
    EXPECT_EQ(qhxRomCall(RomFrame::Interrupt, romEvsBase + romEvsOffset, regs, name, value), romUnsupported)
        << "the wrong frame";

    profile.Write("rom.bin", RomImage("ROMSTART", false));
    lookup = Regs{};
    lookup.eax = romEvsServiceId;
    EXPECT_EQ(qhxRomCall(RomFrame::FarCallInterruptsOn, directoryEntry, lookup, nullptr, nullptr), romUnsupported)
        << "a header whose checksum is wrong is no directory";

    // Three directory lookups, two interrupt calls and two calls at the service's entry make
    // seven. Refused calls are recorded as well.
    std::vector<RomCallRecord> calls = ReadRomCalls();
    ASSERT_EQ(calls.size(), 7u);
    // The record holds what the caller passed in, not the answer. 0x4524 is '$' (0x24) and 'E'
    // (0x45), low byte first, the start of the service id.
    EXPECT_EQ(calls[0], (RomCallRecord{RomFrame::FarCallInterruptsOn, directoryEntry, 0x4524}));
    EXPECT_EQ(calls[1], (RomCallRecord{RomFrame::Interrupt, romInterrupt15Entry, romReadByName}));
    EXPECT_EQ(calls[4], (RomCallRecord{RomFrame::FarCall, romEvsBase + romEvsOffset, romReadByName}));
}

TEST_F(BootRom, BlockDevicesAnswerFromTheProfileDescription) {
    profile.Write("blockdevices.xml",
                  "<blockDevices><device path='/dev/kvsd' heads='255' sectors='63' cylinders='1305'/>"
                  "<device path='/dev/tvrss/c0d1' lun='0x10000' bus='2' devfn='0x08' board='0x4091F0A5'/>"
                  "</blockDevices>");
    int drive = qhxOpenBlockDevice("/dev/kvsd");
    ASSERT_GE(drive, 0);
    BlockGeometry geometry{};
    EXPECT_EQ(qhxBlockDeviceRequest(drive, blockGeometryRequest, &geometry), 0);
    EXPECT_EQ(geometry.heads, 255);
    EXPECT_EQ(geometry.cylinders, 1305);
    LogicalVolumeInfo volume{};
    // Cleared first, so that ENOTTY must come from this request. The device is described by its
    // geometry alone and has no logical volume to report.
    errno = 0;
    EXPECT_EQ(qhxBlockDeviceRequest(drive, logicalVolumeInfoRequest, &volume), -1);
    EXPECT_EQ(errno, ENOTTY);
    qhxCloseBlockDevice(drive);
    // The number of a closed device must not go on answering.
    EXPECT_EQ(qhxBlockDeviceRequest(drive, blockGeometryRequest, &geometry), -1) << "closed";

    int logical = qhxOpenBlockDevice("/dev/tvrss/c0d1");
    ControllerLocation location{};
    EXPECT_EQ(qhxBlockDeviceRequest(logical, logicalVolumeInfoRequest, &volume), 0);
    EXPECT_EQ(volume.lunId, 0x10000u);
    EXPECT_EQ(qhxBlockDeviceRequest(logical, controllerLocationRequest, &location), 0);
    EXPECT_EQ(location.bus, 2);
    EXPECT_EQ(location.devFn, 8);
    EXPECT_EQ(location.boardId, 0x4091F0A5u);
    qhxCloseBlockDevice(logical);

    // This path is missing from the profile, although its neighbour c0d1 is there.
    errno = 0;
    EXPECT_EQ(qhxOpenBlockDevice("/dev/tvrss/c0d2"), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(BootRom, DoubleWordPortReadIsOneAccessOfFourPorts) {
    profile.Write("ports.xml", "<ports><port address='0xC80' size='4' value='0x1060A5F0'/></ports>");
    ResetPortSpace();
    EXPECT_EQ(qhxIoportinl(0xC80), 0x1060A5F0u);
    std::vector<BusAccess> log = ReadBusLog();
    // One record of size 4 shows that the read is not split into byte reads of 0xC80 to 0xC83.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], (BusAccess{BusAccess::Read, 0xC80, 4, 0x1060A5F0u}));
}

TEST(DefaultProfileRom, CarriesTheSignatureAndLeadsToTheProfilesSmbiosTable) {
    ScratchDir state;
    ScopedEnv machine("SENTRID_MACHINE", DEFAULT_MACHINE_DIR);
    ScopedEnv stateDirectory("SENTRID_STATE_DIR", state.path);
    // One byte more than is read, so that the text stays terminated.
    char signature[7] = {};
    ASSERT_TRUE(qhxReadPhysicalMemory(0xFFFEA, signature, 6));
    EXPECT_STREQ(signature, "TRESKO");

    std::vector<uint8_t> rom(0x10000);
    ASSERT_TRUE(qhxReadPhysicalMemory(0xF0000, rom.data(), rom.size()));
    size_t anchor = 0;
    // The SMBIOS entry point starts on a 16-byte boundary, so the search goes in steps of 16. If
    // it finds nothing, anchor ends at the size of the buffer, and the assertion stops the test
    // before the buffer is indexed.
    while (anchor < rom.size() && std::memcmp(&rom[anchor], "_SM_", 4) != 0)
        anchor += 16;
    ASSERT_LT(anchor, rom.size());
    uint8_t sum = 0;
    // Byte 5 of the entry point is its length, and the bytes over that length must add up to 0
    // modulo 256.
    for (size_t i = 0; i < rom[anchor + 5]; ++i)
        sum = static_cast<uint8_t>(sum + rom[anchor + i]);
    EXPECT_EQ(sum, 0);
    uint32_t address = 0;
    uint16_t length = 0;
    // The entry point keeps the table's length at 0x16 and its physical address at 0x18. Reading
    // that address and comparing with the profile's file shows that the anchor leads to the same
    // table.
    std::memcpy(&length, &rom[anchor + 0x16], 2);
    std::memcpy(&address, &rom[anchor + 0x18], 4);
    std::vector<uint8_t> table(length);
    ASSERT_TRUE(qhxReadPhysicalMemory(address, table.data(), table.size()));

    std::vector<uint8_t> smbios;
    ASSERT_TRUE(ReadMachineFile(CurrentMachine(), "smbios.bin", "", smbios));
    EXPECT_EQ(table, smbios);

    EXPECT_EQ(qhxIoportinl(0xC80), 0x0D41A5F0u) << "the vendor identifier, high byte first, and the model";
}

}  // namespace
