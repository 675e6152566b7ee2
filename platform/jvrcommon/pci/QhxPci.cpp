// PCI configuration spaces of the machine.
//
// A space is 256 bytes. Where it comes from, in this order:
// 1. the machine's written copy, "pci-<bus>:<dev>.<fn>" in the state
//    directory (MachineState.h), once anything was written to the device;
// 2. the profile's "pci/<bus>:<dev>.<fn>" (bus and device as two hexadecimal
//    digits, the function as one: "pci/00:10.0" is bus 0, device 16,
//    function 0); on the real machine /sys/bus/pci/devices/0000:<bus>:
//    <dev>.<fn>/config, read only.
// A device that has neither reads all ones; so do the bytes past the end of
// a shorter space (an unprivileged process reads only the first 64 bytes of
// a real device's space).
//
// A write changes the copy (made from the space as it reads when there is
// none yet) and appends a line to the state file "pci-writes.log":
// "<bus>:<dev>.<fn> <register> <bits> <value>", register and value in
// hexadecimal with 0x ("00:10.0 0x94 16 0x0020"). Writes to a missing device
// go nowhere and are not logged. Bytes past the end of the space are not
// written. Writes of one process are serialised; the copy is replaced whole.
#include "platform/jvrcommon/qhx.h"

#include "platform/jvrcommon/base/JvrStrings.h"
#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/jvrcommon/machine/MachineState.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

const size_t spaceSize = 256;
const char* const writeLogFile = "pci-writes.log";

struct PciAddress {
    unsigned bus;
    unsigned device;
    unsigned function;

    bool Valid() const { return device < 32 && function < 8; }
    std::string Text() const { return strprintf("%02x:%02x.%x", bus, device, function); }
};

std::mutex writeLock;

// The space as it reads now; no value for a missing device.
std::optional<std::vector<uint8_t>> ReadSpace(const PciAddress& address) {
    if (!address.Valid())
        return std::nullopt;
    std::string copy;
    if (ReadMachineStateFile("pci-" + address.Text(), copy))
        return std::vector<uint8_t>(copy.begin(), copy.end());
    std::vector<uint8_t> bytes;
    if (!ReadMachineFile(CurrentMachine(), "pci/" + address.Text(),
                         "/sys/bus/pci/devices/0000:" + address.Text() + "/config", bytes))
        return std::nullopt;
    return bytes;
}

uint32_t Read(const PciAddress& address, unsigned reg, unsigned bytes) {
    std::optional<std::vector<uint8_t>> space = ReadSpace(address);
    uint32_t value = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        size_t offset = reg + i;
        uint32_t byte = space && offset < space->size() && offset < spaceSize ? (*space)[offset] : 0xFF;
        value |= byte << (8 * i);
    }
    return value;
}

bool Write(const PciAddress& address, unsigned reg, unsigned bytes, uint32_t value) {
    std::lock_guard<std::mutex> hold(writeLock);
    std::optional<std::vector<uint8_t>> space = ReadSpace(address);
    if (!space)
        return false;
    space->resize(spaceSize, 0xFF);
    for (unsigned i = 0; i < bytes && reg + i < spaceSize; ++i)
        (*space)[reg + i] = static_cast<uint8_t>(value >> (8 * i));
    if (!WriteMachineStateFile("pci-" + address.Text(), std::string(space->begin(), space->end())))
        return false;
    AppendMachineStateLine(writeLogFile, strprintf("%s 0x%02X %u 0x%0*X", address.Text().c_str(), reg, bytes * 8,
                                                   static_cast<int>(bytes * 2), value));
    return true;
}

}  // namespace

unsigned char qhxGetPciConfig8(unsigned char bus, unsigned char device, unsigned char function, unsigned char reg) {
    return static_cast<unsigned char>(Read({bus, device, function}, reg, 1));
}

unsigned short qhxGetPciConfig16(unsigned char bus, unsigned char device, unsigned char function, unsigned char reg) {
    return static_cast<unsigned short>(Read({bus, device, function}, reg, 2));
}

unsigned int qhxGetPciConfig32(unsigned char bus, unsigned char device, unsigned char function, unsigned char reg) {
    return Read({bus, device, function}, reg, 4);
}

unsigned int qhxGetPciConfigDWORD(unsigned char bus, unsigned char device, unsigned char function, unsigned char reg) {
    return Read({bus, device, function}, reg & ~3u, 4);
}

bool qhxSetPciConfig8(unsigned char bus, unsigned char device, unsigned char function, unsigned char reg,
                      unsigned char value) {
    return Write({bus, device, function}, reg, 1, value);
}

bool qhxSetPciConfig16(unsigned char bus, unsigned char device, unsigned char function, unsigned char reg,
                       unsigned short value) {
    return Write({bus, device, function}, reg, 2, value);
}

bool qhxSetPciConfig32(unsigned char bus, unsigned char device, unsigned char function, unsigned char reg,
                       unsigned int value) {
    return Write({bus, device, function}, reg, 4, value);
}
