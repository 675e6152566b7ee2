// The vendor controllers' register sequences on their chip models: golden
// bus logs of saving, restoring and setting each mode, per vendor and type
// group; what the chips hold afterwards, none left in its configuration
// state; the infrared switch; the stand-ins' debug lines; two threads on
// two chips at once.
#include "tc/parallel/ControllerPlaceholders.h"
#include "tc/parallel/VendorControllers.h"

#include "testsupport/BusLogText.h"
#include "testsupport/CaseName.h"
#include "xml/DebugOutput.h"
#include "testsupport/ScratchMachine.h"
#include "platform/jvrcommon/ports/SuperIoChip.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <thread>

namespace {

// A register a sequence touches: on which chip of the case, in which
// logical device (-1: a chip register), which number.
struct Watched {
    // Index into the chips of the group, in the order in which Place creates them.
    int chip;
    int device;
    uint8_t number;
};

// One family of controller types that produce identical bus traffic. The strings use the log's
// notation: ">2E:07" is a write of 0x07 to port 0x2E and "<2F:3E" a read that returned 0x3E. Reads
// carry the chip's start values, so changing start also means changing the logs and the after
// values.
struct Group {
    const char* what;
    // Every type listed here is run against the same chips and the same logs, one controller
    // object for each.
    std::vector<int> types;
    std::function<IOController*(unsigned char type)> make;
    std::vector<SuperIoChip::Setup> chips;
    std::vector<Watched> watched;
    // Runs parallel to watched, as does each after list: entry i belongs to watched register i, so
    // the sizes must agree.
    std::vector<uint8_t> start;  // the watched registers at start
    std::string save, restore;   // golden logs
    bool restores;               // false: saving and restoring touch nothing (the
                                 // registers keep what they hold)
    std::string modes[3];        // golden logs of SPP, EPP, ECP
    // What the watched registers hold after setting SPP, EPP and ECP, each time beginning again
    // from start.
    std::vector<uint8_t> after[3];
};

// Names the group in failure messages; GoogleTest would otherwise dump the bytes of the struct.
void PrintTo(const Group& group, std::ostream* out) { *out << group.what; }

// Empty parts are skipped, so no double blank can appear that the log text would not have.
std::string Join(std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts)
        if (!part.empty())
            text += (text.empty() ? "" : " ") + part;
    return text;
}

// The SIS enter sequence with the key at `index`.
std::string SisEnter(const std::string& index) {
    // These six writes go to the fixed key port; only the bytes that follow go to the chip's index
    // port.
    std::string text = ">279:00 >279:00 >279:86 >279:61 >279:55 >279:55";
    for (const char* byte :
         {"6A", "B5", "DA", "ED", "F6", "FB", "7D", "BE", "DF", "6F", "37", "1B", "0D", "86", "C3", "61",
          "B0", "58", "2C", "16", "8B", "45", "A2", "D1", "E8", "74", "3A", "9D", "CE", "E7", "73", "39"})
        text += " >" + index + ":" + byte;
    return text;
}

// The SMC type 0x31/0x35 sequences: the first chip's enter and leave, then
// the second chip at 0xFF/0xE4/0xE5/0xFD.
Group SmcWithSecondChip(const char* what, int type, SuperIoChip::Setup first, const std::string& enter,
                        const std::string& data, const std::string& leave) {
    // Saving and restoring enter the second chip with 0x55 written twice and leave it with 0xAA
    // twice. Setting a mode enters it with a single 0x01 and leaves with a single 0xAA, hence the
    // separate string below.
    std::string secondEnter = ">FF:55 >FF:55 >E4:07 >E5:03 >E4:F0";
    std::string secondMode = ">FF:01 >E4:07 >E5:03 >E4:F0";
    return {what,
            {type},
            [first](unsigned char t) {
                // The cast gives the lambda the return type the make field expects; the setup is
                // captured by value because the lambda outlives this call.
                return static_cast<IOController*>(
                    new SMCIOController(t, first.indexPort, first.enterPort, first.exitPort));
            },
            {first, SuperIoChip::SmcSecondChip()},
            {{0, 3, 0xF0}, {1, 3, 0xF0}},
            {0x3E, 0x0C},
            Join({enter, "<" + data + ":3E", leave, secondEnter, "<E5:0C >FD:AA >FD:AA"}),
            Join({enter, ">" + data + ":3E", leave, secondEnter, ">E5:0C >FD:AA >FD:AA"}),
            true,
            {Join({enter, "<" + data + ":3E >" + data + ":38 >" + data + ":38", leave, secondMode, ">E5:00 >FD:AA"}),
             Join({enter, "<" + data + ":3E >" + data + ":39 >" + data + ":39", leave, secondMode, ">E5:01 >FD:AA"}),
             Join({enter, "<" + data + ":3E >" + data + ":3B >" + data + ":3B", leave, secondMode,
                   "<E5:0C >E5:0B >FD:AA"})},
            {{0x38, 0x00}, {0x39, 0x01}, {0x3B, 0x0B}}};
}

