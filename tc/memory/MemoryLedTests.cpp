// The memory LED tests: the LED controller's registers and the operator
// dialogues of the cartridge, DIMM status and random LED tests.
#include "tc/memory/MemoryLedTests.h"

#include "platform/jvrcommon/base/JvrTime.h"
#include "tc/memory/MemDriverPort.h"
#include "tc/memory/MemoryDevice.h"
#include "xml/Translator.h"
#include "tc/memory/memxml.h"
#include "platform/jvrcommon/qhx.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace {

const uint8_t ledBus = 0;
const uint8_t ledDevice = 16;
const uint8_t ledFunction = 0;
const uint32_t ledControllerId = 0xB200;
// Cartridges are numbered from 1 and their registers lie two bytes apart, from 0x94 for cartridge
// 1 to 0x9C for cartridge 5.
const uint8_t cartridgeRegBase = 0x94;     // 16 bits per cartridge
const uint8_t dimmReg32 = 0xC8;            // DIMMs 5 to 8 of cartridges 1 to 4
const uint8_t dimmReg8 = 0xCC;             // DIMMs 5 to 8 of cartridge 5
const uint16_t cartridgeLedMask = 0xFE1F;  // clears bits 5 to 8
// Both bits, 5 and 7, lie inside the range that cartridgeLedMask clears, so clearing first and
// setting afterwards leaves just the chosen LEDs on.
const uint16_t firstLedBit = 0x20;
const uint16_t secondLedBit = 0x80;
// Bit of the status field of DIMMs 1 to 4 in the cartridge's register.
const unsigned lowDimmBits[] = {3, 9, 11, 13};
const short litMs = 500;

const char* const observeCartridges = "Observe the memory cartridge LEDs after clicking OK";
const char* const observeDimms = "Observe the DIMM status LEDs on the front panel after clicking OK";
const char* const directionQuestion =
    "Which direction did the LEDs light up from (1, 5, Fail, Retest) ? Just enter '1', '5', 'F' or 'R'.  ";
const char* const invalidInput = "Invalid Input! Do you want to try again ?";
const char* const whichCartridge = "Which cartridge has both LEDs and all 8 DIMM status LEDs lit (1-%d) ?  ";

// Null means that the default is used. The pointers are atomic, and their readers load them once
// into a local, so that the pointer tested is also the one called even if it is replaced in
// between.
std::atomic<long (*)()> randomSource{nullptr};
std::atomic<void (*)(short)> pauseFunction{nullptr};

long Draw() {
    if (long (*source)() = randomSource.load())
        return source();
    // Seeded once, so that the directions and orders differ from run to run.
    static std::once_flag seeded;
    std::call_once(seeded,
                   [] { srandom(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(getpid())); });
    return random();
}

void Pause() {
    if (void (*pause)(short) = pauseFunction.load())
        pause(litMs);
    else
        SleepMS(litMs);
}

uint8_t CartridgeReg(int cartridge) { return static_cast<uint8_t>(cartridgeRegBase + 2 * (cartridge - 1)); }

// The value 99 lies outside the cartridge numbers 1 to 5 and the DIMM numbers 1 to 8, so it cannot
// be mistaken for a single selection.
bool Selected(uint8_t select, int number) { return select == MemoryLedTest::allSelected || select == number; }

// The answer's first character, or 0.
char FirstOf(const std::string& answer) { return answer.empty() ? '\0' : answer[0]; }

}  // namespace

void UseMemoryLedRandomSource(long (*source)()) { randomSource.store(source); }

void UseMemoryLedPause(void (*pause)(short)) { pauseFunction.store(pause); }

// ---- MemoryLedTest ----

MemoryLedTest::MemoryLedTest(MemoryDevice* device) : MemoryTestOf(std::string(), device) {}

MemoryLedTest::MemoryLedTest(const std::string& name, MemoryDevice* device) : MemoryTestOf(name, device) {}

void MemoryLedTest::SetLedIdentity(const char* caption, const char* description) {
    SetIdentity(0, false, caption, description);
    SetInteractive(true);
    SetCompleteMask(false);
    SetFieldTest(false);
}

