// A Super-I/O chip on the simulated port space: the configuration registers
// behind its index and data ports (data = index + 1), reached the way the
// chip's vendor guards them:
// - Always: index and data answer at any time (the National chips, and the
//   VIA south bridge's ports once its PCI enable is set, which this model
//   takes as always set);
// - DoubleKey: the key byte written twice in a row to the enter port enters
//   the configuration state, 0xAA to the exit port leaves it (SMC: 0x55,
//   Winbond: 0x87); an optional enable byte enters on a single write (the
//   second chip of the SMC FDC37C951 family, at 0xFF, also opens on 0x01);
// - PlugAndPlayKey: the six writes 0x00 0x00 0x86 0x61 0x55 0x55 in a row to
//   the key port, then the 32-byte Plug and Play initiation key to the index
//   port, enter; a write to register 0x02 with bit 1 set returns the chip
//   to wait-for-key (SIS). Register 0x02 reads 0.
// Outside the configuration state index and data read 0xFF and drop writes.
//
// Registers below 0x30 are the chip's own; with logical devices, register
// 0x07 selects the device and registers 0x30 and up belong to the device
// selected (the parallel port's mode register 0xF0 lives there). A register
// never written reads 0. A silent chip answers nothing: every port reads
// 0xFF and writes are dropped.
//
// Placed by a profile's "ports.xml" (platform/machines/README.md) or by a
// test through AttachPortModel on each of Ports().
#pragma once

#include "platform/jvrcommon/ports/PortSpace.h"
#include "platform/jvrcommon/jvrcommon_api.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class XmlObject;

class JVRCOMMON_API SuperIoChip : public PortModel {
public:
    enum class Unlock { Always, DoubleKey, PlugAndPlayKey };

    struct Setup {
        Unlock unlock = Unlock::Always;
        uint16_t indexPort = 0x2E;
        // DoubleKey: where the key goes and where 0xAA leaves; PlugAndPlayKey:
        // enterPort is the key port.
        uint16_t enterPort = 0x2E;
        uint16_t exitPort = 0x2E;
        uint8_t key = 0x55;
        bool singleEnable = false;  // DoubleKey: enableByte enters on one write
        uint8_t enableByte = 0;
        bool logicalDevices = true;
        bool silent = false;
    };

    // The vendors' setups; the registers (the id among them) are set after.
    static Setup National(uint16_t indexPort);
    static Setup Smc(uint16_t indexPort, uint16_t enterPort, uint16_t exitPort);
    // The second chip of SMC types 0x31 and 0x35: index 0xE4, data 0xE5,
    // 0x55 twice (or 0x01 once) to 0xFF, 0xAA to 0xFD.
    static Setup SmcSecondChip();
    static Setup Winbond(uint16_t indexPort, uint16_t enterPort, uint16_t exitPort);
    static Setup Sis(uint16_t indexPort, uint16_t keyPort);
    static Setup Via();

    explicit SuperIoChip(const Setup& setup);

    // The ports the chip answers on, each once.
    std::vector<uint16_t> Ports() const;
    // Puts the chip on each of its ports of the current space.
    static void AttachTo(const std::shared_ptr<SuperIoChip>& chip);

    // The register as the chip holds it; `device` -1 for a chip register,
    // else the logical device whose register (0x30 and up) it is.
    uint8_t Register(uint8_t number, int device = -1) const;
    void SetRegister(uint8_t number, uint8_t value, int device = -1);
    bool InConfiguration() const;
    const Setup& GetSetup() const { return setup; }

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

private:
    // Register `number` of the device now selected, or of the chip.
    uint8_t& Cell(uint8_t number);
    void KeyWrite(uint16_t port, uint8_t value);

    Setup setup;
    mutable std::mutex lock;
    bool configuring = false;
    uint8_t selected = 0;
    std::map<uint8_t, uint8_t> chipRegisters;
    std::map<int, std::map<uint8_t, uint8_t>> deviceRegisters;
    unsigned keysInRow = 0;        // DoubleKey: key writes in a row
    unsigned keyPortProgress = 0;  // PlugAndPlayKey: key-port bytes matched
    unsigned keyProgress = 0;      // PlugAndPlayKey: initiation-key bytes matched
};

// Places the chips that a "ports.xml" element `superio` describes (one, or
// two for an SMC with `secondChip`) through `attach`; false when the
// element does not read.
JVRCOMMON_API bool PlaceSuperIoChip(const XmlObject& element, const AttachPorts& attach);
// The tag of that element.
JVRCOMMON_API extern const char* const superIoTag;
