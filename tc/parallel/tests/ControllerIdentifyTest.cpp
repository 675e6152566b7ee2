// Identification of the Super-I/O chip: every table row found on a port
// space that holds only that row's chip (a row that an earlier one shadows
// gives the earlier one), the vendors' order, the default controller when
// nothing answers with the whole probe on the bus, and the default machine.
#include "tc/parallel/SuperIoTables.h"
#include "tc/parallel/VendorControllers.h"

#include "testsupport/BusLogText.h"
#include "testsupport/CaseName.h"
#include "platform/jvrcommon/machine/MachineProfile.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchMachine.h"
#include "platform/jvrcommon/ports/SuperIoChip.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace {

// Puts a modelled Super-I/O chip on an emulated port space, runs IdentifyIOController and compares
// the controller it returns with a table of expectations. ChipFor turns a table row into a chip
// that answers that row's probe, and Winner picks the row whose values identification has to
// report. Further tests cover the order of the vendors, an empty bus, a silent chip, the state
// chips are left in and the default machine. The port space outlives a single test, so it is reset
// before and after each one.
enum class Vendor { National, Smc, Winbond, Sis, Via };

// One row of the chip tables as this test knows it: the chip to build and
// what identification must make of it.
struct Row {
    Vendor vendor;
    // Position among the vendor's own rows, not in this array: the SMC rows start again at 0 after
    // National row 12. RowOf searches by it and winner refers to it.
    int row;
    // The value GetControllerType must return. It does not identify a row, since one type can
    // appear at several index ports, as 0x46 does at 0x2E and 0x4E.
    unsigned char type;
    unsigned short index;
    unsigned short enter;  // SMC, Winbond: enter port; SIS: key port
    unsigned short exit;   // SMC, Winbond: exit port; SIS: exit register
    unsigned char idRegister;
    // For SIS the 16 bits are spread over idRegister and the register after it; the other vendors'
    // ids fit in one byte.
    unsigned short id;
    bool ir;
    // Compared exactly with GetIdString, including the two blanks after the vendor's name.
    const char* name;
    int winner = -1;  // the row of the same vendor that answers first, if not this one
};