// Without a working driver node the test counts as unsupported and the controller is not read.
// Configuration register 0 holds the device id in its upper 16 bits and the vendor id in the lower
// ones, hence the shift.
bool MemoryLedTest::IsSupported() {
    MemDriverNode node;
    if (node.Failed())
        return false;
    uint32_t id = qhxGetPciConfigDWORD(ledBus, ledDevice, ledFunction, 0);
    return id == ((ledControllerId << 16) | qhxMakerPciVendorId);
}

// The LED code below reaches the registers through these six virtual methods, so a subclass can
// replace the access to the hardware without touching the LED logic.
uint8_t MemoryLedTest::PciRead8(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg) {
    return qhxGetPciConfig8(bus, device, function, reg);
}
uint16_t MemoryLedTest::PciRead16(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg) {
    return qhxGetPciConfig16(bus, device, function, reg);
}
uint32_t MemoryLedTest::PciRead32(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg) {
    return qhxGetPciConfig32(bus, device, function, reg);
}
void MemoryLedTest::PciWrite8(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint8_t value) {
    qhxSetPciConfig8(bus, device, function, reg, value);
}
void MemoryLedTest::PciWrite16(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint16_t value) {
    qhxSetPciConfig16(bus, device, function, reg, value);
}
void MemoryLedTest::PciWrite32(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint32_t value) {
    qhxSetPciConfig32(bus, device, function, reg, value);
}

// These registers hold all the bits that the two Activate methods change, so a new register
// written there must be added here and in RestoreLedState. The values have to be read before the
// first LED is switched.
void MemoryLedTest::SaveLedState() {
    for (int c = 1; c <= cartridgeCount; ++c)
        savedCartridgeRegs[c - 1] = PciRead16(ledBus, ledDevice, ledFunction, CartridgeReg(c));
    savedDimmReg32 = PciRead32(ledBus, ledDevice, ledFunction, dimmReg32);
    savedDimmReg8 = PciRead8(ledBus, ledDevice, ledFunction, dimmReg8);
}

void MemoryLedTest::RestoreLedState() {
    for (int c = 1; c <= cartridgeCount; ++c)
        PciWrite16(ledBus, ledDevice, ledFunction, CartridgeReg(c), savedCartridgeRegs[c - 1]);
    PciWrite32(ledBus, ledDevice, ledFunction, dimmReg32, savedDimmReg32);
    PciWrite8(ledBus, ledDevice, ledFunction, dimmReg8, savedDimmReg8);
}

// Applies to the DIMMs that match both cartridgeSelect and dimmSelect, which callers set
// beforehand. Each field is changed by reading the register, replacing two bits and writing it
// back, because other DIMMs or the cartridge LEDs share it. Only the low two bits of the state are
// used.
void MemoryLedTest::ActivateDimmLeds(uint8_t state) {
    for (int c = 1; c <= cartridgeCount; ++c) {
        if (!Selected(cartridgeSelect, c))
            continue;
        for (int d = 1; d <= dimmCount; ++d) {
            if (!Selected(dimmSelect, d))
                continue;
            if (d <= 4) {
                uint8_t reg = CartridgeReg(c);
                unsigned bit = lowDimmBits[d - 1];
                uint16_t value = PciRead16(ledBus, ledDevice, ledFunction, reg);
                // For DIMM 2 the bit is 9, so 0x0600 is cleared and a state of 1 puts in 0x0200.
                value = static_cast<uint16_t>((value & ~(3u << bit)) | ((state & 3u) << bit));
                PciWrite16(ledBus, ledDevice, ledFunction, reg, value);
            } else if (c <= 4) {
                // Each cartridge takes one byte of the register and each DIMM two bits of that
                // byte: cartridge 3, DIMM 6 gives 8 * 2 + 2 * 1 = 18, so bits 18 and 19.
                unsigned bit = 8 * (c - 1) + 2 * (d - 5);
                uint32_t value = PciRead32(ledBus, ledDevice, ledFunction, dimmReg32);
                value = (value & ~(3u << bit)) | ((state & 3u) << bit);
                PciWrite32(ledBus, ledDevice, ledFunction, dimmReg32, value);
            } else {
                // The register belongs to cartridge 5 alone, so no cartridge offset is added; DIMM
                // 8 uses bits 6 and 7.
                unsigned bit = 2 * (d - 5);
                uint8_t value = PciRead8(ledBus, ledDevice, ledFunction, dimmReg8);
                value = static_cast<uint8_t>((value & ~(3u << bit)) | ((state & 3u) << bit));
                PciWrite8(ledBus, ledDevice, ledFunction, dimmReg8, value);
            }
        }
    }
}