std::vector<Group> Groups() {
    // The enter strings of the National device groups end with the read of the mode register, so
    // 0x91, the start value of those groups, is part of them.
    const std::string ldEnter2E = ">2E:07 >2F:04 >2E:F0 <2F:91";
    const std::string ldEnter15C = ">15C:07 >15D:01 >15C:F0 <15D:91";
    // The National register chips get fixed values without a read first: the start values 0x12 and
    // 0x9C do not influence what is written. Each value is written twice in a row.
    const std::string regSpp = ">398:04 >399:00 >399:00 >398:02 >399:84 >399:84";
    const std::string regEpp = ">398:04 >399:01 >399:01 >398:02 >399:04 >399:04";
    // ECP is the only National mode that also touches port 0x37A, and it does so before the chip
    // is configured.
    const std::string regEcp = ">37A:04 >398:04 >399:04 >399:04 >398:02 >399:84 >399:84";
    const std::string smc3F0 = ">3F0:55 >3F0:55 >3F0:07 >3F1:03 >3F0:04";
    const std::string smc2E = ">2E:55 >2E:55 >2E:07 >2F:03 >2E:F0";
    const std::string winbond2E = ">2E:87 >2E:87 >2E:07 >2F:01 >2E:F0";
    // The SIS index port takes part in the enter sequence itself, so the key is generated for this
    // chip's port, 0x370.
    const std::string sis370 = SisEnter("370") + " >370:07 >371:03 >370:F0";
    const std::string sisLeave = ">370:02 <371:00 >371:02";
    // Returns a maker bound to one index port, so that all types of a National group can share a
    // chip at that port.
    auto national = [](unsigned short index) {
        return [index](unsigned char type) -> IOController* { return new NationalIOController(type, index); };
    };
    // In the groups whose mode register is read first, only the mode bits change. The National
    // device groups replace the top three bits: 0x91 keeps 0x11 and becomes 0x31, 0x71 or 0xF1.
    // SMC, Winbond and SIS replace the low three: 0x3E becomes 0x38, 0x39 or 0x3B. The start
    // values have other bits set, so a sequence that overwrote the whole register would be
    // noticed.
    return {
        {"National logical device 4",
         {2, 3, 8},
         national(0x2E),
         {SuperIoChip::National(0x2E)},
         {{0, 4, 0xF0}},
         {0x91},
         "",
         "",
         false,
         {ldEnter2E + " >2F:31 >2F:31", ldEnter2E + " >2F:71 >2F:71", ">37A:04 " + ldEnter2E + " >2F:F1 >2F:F1"},
         {{0x31}, {0x71}, {0xF1}}},
        {"National logical device 1",
         {4, 11},
         national(0x15C),
         {SuperIoChip::National(0x15C)},
         {{0, 1, 0xF0}},
         {0x91},
         "",
         "",
         false,
         {ldEnter15C + " >15D:31 >15D:31", ldEnter15C + " >15D:71 >15D:71",
          ">37A:04 " + ldEnter15C + " >15D:F1 >15D:F1"},
         {{0x31}, {0x71}, {0xF1}}},
        {"National register chips",
         {5, 6, 7, 9, 10},
         national(0x398),
         {SuperIoChip::National(0x398)},
         {{0, -1, 0x04}, {0, -1, 0x02}},
         {0x12, 0x9C},
         ">398:04 <399:12 >398:02 <399:9C",
         ">398:04 >399:12 >398:02 >399:9C",
         true,
         {regSpp, regEpp, regEcp},
         {{0x00, 0x84}, {0x01, 0x04}, {0x04, 0x84}}},
        {"National register chip type 1",
         {1},
         national(0x398),
         {SuperIoChip::National(0x398)},
         {{0, -1, 0x04}, {0, -1, 0x02}},
         {0x12, 0x9C},
         "",
         "",
         false,
         {regSpp, regEpp, regEcp},
         {{0x00, 0x84}, {0x01, 0x04}, {0x04, 0x84}}},
        {"SMC mode register 0x04",
         {0x3D, 0x3E, 0x3F, 0x40},
         [](unsigned char type) -> IOController* { return new SMCIOController(type, 0x3F0, 0x3F0, 0x3F0); },
         {SuperIoChip::Smc(0x3F0, 0x3F0, 0x3F0)},
         {{0, -1, 0x04}},
         {0xA6},
         smc3F0 + " <3F1:A6 >3F0:AA >3F0:AA",
         smc3F0 + " >3F1:A6 >3F0:AA >3F0:AA",
         true,
         {smc3F0 + " <3F1:A6 >3F1:A0 >3F1:A0 >3F0:AA >3F0:AA", smc3F0 + " <3F1:A6 >3F1:A1 >3F1:A1 >3F0:AA >3F0:AA",
          smc3F0 + " <3F1:A6 >3F1:A3 >3F1:A3 >3F0:AA >3F0:AA"},
         {{0xA0}, {0xA1}, {0xA3}}},
        {"SMC mode register 0xF0",
         {0x3C, 0x45},
         [](unsigned char type) -> IOController* { return new SMCIOController(type, 0x2E, 0x2E, 0x2E); },
         {SuperIoChip::Smc(0x2E, 0x2E, 0x2E)},
         {{0, 3, 0xF0}},
         {0x3E},
         smc2E + " <2F:3E >2E:AA >2E:AA",
         smc2E + " >2F:3E >2E:AA >2E:AA",
         true,
         {smc2E + " <2F:3E >2F:38 >2F:38 >2E:AA >2E:AA", smc2E + " <2F:3E >2F:39 >2F:39 >2E:AA >2E:AA",
          smc2E + " <2F:3E >2F:3B >2F:3B >2E:AA >2E:AA"},
         {{0x38}, {0x39}, {0x3B}}},
        SmcWithSecondChip("SMC 0x31 with its second chip", 0x31, SuperIoChip::Smc(0xE2, 0xFB, 0xF9),
                          ">FB:55 >FB:55 >E2:07 >E3:03 >E2:F0", "E3", ">F9:AA >F9:AA"),
        SmcWithSecondChip("SMC 0x35 with its second chip", 0x35, SuperIoChip::Smc(0x370, 0x370, 0x370),
                          ">370:55 >370:55 >370:07 >371:03 >370:F0", "371", ">370:AA >370:AA"),
        {"Winbond",
         {0x70, 0x71},
         [](unsigned char type) -> IOController* { return new WINBONDIOController(type, 0x2E, 0x2E, 0x2E); },
         {SuperIoChip::Winbond(0x2E, 0x2E, 0x2E)},
         {{0, 1, 0xF0}},
         {0x5A},
         winbond2E + " <2F:5A >2E:AA >2E:AA",
         winbond2E + " >2F:5A >2E:AA >2E:AA",
         true,
         {winbond2E + " <2F:5A >2F:58 >2F:58 >2E:AA >2E:AA", winbond2E + " <2F:5A >2F:59 >2F:59 >2E:AA >2E:AA",
          winbond2E + " <2F:5A >2F:5B >2F:5B >2E:AA >2E:AA"},
         {{0x58}, {0x59}, {0x5B}}},
        {"SIS",
         {0x50, 0x51, 0x52},
         [](unsigned char type) -> IOController* { return new SISIOController(type, 0x370, 0x279, 0x0202); },
         {SuperIoChip::Sis(0x370, 0x279)},
         {{0, 3, 0xF0}},
         {0x4C},
         Join({sis370, "<371:4C", sisLeave}),
         Join({sis370, ">371:4C", sisLeave}),
         true,
         {Join({sis370, "<371:4C >371:48 >371:48", sisLeave}), Join({sis370, "<371:4C >371:49 >371:49", sisLeave}),
          Join({sis370, "<371:4C >371:4B >371:4B", sisLeave})},
         {{0x48}, {0x49}, {0x4B}}},
        {"VIA through 0x3F0 whatever its index port",
         {0x60},
         [](unsigned char type) -> IOController* { return new VIAIOController(type, 0x370); },
         {SuperIoChip::Via()},
         {{0, -1, 0xE2}, {0, -1, 0xF0}},
         {0x1F, 0x33},
         ">3F0:E2 <3F1:1F >3F0:F0 <3F1:33",
         ">3F0:E2 >3F1:1F >3F0:F0 >3F1:33",
         true,
         {">3F0:F0 >3F1:80 >3F0:E2 >3F1:10", ">3F0:F0 >3F1:80 >3F0:E2 >3F1:12", ">3F0:F0 >3F1:A0 >3F0:E2 >3F1:11"},
         {{0x10, 0x80}, {0x12, 0x80}, {0x11, 0xA0}}},
    };
}