// clang-format off
const Row rows[] = {
    {Vendor::National, 0, 0x02, 0x2E, 0, 0, 0x20, 0xC0, true, "National Semiconductor  PC87307VUL"},
    {Vendor::National, 1, 0x0B, 0x2E, 0, 0, 0x20, 0xE0, true, "National Semiconductor  PC87351"},
    {Vendor::National, 2, 0x02, 0x15C, 0, 0, 0x20, 0xC0, true, "National Semiconductor  PC87307VUL"},
    {Vendor::National, 3, 0x03, 0x15C, 0, 0, 0x20, 0xA0, true, "National Semiconductor  PC87308VUL"},
    {Vendor::National, 4, 0x04, 0x15C, 0, 0, 0x20, 0xE0, true, "National Semiconductor  PC87309VLJ"},
    {Vendor::National, 5, 0x05, 0x398, 0, 0, 0x08, 0x70, true, "National Semiconductor  PC87332V"},
    {Vendor::National, 6, 0x08, 0x15C, 0, 0, 0x20, 0xD0, true, "National Semiconductor  PC87317VUL"},
    {Vendor::National, 7, 0x08, 0x2E, 0, 0, 0x20, 0xD0, true, "National Semiconductor  PC87317VUL"},
    {Vendor::National, 8, 0x01, 0x398, 0, 0, 0x08, 0x70, true, "National Semiconductor  PC87306", 5},
    {Vendor::National, 9, 0x07, 0x398, 0, 0, 0x08, 0xB0, true, "National Semiconductor  PC97338"},
    {Vendor::National, 10, 0x06, 0x2E, 0, 0, 0x08, 0x50, true, "National Semiconductor  PC87334V"},
    {Vendor::National, 11, 0x09, 0x2E, 0, 0, 0x08, 0xB0, true, "National Semiconductor  PC97338"},
    {Vendor::National, 12, 0x0A, 0x15C, 0, 0, 0x08, 0xB0, true, "National Semiconductor  PC97338"},
    {Vendor::Smc, 0, 0x30, 0xEA, 0xFB, 0xF9, 0x20, 0x02, false, "SMC  FDC37C93x"},
    {Vendor::Smc, 1, 0x32, 0x370, 0x370, 0x370, 0x20, 0x02, false, "SMC  FDC37C93x"},
    {Vendor::Smc, 2, 0x3D, 0x370, 0x370, 0x370, 0x0D, 0x28, false, "SMC  FDC37N769"},
    {Vendor::Smc, 3, 0x3E, 0x3F0, 0x3F0, 0x3F0, 0x0D, 0x28, false, "SMC  FDC37N769"},
    {Vendor::Smc, 4, 0x3F, 0x3F0, 0x3F0, 0x3F0, 0x0D, 0x03, false, "SMC  FDC37C669"},
    {Vendor::Smc, 5, 0x40, 0x370, 0x370, 0x370, 0x0D, 0x03, false, "SMC  FDC37C669"},
    {Vendor::Smc, 6, 0x34, 0x3F0, 0x3F0, 0x3F0, 0x20, 0x03, false, "SMC  FDC37C932FR"},
    {Vendor::Smc, 7, 0x38, 0x3F0, 0x3F0, 0x3F0, 0x20, 0x02, false, "SMC  FDC37C932QS"},
    {Vendor::Smc, 8, 0x31, 0xE2, 0xFB, 0xF9, 0x20, 0x06, false, "SMC  FDC37C951"},
    {Vendor::Smc, 9, 0x43, 0xE2, 0xFB, 0xF9, 0x20, 0x08, false, "SMC  FDC37C951FR"},
    {Vendor::Smc, 10, 0x35, 0x370, 0x370, 0x370, 0x20, 0x07, false, "SMC  FDC37C951FR"},
    {Vendor::Smc, 11, 0x42, 0x3F0, 0x3F0, 0x3F0, 0x20, 0x07, false, "SMC  FDC37C951FR"},
    {Vendor::Smc, 12, 0x39, 0xE0, 0xE0, 0xE0, 0x20, 0x0A, true, "SMC  FDC37N97x"},
    {Vendor::Smc, 13, 0x37, 0xEA, 0xFB, 0xF9, 0x0D, 0x40, false, "SMC  FDC37C682"},
    {Vendor::Smc, 14, 0x33, 0xEA, 0xEA, 0xEA, 0x20, 0x48, false, "SMC  FDC37C68x"},
    {Vendor::Smc, 15, 0x36, 0x3F0, 0x3F0, 0x3F0, 0x0D, 0x03, true, "SMC  FDC37C669", 4},
    {Vendor::Smc, 16, 0x3A, 0x2E, 0x2E, 0x2E, 0x20, 0x56, false, "SMC  LPC47B34x"},
    {Vendor::Smc, 17, 0x44, 0x2E, 0x2E, 0x2E, 0x20, 0x5D, false, "SMC  LPC47U35x"},
    {Vendor::Smc, 18, 0x3C, 0x2E, 0x2E, 0x2E, 0x20, 0x58, false, "SMC  LPC47U32x"},
    {Vendor::Smc, 19, 0x3B, 0x4E, 0x4E, 0x4E, 0x20, 0x54, false, "SMC  LPC47U33x"},
    {Vendor::Smc, 20, 0x45, 0x2E, 0x2E, 0x2E, 0x20, 0x51, false, "SMC  LPC47B27x"},
    {Vendor::Smc, 21, 0x46, 0x2E, 0x2E, 0x2E, 0x20, 0x59, false, "SMC  LPC47M10x"},
    {Vendor::Smc, 22, 0x46, 0x4E, 0x4E, 0x4E, 0x20, 0x59, false, "SMC  LPC47M10x"},
    {Vendor::Smc, 23, 0x41, 0x370, 0x370, 0x370, 0x20, 0x42, false, "SMC  FDC37B807"},
    {Vendor::Smc, 24, 0x48, 0x2E, 0x2E, 0x2E, 0x20, 0x6D, false, "SMC  LPC47B36x"},
    {Vendor::Smc, 25, 0x48, 0x4E, 0x4E, 0x4E, 0x20, 0x6D, false, "SMC  LPC47B36x"},
    {Vendor::Smc, 26, 0x49, 0x2E, 0x2E, 0x2E, 0x20, 0x52, false, "SMC  LPC47B37x"},
    {Vendor::Smc, 27, 0x49, 0x4E, 0x4E, 0x4E, 0x20, 0x52, false, "SMC  LPC47B37x"},
    {Vendor::Smc, 28, 0x47, 0x2E, 0x2E, 0x2E, 0x20, 0x0E, false, "SMC  LPC47N252"},
    {Vendor::Smc, 29, 0x47, 0x4E, 0x4E, 0x4E, 0x20, 0x0E, false, "SMC  LPC47N252"},
    {Vendor::Smc, 30, 0x4A, 0x2E, 0x2E, 0x2E, 0x20, 0x60, false, "SMC  LPC47M192"},
    {Vendor::Smc, 31, 0x4A, 0x4E, 0x4E, 0x4E, 0x20, 0x60, false, "SMC  LPC47M192"},
    {Vendor::Smc, 32, 0x4B, 0x2E, 0x2E, 0x2E, 0x20, 0x6E, false, "SMC  LPC47B38x"},
    {Vendor::Smc, 33, 0x4B, 0x4E, 0x4E, 0x4E, 0x20, 0x6E, false, "SMC  LPC47B38x"},
    {Vendor::Smc, 34, 0x4C, 0x2E, 0x2E, 0x2E, 0x20, 0x6F, false, "SMC  LPC47B397"},
    {Vendor::Smc, 35, 0x4C, 0x4E, 0x4E, 0x4E, 0x20, 0x6F, false, "SMC  LPC47B397"},
    {Vendor::Winbond, 0, 0x70, 0x3F0, 0x3F0, 0x3F0, 0x20, 0x52, false, "WINBOND  83977EF"},
    {Vendor::Winbond, 1, 0x70, 0x370, 0x370, 0x370, 0x20, 0x52, false, "WINBOND  83977EF"},
    {Vendor::Winbond, 2, 0x71, 0x2E, 0x2E, 0x2E, 0x20, 0x52, false, "WINBOND  83627HF"},
    {Vendor::Winbond, 3, 0x71, 0x4E, 0x4E, 0x4E, 0x20, 0x52, false, "WINBOND  83627HF"},
    {Vendor::Sis, 0, 0x50, 0x3F0, 0x279, 0x0202, 0x20, 0x8661, false, "SIS  680x"},
    {Vendor::Sis, 1, 0x51, 0x3BD, 0x279, 0x0202, 0x20, 0x8661, false, "SIS  680x"},
    {Vendor::Sis, 2, 0x52, 0x370, 0x279, 0x0202, 0x20, 0x8661, false, "SIS  680x"},
    {Vendor::Via, 0, 0x60, 0x3F0, 0x3F0, 0x3F0, 0xE0, 0x30, false, "VIA  82C686A"},
};
// clang-format on