// Which LEDs light is taken from firstLed and secondLed; with both set, 0xA0 is added. The mask
// keeps the status fields of DIMMs 1 to 4, which are in the same register. The selections have no
// effect here.
void MemoryLedTest::ActivateCartridgeLeds(int cartridge, bool on) {
    uint8_t reg = CartridgeReg(cartridge);
    uint16_t value = PciRead16(ledBus, ledDevice, ledFunction, reg) & cartridgeLedMask;
    if (on) {
        if (firstLed)
            value |= firstLedBit;
        if (secondLed)
            value |= secondLedBit;
    }
    PciWrite16(ledBus, ledDevice, ledFunction, reg, value);
}

// The error code is reset first so that an earlier run's result does not count. The state is saved
// before the guard exists, so a failure while saving does not write back half-read values.
void MemoryLedTest::RunWithSavedLeds(const std::function<void()>& body) {
    errorCode = memNoError;
    SaveLedState();
    {
        // The registers come back on every way out, an error included.
        struct Restore {
            MemoryLedTest& test;
            ~Restore() { test.RestoreLedState(); }
        } restore{*this};
        body();
    }
    // The block above has ended by now, so the LEDs are restored before the error code is checked.
    // Progress is set to 100 only if that check returns normally.
    CheckForErrors();
    ReportProgress(100);
}

// Each pass darkens the LEDs, draws a direction, lights the cartridges one after the other in two
// rounds and asks where the sweep began. The caller supplies how LEDs are switched, so the
// cartridge and DIMM tests share the dialogue.
void MemoryLedTest::DirectionDialogue(const std::function<void()>& allOff, const std::function<void(int, bool)>& light,
                                      const char* observe) {
    std::vector<std::string> noOptions;
    for (;;) {
        allOff();
        bool ascending = Draw() % 2 != 0;
        PromptUser(Translate(observe), Translate("OK"), "", "", "");
        for (int round = 0; round < 2; ++round) {
            // One condition serves both directions: the upward sweep goes from 1 to 5 and stops at
            // 6, the downward one goes from 5 to 1 and stops at 0.
            for (int c = ascending ? 1 : cartridgeCount; c >= 1 && c <= cartridgeCount; c += ascending ? 1 : -1) {
                light(c, true);
                Pause();
                light(c, false);
            }
        }
        std::string answer = PromptUserText(Translate(directionQuestion), noOptions, "text", "500", "200");
        // Just the first character counts. '1' is right for an upward sweep and '5' for a downward
        // one; the opposite answer sets the error code.
        switch (FirstOf(answer)) {
        case '1':
            if (!ascending)
                errorCode = memLedsNotFunctional;
            return;
        case '5':
            if (ascending)
                errorCode = memLedsNotFunctional;
            return;
        case 'F':
        case 'f': errorCode = memLedsNotFunctional; return;
        // The break leaves the switch and not the loop, so the sweep is shown again with a newly
        // drawn direction.
        case 'R':
        case 'r': break;
        default:
            // An operator who does not answer (a canceled run) ends it.
            if (IsCanceled() || PromptUser(Translate(invalidInput), Translate("Yes"), Translate("No"), "", "") != 0)
                return;
        }
    }
}

// ---- cartridge LEDs ----

MemoryCartridgeLedTest::MemoryCartridgeLedTest(MemoryDevice* device) : MemoryTestOf(memxml::cartridgeLedTest, device) {
    SetLedIdentity("Memory cartridge LED test", "This test verifies the functionality of the memory cartridge LEDs.");
}

// The LED choice must be set before DoTest, since ActivateCartridgeLeds reads both flags when it
// switches a cartridge on.
bool MemoryCartridgeLedTest::DoRun(const XmlObject&) {
    cartridgeSelect = allSelected;
    dimmSelect = allSelected;
    firstLed = true;
    secondLed = true;
    DoTest();
    return errorCode == memNoError;
}

void MemoryCartridgeLedTest::DoTest() {
    RunWithSavedLeds([this] {
        DirectionDialogue(
            [this] {
                for (int c = 1; c <= cartridgeCount; ++c)
                    ActivateCartridgeLeds(c, false);
            },
            [this](int c, bool on) { ActivateCartridgeLeds(c, on); }, observeCartridges);
    });
}