class ControllerSequences : public ::testing::TestWithParam<Group>, protected ScratchMachine {
protected:
    void SetUp() override { ResetPortSpace(); }
    void TearDown() override { ResetPortSpace(); }

    // Fresh chips at the group's start values, on an empty bus.
    void Place() {
        // The bus is emptied before the list is cleared, so that chips of the previous step cannot
        // answer beside the new ones.
        ResetPortSpace();
        chips.clear();
        const Group& group = GetParam();
        for (const SuperIoChip::Setup& setup : group.chips) {
            chips.push_back(std::make_shared<SuperIoChip>(setup));
            SuperIoChip::AttachTo(chips.back());
        }
        // Runs after all chips exist, because the watched registers may lie on any of them.
        Set(group.start);
    }

    // Sets the registers on the chip models directly rather than through the ports, so no enter
    // sequence is needed. There must be one value for each watched register.
    void Set(const std::vector<uint8_t>& values) {
        const Group& group = GetParam();
        for (size_t i = 0; i < group.watched.size(); ++i) {
            const Watched& w = group.watched[i];
            chips[w.chip]->SetRegister(w.number, values[i], w.device);
        }
    }

    // Reads the models directly in the order of watched, so the result can be compared with start
    // or after as a whole.
    std::vector<uint8_t> Held() const {
        std::vector<uint8_t> values;
        for (const Watched& w : GetParam().watched)
            values.push_back(chips[w.chip]->Register(w.number, w.device));
        return values;
    }