const char* VendorName(Vendor vendor) {
    switch (vendor) {
    case Vendor::National: return "National";
    case Vendor::Smc: return "SMC";
    case Vendor::Winbond: return "Winbond";
    case Vendor::Sis: return "SIS";
    case Vendor::Via: return "VIA";
    }
    // Reached only by a value outside the enumeration. A vendor added without a case here would
    // appear with an empty name in test names and failure messages.
    return "";
}

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Row. Without it a failing case would print the raw bytes of the struct.
void PrintTo(const Row& row, std::ostream* out) { *out << VendorName(row.vendor) << " row " << row.row; }

// The result is compared as text with GetRealClassName, so these strings must follow any renaming
// of the controller classes.
const char* ClassOf(Vendor vendor) {
    switch (vendor) {
    case Vendor::National: return "NationalIOController";
    case Vendor::Smc: return "SMCIOController";
    case Vendor::Winbond: return "WINBONDIOController";
    case Vendor::Sis: return "SISIOController";
    case Vendor::Via: return "VIAIOController";
    }
    return "";
}

// The chip that answers the row's probe: the expected id in its register
// (a National or VIA id with a low nibble of its own, which the probe
// ignores).
std::shared_ptr<SuperIoChip> ChipFor(const Row& row) {
    SuperIoChip::Setup setup;
    switch (row.vendor) {
    case Vendor::National: setup = SuperIoChip::National(row.index); break;
    case Vendor::Smc: setup = SuperIoChip::Smc(row.index, row.enter, row.exit); break;
    case Vendor::Winbond: setup = SuperIoChip::Winbond(row.index, row.enter, row.exit); break;
    case Vendor::Sis: setup = SuperIoChip::Sis(row.index, row.enter); break;
    // Takes no ports from the row, whose index, enter and exit ports are all 0x3F0.
    case Vendor::Via: setup = SuperIoChip::Via(); break;
    }
    auto chip = std::make_shared<SuperIoChip>(setup);
    if (row.vendor == Vendor::Sis) {
        // The high byte goes into the lower register: id 0x8661 puts 0x86 into register 0x20 and
        // 0x61 into 0x21.
        chip->SetRegister(row.idRegister, static_cast<uint8_t>(row.id >> 8));
        chip->SetRegister(static_cast<uint8_t>(row.idRegister + 1), static_cast<uint8_t>(row.id));
    } else {
        bool nibble = row.vendor == Vendor::National || row.vendor == Vendor::Via;
        // For National and VIA the low nibble is filled, so 0xC0 is stored as 0xCB and the probe
        // must mask it to find the row. SMC and Winbond ids are compared whole: 0x02 would become
        // 0x0B and no longer match its row.
        chip->SetRegister(row.idRegister, static_cast<uint8_t>(row.id | (nibble ? 0x0B : 0)));
    }
    return chip;
}