// ---- DIMM status LEDs ----

MemoryDimmLedTest::MemoryDimmLedTest(MemoryDevice* device) : MemoryTestOf(memxml::dimmLedTest, device) {
    SetLedIdentity("Memory DIMM status LED test",
                   "This test verifies the functionality of the memory DIMM status LEDs.");
}

bool MemoryDimmLedTest::DoRun(const XmlObject&) {
    cartridgeSelect = allSelected;
    dimmSelect = allSelected;
    firstLed = false;
    secondLed = true;
    DoTest();
    return errorCode == memNoError;
}

void MemoryDimmLedTest::DoTest() {
    RunWithSavedLeds([this] {
        DirectionDialogue(
            [this] {
                for (int c = 1; c <= cartridgeCount; ++c) {
                    // ActivateDimmLeds takes its cartridge from cartridgeSelect and not from a
                    // parameter, so the selection is moved before each call.
                    cartridgeSelect = static_cast<uint8_t>(c);
                    ActivateDimmLeds(0);
                }
                cartridgeSelect = allSelected;
            },
            [this](int c, bool on) {
                // With dimmSelect at allSelected, the eight status LEDs of one cartridge go on and
                // off together, so the sweep moves by cartridge.
                cartridgeSelect = static_cast<uint8_t>(c);
                ActivateDimmLeds(on ? 1 : 0);
            },
            observeDimms);
    });
}

// ---- random LEDs ----

MemoryRandomLedTest::MemoryRandomLedTest(MemoryDevice* device) : MemoryTestOf(memxml::randomLedTest, device) {
    SetLedIdentity("Memory Random LED test",
                   "This test verifies the functionality of the memory cartridge and DIMM status LEDs.");
}

bool MemoryRandomLedTest::DoRun(const XmlObject&) {
    DoTest();
    // A run canceled before every cartridge was named has not passed.
    return errorCode == memNoError && !IsCanceled();
}

// Lights one cartridge at a time in random order and has the operator name it. The first wrong
// number ends the test with an error.
void MemoryRandomLedTest::DoTest() {
    RunWithSavedLeds([this] {
        int order[cartridgeCount];
        for (int i = 0; i < cartridgeCount; ++i)
            order[i] = i + 1;
        for (int n = cartridgeCount; n >= 1; --n) {
            // A shuffle from the back: with n at 5 and a draw of 7, index 2 is chosen and
            // cartridge 3 moves to the last place. The unsigned casts keep the index from being
            // negative if a replaced source returns a negative number.
            unsigned long i = static_cast<unsigned long>(Draw()) % static_cast<unsigned long>(n);
            std::swap(order[n - 1], order[i]);
        }

        firstLed = true;
        secondLed = true;
        dimmSelect = allSelected;
        // Every cartridge is darkened first, since LEDs already lit before the test would make the
        // answer ambiguous.
        for (int c = 1; c <= cartridgeCount; ++c) {
            cartridgeSelect = static_cast<uint8_t>(c);
            ActivateCartridgeLeds(c, false);
            ActivateDimmLeds(0);
        }

        // The count in the question is put in by hand: a translated text is
        // no format.
        std::string question = Translate(whichCartridge);
        std::string::size_type count = question.find("%d");
        if (count != std::string::npos)
            question.replace(count, 2, std::to_string(cartridgeCount));
        std::vector<std::string> noOptions;
        for (int c : order) {
            cartridgeSelect = static_cast<uint8_t>(c);
            ActivateCartridgeLeds(c, true);
            ActivateDimmLeds(1);
            char digit = '\0';
            // Answers that do not start with 1 to 9 are asked for again. A digit from 6 to 9 is
            // accepted as an answer and then fails the comparison, as no cartridge has that
            // number.
            while (!(digit >= '1' && digit <= '9')) {
                // A canceled run gets no answers: asking again would never end.
                if (IsCanceled())
                    return;
                digit = FirstOf(PromptUserText(question, noOptions, "text", "500", "200"));
            }
            if (digit - '0' != c) {
                errorCode = memLedsNotFunctional;
                // This leaves the body with the cartridge still lit; the guard in RunWithSavedLeds
                // puts the registers back.
                return;
            }
            // The cartridge must be dark again before the next one lights, so that a single one is
            // lit at each question.
            ActivateCartridgeLeds(c, false);
            ActivateDimmLeds(0);
        }
    });
}
