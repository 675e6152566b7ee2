// The memory LED tests of cartridge servers: the LED controller (PCI bus 0,
// device 16, function 0) with its saved and restored registers, and the
// three interactive tests that light the cartridge and DIMM status LEDs and
// ask the operator what was seen.
#pragma once

#include "tc/memory/MemoryTests.h"

#include <cstdint>
#include <functional>

class MemoryLedTest : public MemoryTestOf<MemoryLedTest, MemoryTestWithoutParms> {
public:
    static constexpr uint8_t allSelected = 99;  // every cartridge or DIMM
    static constexpr int cartridgeCount = 5;
    static constexpr int dimmCount = 8;

    MemoryLedTest() = default;
    // A probe without a name (IsSupported).
    explicit MemoryLedTest(MemoryDevice* device);
    MemoryLedTest(const std::string& name, MemoryDevice* device);

    bool DoRun(const XmlObject&) override { return true; }
    void DoTest() override {}

    // The controller is there: register 0 holds its device and vendor ids.
    virtual bool IsSupported();
    virtual uint8_t PciRead8(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg);
    virtual uint16_t PciRead16(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg);
    virtual uint32_t PciRead32(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg);
    virtual void PciWrite8(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint8_t value);
    virtual void PciWrite16(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint16_t value);
    virtual void PciWrite32(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint32_t value);
    virtual void SaveLedState();
    virtual void RestoreLedState();
    // Sets the 2-bit status field of every selected DIMM to `state`.
    virtual void ActivateDimmLeds(uint8_t state);
    // Switches the cartridge's LEDs off, then the chosen ones on when `on`.
    virtual void ActivateCartridgeLeds(int cartridge, bool on);

    uint8_t cartridgeSelect = allSelected;
    uint8_t dimmSelect = allSelected;
    bool firstLed = false;
    bool secondLed = false;
    uint16_t savedCartridgeRegs[cartridgeCount] = {};
    uint32_t savedDimmReg32 = 0;
    uint8_t savedDimmReg8 = 0;

protected:
    // The LED tests' identity and flags.
    void SetLedIdentity(const char* caption, const char* description);
    // The direction dialogue of the cartridge and DIMM LED tests: `allOff`
    // darkens every LED of the test, `light` switches one cartridge's LEDs,
    // `observe` is the text of the observation prompt. Sets errorCode.
    void DirectionDialogue(const std::function<void()>& allOff, const std::function<void(int, bool)>& light,
                           const char* observe);
    // Saves the LED registers and lights nothing; restores them on every
    // way out, then throws the error of the run, if any.
    void RunWithSavedLeds(const std::function<void()>& body);
};

class MemoryCartridgeLedTest : public MemoryTestOf<MemoryCartridgeLedTest, MemoryLedTest> {
public:
    MemoryCartridgeLedTest() = default;
    explicit MemoryCartridgeLedTest(MemoryDevice* device);
    bool DoRun(const XmlObject& run) override;
    void DoTest() override;
};

class MemoryDimmLedTest : public MemoryTestOf<MemoryDimmLedTest, MemoryLedTest> {
public:
    MemoryDimmLedTest() = default;
    explicit MemoryDimmLedTest(MemoryDevice* device);
    bool DoRun(const XmlObject& run) override;
    void DoTest() override;
};

class MemoryRandomLedTest : public MemoryTestOf<MemoryRandomLedTest, MemoryLedTest> {
public:
    MemoryRandomLedTest() = default;
    explicit MemoryRandomLedTest(MemoryDevice* device);
    bool DoRun(const XmlObject& run) override;
    void DoTest() override;
};

// The source of the LED tests' random draws: random(), seeded once per
// process, unless a test has put another source in its place (null puts
// random() back).
void UseMemoryLedRandomSource(long (*source)());
// How the LED tests wait while a cartridge is lit: SleepMS unless a test has
// put another wait in its place (null puts SleepMS back).
void UseMemoryLedPause(void (*pause)(short ms));