    // Looks at every chip of the group, which matters for the SMC types with a second chip:
    // leaving just the first one would not be enough.
    bool AnyInConfiguration() const {
        for (const auto& chip : chips)
            if (chip->InConfiguration())
                return true;
        return false;
    }

    std::vector<std::shared_ptr<SuperIoChip>> chips;
};

TEST_P(ControllerSequences, SaveRestoreAndModesWriteTheirSequences) {
    const Group& group = GetParam();
    for (int type : group.types) {
        SCOPED_TRACE("type " + std::to_string(type));
        // The same controller goes through saving, restoring and all modes, because the restore
        // below depends on the value saved in this object.
        std::unique_ptr<IOController> controller(group.make(static_cast<unsigned char>(type)));

        Place();
        ClearBusLog();
        controller->SaveRegisters();
        EXPECT_EQ(BusLogText(ReadBusLog()), group.save) << "save";
        // Saving may enter the chip and read it but must leave the watched registers unchanged.
        EXPECT_EQ(Held(), group.start) << "save";
        EXPECT_FALSE(AnyInConfiguration()) << "save";

        // The saved values go back over whatever the chip holds by then.
        Set(std::vector<uint8_t>(group.watched.size(), 0x00));
        ClearBusLog();
        controller->RestoreRegisters();
        EXPECT_EQ(BusLogText(ReadBusLog()), group.restore) << "restore";
        // For groups that save nothing the zeros set above have to remain; a restore that wrote
        // anything would show here as well as in the log.
        EXPECT_EQ(Held(), group.restores ? group.start : std::vector<uint8_t>(group.watched.size(), 0x00)) << "restore";
        EXPECT_FALSE(AnyInConfiguration()) << "restore";

        // 7 stands for a value that is no mode; it has to give the SPP sequence, like 0.
        for (int mode : {0, 1, 2, 7}) {
            SCOPED_TRACE("mode " + std::to_string(mode));
            int expected = mode == 1 || mode == 2 ? mode : 0;
            // Starts from fresh chips for each mode, because the sequences read the old value:
            // after EPP an SMC chip would return 0x39 where the golden log has 0x3E.
            Place();
            ClearBusLog();
            controller->SetParallelPortMode(mode);
            EXPECT_EQ(BusLogText(ReadBusLog()), group.modes[expected]);
            EXPECT_EQ(Held(), group.after[expected]);
            EXPECT_FALSE(AnyInConfiguration());
        }
    }
}