const Row& RowOf(Vendor vendor, int number) {
    for (const Row& row : rows)
        if (row.vendor == vendor && row.row == number)
            return row;
    // A wrong winner or a wrong number in a test ends here with an exception instead of comparing
    // against some other row.
    throw std::logic_error("no such row");
}

// Follows one step only, so winner must name a row that is not itself shadowed. National row 8
// leads to row 5, and SMC row 15 to row 4.
const Row& Winner(const Row& row) { return row.winner < 0 ? row : RowOf(row.vendor, row.winner); }

class Identify : public ::testing::Test, protected ScratchMachine {
protected:
    // Clears whatever an earlier test in the same process left attached, since a leftover chip
    // could answer the probe first.
    void SetUp() override { ResetPortSpace(); }
    void TearDown() override { ResetPortSpace(); }

    // IdentifyIOController returns a raw pointer that the caller owns; wrapping it at once frees
    // the controller even when an assertion leaves the test early.
    static std::unique_ptr<IOController> Run() { return std::unique_ptr<IOController>(IdentifyIOController()); }
};

class IdentifyRow : public Identify, public ::testing::WithParamInterface<Row> {};

TEST_P(IdentifyRow, FindsTheChipOfTheRowOrTheRowThatShadowsIt) {
    const Row& row = GetParam();
    // The chip is built from the row itself, but the expectations come from the winner. For SMC
    // row 15 the chip answers 0x03 in register 0x0D at 0x3F0, and the controller must report type
    // 0x3F and no infrared support, as in row 4, not 0x36 with infrared.
    const Row& expected = Winner(row);
    SuperIoChip::AttachTo(ChipFor(row));
    std::unique_ptr<IOController> controller = Run();
    // Must be an ASSERT, because the lines below dereference the controller.
    ASSERT_NE(controller, nullptr);
    EXPECT_STREQ(controller->GetRealClassName(), ClassOf(expected.vendor));
    EXPECT_EQ(controller->GetControllerType(), expected.type);
    EXPECT_EQ(controller->GetIndexRegisterAddress(), expected.index);
    // The data port directly follows the index port for every row, for example 0x2E and 0x2F.
    EXPECT_EQ(controller->GetDataRegisterAddress(), expected.index + 1);
    EXPECT_EQ(std::string(controller->GetIdString()), expected.name);
    EXPECT_EQ(controller->DoesControllerSupportIR(), expected.ir);
    // The infrared port and the two base addresses are the same for every row: they are defaults
    // that identification does not change.
    EXPECT_EQ(controller->GetIRPort(), 2);
    EXPECT_EQ(controller->GetLPTBaseAddress(), 0x378);
    EXPECT_EQ(controller->GetComBaseAddress(), 0x3F8);
    // Only some controller classes have enter and exit ports. The cast gives null for the others
    // and skips the block; the class name check above already catches a controller of the wrong
    // class.
    if (auto* smc = dynamic_cast<SMCIOController*>(controller.get())) {
        EXPECT_EQ(smc->GetConfigurationEnterPort(), expected.enter);
        EXPECT_EQ(smc->GetConfigurationExitPort(), expected.exit);
    }
    if (auto* winbond = dynamic_cast<WINBONDIOController*>(controller.get())) {
        EXPECT_EQ(winbond->GetConfigurationEnterPort(), expected.enter);
        EXPECT_EQ(winbond->GetConfigurationExitPort(), expected.exit);
    }
    if (auto* sis = dynamic_cast<SISIOController*>(controller.get())) {
        EXPECT_EQ(sis->GetKeyPort(), expected.enter);
        // Only the low byte is compared: it is the register number, 0x02, that the probe selects
        // to leave the chip, as the bus log in a later test shows.
        EXPECT_EQ(sis->GetExitRegister() & 0xFF, 0x02);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, IdentifyRow, ::testing::ValuesIn(rows), [](const ::testing::TestParamInfo<Row>& info) {
    // The readable suffix names vendor and row, so a failing row can be found or filtered
    // directly; the index is passed along as well.
    return CaseName(info.index, std::string(VendorName(info.param.vendor)) + " row " + std::to_string(info.param.row));
});

TEST_F(Identify, AChipAnsweringD3At2EIsThePC87317) {
    auto chip = std::make_shared<SuperIoChip>(SuperIoChip::National(0x2E));
    // The low nibble 3 has to be ignored: 0xD3 masks to 0xD0, which is National row 7 at index
    // port 0x2E, type 8.
    chip->SetRegister(0x20, 0xD3);
    SuperIoChip::AttachTo(chip);
    std::unique_ptr<IOController> controller = Run();
    EXPECT_STREQ(controller->GetRealClassName(), "NationalIOController");
    EXPECT_EQ(controller->GetControllerType(), 8);
    EXPECT_STREQ(controller->GetIdString(), "National Semiconductor  PC87317VUL");
    EXPECT_TRUE(controller->DoesControllerSupportIR());
}

// A chip without a key whose register 0x08 answers the PC87334V row and
// whose register 0x20 answers the SMC LPC47B27x row: National is probed
// first. Without the National id the same chip is taken for the SMC.
TEST_F(Identify, NationalComesBeforeTheLaterVendors) {
    auto chip = std::make_shared<SuperIoChip>(SuperIoChip::National(0x2E));
    // As a National id, 0x51 masks to 0x50, which no National row expects in register 0x20, so
    // only register 0x08 can make this chip a National one. There 0x52 masks to 0x50, the id of
    // row 10.
    chip->SetRegister(0x20, 0x51);
    chip->SetRegister(0x08, 0x52);
    SuperIoChip::AttachTo(chip);
    std::unique_ptr<IOController> controller = Run();
    EXPECT_STREQ(controller->GetRealClassName(), "NationalIOController");
    EXPECT_STREQ(controller->GetIdString(), "National Semiconductor  PC87334V");

    // The chip stays attached and only its National id is removed, so the second run differs from
    // the first in nothing else.
    chip->SetRegister(0x08, 0x00);
    controller = Run();
    EXPECT_STREQ(controller->GetRealClassName(), "SMCIOController");
    // Register 0x20 still holds 0x51, which is SMC row 20 at 0x2E.
    EXPECT_STREQ(controller->GetIdString(), "SMC  LPC47B27x");
}

// Reads the file word by word and joins the words with single blanks, so line breaks and
// indentation in a golden file do not matter. A file that cannot be opened gives an empty string,
// which then shows up as a mismatch in the comparison.
std::string Golden(const std::string& name) {
    std::ifstream in(std::string(GOLDEN_DIR) + "/" + name);
    std::string text, word;
    while (in >> word)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

TEST_F(Identify, NothingAnsweringGivesTheDefaultSmcAfterTheWholeProbe) {
    // The log must hold the probe's accesses alone, so it is cleared right before the run and read
    // right after it.
    ClearBusLog();
    std::unique_ptr<IOController> controller = Run();
    EXPECT_EQ(BusLogText(ReadBusLog()), Golden("identify-empty-bus.txt"));
    // Guards the static_cast on the next line, which checks nothing itself.
    ASSERT_STREQ(controller->GetRealClassName(), "SMCIOController");
    auto* smc = static_cast<SMCIOController*>(controller.get());
    // The default has the type and index port of SMC row 14, but enters through 0xFB and leaves
    // through 0xF9, where that row uses 0xEA for both. Together with the empty id string this
    // tells it from a chip that was really found.
    EXPECT_EQ(smc->GetControllerType(), 0x33);
    EXPECT_EQ(smc->GetIndexRegisterAddress(), 0xEA);
    EXPECT_EQ(smc->GetDataRegisterAddress(), 0xEB);
    EXPECT_EQ(smc->GetConfigurationEnterPort(), 0xFB);
    EXPECT_EQ(smc->GetConfigurationExitPort(), 0xF9);
    EXPECT_STREQ(smc->GetIdString(), "");
    EXPECT_FALSE(smc->DoesControllerSupportIR());
    EXPECT_EQ(smc->GetIRPort(), 2);
}

// A chip that is there but does not answer is the same as none.
TEST_F(Identify, ASilentChipIsNotFound) {
    SuperIoChip::Setup setup = SuperIoChip::Smc(0x2E, 0x2E, 0x2E);
    // The flag belongs to the setup, so it is set before the chip is built from it.
    setup.silent = true;
    auto chip = std::make_shared<SuperIoChip>(setup);
    // This id would match SMC row 20 if the chip answered, so the default controller can only come
    // from its silence.
    chip->SetRegister(0x20, 0x51);
    SuperIoChip::AttachTo(chip);
    std::unique_ptr<IOController> controller = Run();
    EXPECT_EQ(controller->GetControllerType(), 0x33);
    EXPECT_STREQ(controller->GetIdString(), "");
}

// The probe leaves every chip it entered; the SIS chip left through its
// exit register, which the probe writes through the data port.
TEST_F(Identify, EveryChipIsLeftOutsideItsConfigurationState) {
    // One row for each way of leaving: separate enter and exit ports, a single port for both with
    // SMC and with Winbond, and the SIS exit register.
    for (const Row* row :
         {&RowOf(Vendor::Smc, 0), &RowOf(Vendor::Smc, 20), &RowOf(Vendor::Winbond, 2), &RowOf(Vendor::Sis, 2)}) {
        std::shared_ptr<SuperIoChip> chip = ChipFor(*row);
        SuperIoChip::AttachTo(chip);
        std::unique_ptr<IOController> controller = Run();
        EXPECT_STREQ(controller->GetIdString(), row->name);
        EXPECT_FALSE(chip->InConfiguration()) << row->name;
        // Takes the chip off the bus before the next one is attached; otherwise an earlier row
        // could answer in its place.
        ResetPortSpace();
    }
    SuperIoChip::AttachTo(ChipFor(RowOf(Vendor::Sis, 2)));
    ClearBusLog();
    // The argument is the SIS row number; row 2 is the chip with index port 0x370, so its data
    // port is 0x371.
    EXPECT_EQ(GetSISControllerId(2), 0x8661);
    std::vector<BusAccess> log = ReadBusLog();
    // The iterator arithmetic below needs at least three entries.
    ASSERT_GE(log.size(), 3u);
    // The last three accesses select register 0x02, read 0x00 from it and write 0x02 back through
    // the data port.
    EXPECT_EQ(BusLogText({log.end() - 3, log.end()}), ">370:02 <371:00 >371:02");
}

TEST(IdentifyDefaultMachine, FindsItsLpc47b27x) {
    ScopedEnv machine("SENTRID_MACHINE", DefaultProfileDirectory());
    // Declared before the variable that points to it, so the directory is removed only after the
    // environment has been put back.
    ScratchDir state;
    ScopedEnv stateDirectory("SENTRID_STATE_DIR", state.path);
    // Follows both environment settings, so that the probe does not run on a port space left by an
    // earlier test.
    ResetPortSpace();
    std::unique_ptr<IOController> controller(IdentifyIOController());
    EXPECT_STREQ(controller->GetRealClassName(), "SMCIOController");
    // Type 0x45 at 0x2E is SMC row 20; here the chip comes from the machine profile instead of
    // ChipFor.
    EXPECT_EQ(controller->GetControllerType(), 0x45);
    EXPECT_EQ(controller->GetIndexRegisterAddress(), 0x2E);
    EXPECT_STREQ(controller->GetIdString(), "SMC  LPC47B27x");
    // Runs while the environment is still overridden, and leaves no port state of this machine for
    // later tests.
    ResetPortSpace();
}

}  // namespace