// Groups() is evaluated once and its elements are copied into the parameter generator, so the
// tests do not depend on the temporary vector.
INSTANTIATE_TEST_SUITE_P(Vendors, ControllerSequences, ::testing::ValuesIn(Groups()),
                         [](const ::testing::TestParamInfo<Group>& info) {
                             return CaseName(info.index, info.param.what);
                         });

// The serial port's registers behind the National infrared switch: bytes
// that keep what is written.
class RegisterFile : public PortModel {
public:
    explicit RegisterFile(uint16_t first) : first(first) {}
    // The offset is not checked, so the model must be attached at exactly the port given to the
    // constructor and for no more than its 8 ports.
    uint8_t In(uint16_t port) override { return bytes[port - first]; }
    void Out(uint16_t port, uint8_t value) override { bytes[port - first] = value; }
    uint16_t first;
    uint8_t bytes[8] = {};
};

struct InfraredCase {
    const char* what;
    // Builds a complete controller, including a changed serial base address where the case needs
    // one.
    std::function<IOController*()> make;
    SuperIoChip::Setup chip;
    uint8_t bank2, bank4;  // the serial port's registers C + 2 and C + 4 at start
    // The expected logs of enabling and disabling, both beginning from the start bytes above.
    // Empty strings mean that the bus must not be touched at all.
    std::string on, off;
};

void PrintTo(const InfraredCase& c, std::ostream* out) { *out << c.what; }

std::vector<InfraredCase> InfraredCases() {
    // Builds the part of the log on the serial ports: one value written to C + 3, then C + 2 read
    // and written twice, a second value written to C + 3, then C + 4 read and written twice. The
    // ports are passed as text because they appear in the log that way.
    auto bankSteps = [](const std::string& c2, const std::string& c3, const std::string& c4, const char* read2,
                        const char* wrote2, const char* read4, const char* wrote4) {
        return ">" + c3 + ":E8 <" + c2 + ":" + read2 + " >" + c2 + ":" + wrote2 + " >" + c2 + ":" + wrote2 + " >" + c3 +
               ":EC <" + c4 + ":" + read4 + " >" + c4 + ":" + wrote4 + " >" + c4 + ":" + wrote4;
    };
    // The first two cases complement each other. From 0x41 and 0x12 enabling sets bits, giving
    // 0x4D and 0x13, while disabling changes nothing. From 0xFF enabling changes nothing, while
    // disabling clears the same bits, giving 0xF3 and 0xFE. The type decides the logical device, 5
    // for type 2 and 2 for type 11.
    return {
        {"National logical device chip", [] { return new NationalIOController(2, 0x2E); }, SuperIoChip::National(0x2E),
         0x41, 0x12, ">2E:07 >2F:05 " + bankSteps("3FA", "3FB", "3FC", "41", "4D", "12", "13"),
         ">2E:07 >2F:05 " + bankSteps("3FA", "3FB", "3FC", "41", "41", "12", "12")},
        {"National type 11 on COM 2F8",
         [] {
             auto* controller = new NationalIOController(11, 0x15C);
             // Moves the serial registers away from the default 0x3F8, so the case fails if the
             // switch uses a fixed address instead of the controller's own.
             controller->SetComBaseAddress(0x2F8);
             return controller;
         },
         SuperIoChip::National(0x15C), 0xFF, 0xFF,
         ">15C:07 >15D:02 " + bankSteps("2FA", "2FB", "2FC", "FF", "FF", "FF", "FF"),
         ">15C:07 >15D:02 " + bankSteps("2FA", "2FB", "2FC", "FF", "F3", "FF", "FE")},
        {"National register chip", [] { return new NationalIOController(5, 0x398); }, SuperIoChip::National(0x398), 0,
         0, ">398:0E >399:01 >399:01", ">398:0E >399:00 >399:00"},
        {"SMC", [] { return new SMCIOController(0x45, 0x2E, 0x2E, 0x2E); }, SuperIoChip::Smc(0x2E, 0x2E, 0x2E), 0, 0,
         "", ""},
        {"Winbond", [] { return new WINBONDIOController(0x71, 0x2E, 0x2E, 0x2E); },
         SuperIoChip::Winbond(0x2E, 0x2E, 0x2E), 0, 0, "", ""},
        {"SIS", [] { return new SISIOController(0x52, 0x370, 0x279, 0x0202); }, SuperIoChip::Sis(0x370, 0x279), 0, 0,
         "", ""},
        {"VIA", [] { return new VIAIOController(0x60, 0x3F0); }, SuperIoChip::Via(), 0, 0, "", ""},
    };
}

class Infrared : public ::testing::TestWithParam<InfraredCase>, protected ScratchMachine {
protected:
    void SetUp() override { ResetPortSpace(); }
    void TearDown() override { ResetPortSpace(); }
};

TEST_P(Infrared, OnlyNationalChipsSwitchIt) {
    const InfraredCase& c = GetParam();
    std::unique_ptr<IOController> controller(c.make());
    // Both directions use the same controller but fresh registers, so disabling is checked from
    // the start bytes and not from what enabling left behind.
    for (bool on : {true, false}) {
        ResetPortSpace();
        SuperIoChip::AttachTo(std::make_shared<SuperIoChip>(c.chip));
        // The base address is asked of the controller, so the register model follows the case that
        // moves it to 0x2F8.
        auto com = std::make_shared<RegisterFile>(controller->GetComBaseAddress());
        // Written straight into the model, so preparing the registers causes no bus access.
        com->bytes[2] = c.bank2;
        com->bytes[4] = c.bank4;
        AttachPortModel(controller->GetComBaseAddress(), 8, com);
        ClearBusLog();
        if (on)
            controller->EnableInfraredMode();
        else
            controller->DisableInfraredMode();
        // For SMC, Winbond, SIS and VIA both logs are empty: the calls are accepted but reach no
        // port.
        EXPECT_EQ(BusLogText(ReadBusLog()), on ? c.on : c.off) << (on ? "enable" : "disable");
    }
}

INSTANTIATE_TEST_SUITE_P(Vendors, Infrared, ::testing::ValuesIn(InfraredCases()),
                         [](const ::testing::TestParamInfo<InfraredCase>& info) {
                             return CaseName(info.index, info.param.what);
                         });

// The stand-ins only write their debug line; the VIA controller calls them
// around every operation, the SMC type 0x3C looks for its LPC bridge.
TEST(ControllerPlaceholders, WriteOneDebugLineEach) {
    ScratchMachine machine;
    ResetPortSpace();
    qhxIoportinb(0x80);  // the machine is chosen (and says so) before the capture
    // The previous setting is kept and put back before the checks, so a failure here cannot change
    // the output of later tests.
    bool was = SetDebugOutput(true);
    testing::internal::CaptureStderr();
    // A recognisable value, to show further down that the search leaves its output argument alone
    // when it finds nothing.
    unsigned short address = 0x1234;
    int found = PCIUnitSearch(0x1106, 0x0686, 0, &address);
    Sleep(100);
    PCIWriteByte(0, 0x85, 3);
    VIAIOController via(0x60, 0x3F0);
    via.SaveRegisters();
    SMCIOController lpc(0x3C, 0x2E, 0x2E, 0x2E);
    std::string output = testing::internal::GetCapturedStderr();
    SetDebugOutput(was);
    std::istringstream lines(output);
    std::string line, ours;
    // Only whole lines with one of the three texts are kept, in their order; other debug output
    // between them does not disturb the comparison.
    while (std::getline(lines, line))
        if (line == "unit search" || line == "sleep" || line == "pci write byte")
            ours += line + "\n";
    EXPECT_EQ(found, 0);
    EXPECT_EQ(address, 0x1234);
    // The first three lines come from the direct calls above, the next three from building the VIA
    // controller and saving its registers, and the last from constructing the SMC controller of
    // type 0x3C.
    EXPECT_EQ(ours, "unit search\nsleep\npci write byte\nunit search\npci write byte\npci write byte\nunit search\n");
    ResetPortSpace();
}

// Two test threads drive two chips at once: each chip sees its own
// sequences whole and in order, and ends in the state its thread left.
TEST(ControllerThreads, TwoChipsAtOnceKeepTheirOwnSequences) {
    ScratchMachine machine;
    ResetPortSpace();
    auto smcChip = std::make_shared<SuperIoChip>(SuperIoChip::Smc(0x2E, 0x2E, 0x2E));
    auto nationalChip = std::make_shared<SuperIoChip>(SuperIoChip::National(0x398));
    // The last argument selects logical device 3, where this SMC type keeps its mode register; the
    // National registers below belong to the chip itself and need none.
    smcChip->SetRegister(0xF0, 0x3E, 3);
    nationalChip->SetRegister(0x04, 0x12);
    nationalChip->SetRegister(0x02, 0x9C);
    SuperIoChip::AttachTo(smcChip);
    SuperIoChip::AttachTo(nationalChip);
    SMCIOController smc(0x45, 0x2E, 0x2E, 0x2E);
    NationalIOController national(5, 0x398);
    // One full round of save, EPP and restore, which ends with the chip as it began. That makes
    // every round produce the same log, so the expected text can be built by repetition.
    auto cycle = [](IOController& controller) {
        controller.SaveRegisters();
        controller.SetParallelPortMode(1);
        controller.RestoreRegisters();
    };

    // Each cycle alone first, for the sequence it must show.
    ClearBusLog();
    cycle(smc);
    std::string smcCycle = BusLogText(ReadBusLog());
    ClearBusLog();
    cycle(national);
    std::string nationalCycle = BusLogText(ReadBusLog());

    const int cycles = 300;
    // Drops the two single rounds, so the log holds just what the threads do.
    ClearBusLog();
    // Each thread uses only its own controller and chip; what they share is the port space and its
    // log.
    std::thread first([&] {
        for (int i = 0; i < cycles; ++i)
            cycle(smc);
    });
    std::thread second([&] {
        for (int i = 0; i < cycles; ++i)
            cycle(national);
    });
    // Both threads must have finished before the log and the chips are read.
    first.join();
    second.join();

    std::vector<BusAccess> log = ReadBusLog();
    // Filtering by port separates the two interleaved sequences while keeping the order within
    // each. Accesses of the two chips may alternate freely, but one chip's own steps must not be
    // lost or swapped.
    std::string smcSeen = BusLogText(OnPorts(log, smcChip->Ports()));
    // Port 0x37A is included although the EPP round does not write it; an unexpected access there
    // would then break the comparison.
    std::string nationalSeen = BusLogText(OnPorts(log, {0x398, 0x399, 0x37A}));
    std::string smcExpected, nationalExpected;
    for (int i = 0; i < cycles; ++i) {
        // Repeats the single round 300 times with one blank between rounds and none at the start,
        // matching the form of the log text.
        smcExpected += (i ? " " : "") + smcCycle;
        nationalExpected += (i ? " " : "") + nationalCycle;
    }
    EXPECT_EQ(OnPorts(log, {0x2E, 0x2F, 0x398, 0x399}).size(), log.size());  // nothing else on the bus
    EXPECT_EQ(smcSeen, smcExpected);
    EXPECT_EQ(nationalSeen, nationalExpected);
    // The last step of a round is the restore, so the chips must hold their start values again and
    // not the EPP ones.
    EXPECT_EQ(smcChip->Register(0xF0, 3), 0x3E);
    EXPECT_EQ(nationalChip->Register(0x04), 0x12);
    EXPECT_EQ(nationalChip->Register(0x02), 0x9C);
    EXPECT_FALSE(smcChip->InConfiguration());
    ResetPortSpace();
}

}  // namespace
