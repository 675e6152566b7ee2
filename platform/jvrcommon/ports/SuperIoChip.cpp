// The Super-I/O chip model of SuperIoChip.h: its configuration state, its
// register file, and its place in a profile's "ports.xml".
#include "platform/jvrcommon/ports/SuperIoChip.h"

#include "platform/jvrcommon/ports/PortsXml.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <algorithm>
#include <strings.h>

// Models a chip that software reaches through an index port and the data port after it, holding
// registers that stay hidden until the right key bytes are written. A Setup fixes the ports and
// the unlock method. While the chip is locked, Out hands writes to KeyWrite, which counts key
// bytes and opens configuration; after that, Out selects and stores registers and In reads them
// back. PlaceSuperIoChip builds a chip from an XML element and fills its registers before putting
// it on the bus.
const char* const superIoTag = "superio";

namespace {

// The file's own names for a chip.
namespace chipxml {
const char* const vendor = "vendor";
const char* const enter = "enter";
const char* const exit = "exit";
const char* const keyPort = "key";
const char* const secondChip = "secondChip";
const char* const silent = "silent";
const char* const registerTag = "register";
const char* const number = "number";
}  // namespace chipxml

const uint8_t emptyBus = 0xFF;
const uint8_t leaveByte = 0xAA;
const uint8_t deviceSelect = 0x07;
// Registers below this number belong to the whole chip; from 0x30 up each logical device has its
// own set, chosen by register 0x07.
const uint8_t firstDeviceRegister = 0x30;
const uint8_t configControl = 0x02;
const uint8_t waitForKey = 0x02;

const uint8_t keyPortSequence[] = {0x00, 0x00, 0x86, 0x61, 0x55, 0x55};
// The Plug and Play initiation key.
const uint8_t initiationKey[32] = {0x6A, 0xB5, 0xDA, 0xED, 0xF6, 0xFB, 0x7D, 0xBE, 0xDF, 0x6F, 0x37,
                                   0x1B, 0x0D, 0x86, 0xC3, 0x61, 0xB0, 0x58, 0x2C, 0x16, 0x8B, 0x45,
                                   0xA2, 0xD1, 0xE8, 0x74, 0x3A, 0x9D, 0xCE, 0xE7, 0x73, 0x39};

}  // namespace

// The enter and exit ports only repeat the index port here: an always-open chip has no key, and
// Ports leaves them out.
SuperIoChip::Setup SuperIoChip::National(uint16_t indexPort) {
    Setup setup;
    setup.unlock = Unlock::Always;
    setup.indexPort = setup.enterPort = setup.exitPort = indexPort;
    return setup;
}

SuperIoChip::Setup SuperIoChip::Smc(uint16_t indexPort, uint16_t enterPort, uint16_t exitPort) {
    Setup setup;
    setup.unlock = Unlock::DoubleKey;
    setup.indexPort = indexPort;
    setup.enterPort = enterPort;
    setup.exitPort = exitPort;
    setup.key = 0x55;
    return setup;
}

// A single 0x01 at port 0xFF opens this chip, though two 0x55 bytes still do too. Its registers
// are at 0xE4 (index) and 0xE5 (data).
SuperIoChip::Setup SuperIoChip::SmcSecondChip() {
    Setup setup = Smc(0xE4, 0xFF, 0xFD);
    setup.singleEnable = true;
    setup.enableByte = 0x01;
    return setup;
}

SuperIoChip::Setup SuperIoChip::Winbond(uint16_t indexPort, uint16_t enterPort, uint16_t exitPort) {
    Setup setup = Smc(indexPort, enterPort, exitPort);
    setup.key = 0x87;
    return setup;
}

// Leaving goes through bit 1 of register 0x02, not an exit port, so exitPort just repeats the
// index port.
SuperIoChip::Setup SuperIoChip::Sis(uint16_t indexPort, uint16_t keyPort) {
    Setup setup;
    setup.unlock = Unlock::PlugAndPlayKey;
    setup.indexPort = setup.exitPort = indexPort;
    setup.enterPort = keyPort;
    return setup;
}

// Without logical devices, registers from 0x30 up are chip registers too, and register 0x07
// selects nothing.
SuperIoChip::Setup SuperIoChip::Via() {
    Setup setup = National(0x3F0);
    setup.logicalDevices = false;
    return setup;
}

SuperIoChip::SuperIoChip(const Setup& setup) : setup(setup), configuring(setup.unlock == Unlock::Always) {}

std::vector<uint16_t> SuperIoChip::Ports() const {
    std::vector<uint16_t> ports{setup.indexPort, static_cast<uint16_t>(setup.indexPort + 1u)};
    if (setup.unlock != Unlock::Always)
        ports.insert(ports.end(), {setup.enterPort, setup.exitPort});
    // std::unique drops only neighbouring duplicates, so the sort must come first. With index,
    // enter and exit all 0x2E, the list shrinks from four entries to 0x2E and 0x2F.
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

// Looks registers up with find, so asking for one never set gives 0 without creating it. The
// device comes from the caller, not from register 0x07.
uint8_t SuperIoChip::Register(uint8_t number, int device) const {
    std::lock_guard<std::mutex> hold(lock);
    if (device < 0 || !setup.logicalDevices || number < firstDeviceRegister) {
        auto found = chipRegisters.find(number);
        return found == chipRegisters.end() ? 0 : found->second;
    }
    auto registers = deviceRegisters.find(device);
    if (registers == deviceRegisters.end())
        return 0;
    auto found = registers->second.find(number);
    return found == registers->second.end() ? 0 : found->second;
}

// Works whether the chip is locked, open or silent. The choice between chip and device registers
// must stay the same as in Register and Cell, or a value set here would not show on the bus.
void SuperIoChip::SetRegister(uint8_t number, uint8_t value, int device) {
    std::lock_guard<std::mutex> hold(lock);
    if (device < 0 || !setup.logicalDevices || number < firstDeviceRegister)
        chipRegisters[number] = value;
    else
        deviceRegisters[device][number] = value;
}

bool SuperIoChip::InConfiguration() const {
    std::lock_guard<std::mutex> hold(lock);
    return configuring && setup.unlock != Unlock::Always;
}

// The caller must hold the lock. A register not yet present is created as 0. After 3 is written to
// register 0x07, number 0xF0 means register 0xF0 of device 3; with register 0x07 unset it means
// device 0.
uint8_t& SuperIoChip::Cell(uint8_t number) {
    if (!setup.logicalDevices || number < firstDeviceRegister)
        return chipRegisters[number];
    return deviceRegisters[chipRegisters[deviceSelect]][number];
}

uint8_t SuperIoChip::In(uint16_t port) {
    std::lock_guard<std::mutex> hold(lock);
    if (setup.silent || !configuring)
        return emptyBus;
    if (port == setup.indexPort)
        return selected;
    if (port == setup.indexPort + 1u) {
        if (setup.unlock == Unlock::PlugAndPlayKey && selected == configControl)
            return 0;
        return Cell(selected);
    }
    return emptyBus;
}

// Runs under the lock Out took, and only while the chip is locked.
void SuperIoChip::KeyWrite(uint16_t port, uint8_t value) {
    if (setup.unlock == Unlock::DoubleKey) {
        if (port != setup.enterPort)
            return;
        if (setup.singleEnable && value == setup.enableByte) {
            configuring = true;
            keysInRow = 0;
        } else if (value == setup.key) {
            // The first key byte makes the count 1 and stays locked; the second makes it 2 and
            // opens. A different byte at the enter port between them resets the count, while
            // writes to other ports do not.
            configuring = ++keysInRow == 2;
            if (configuring)
                keysInRow = 0;
        } else {
            keysInRow = 0;
        }
        return;
    }
    // The Plug and Play key: the key-port bytes in a row arm the chip for
    // the initiation key at its index port; any other write starts over.
    if (port == setup.enterPort) {
        keyProgress = 0;
        // The size check keeps a byte after the complete sequence from reading past the table. A
        // mismatching byte may itself start a new sequence: 0x00, 0x12, 0x00 leaves the progress
        // at 1.
        if (keyPortProgress < sizeof keyPortSequence && value == keyPortSequence[keyPortProgress])
            ++keyPortProgress;
        else
            keyPortProgress = value == keyPortSequence[0] ? 1 : 0;
        return;
    }
    if (port != setup.indexPort || keyPortProgress != sizeof keyPortSequence)
        return;
    // One wrong byte also discards the key-port progress, so the caller has to begin again at the
    // key port.
    if (value != initiationKey[keyProgress]) {
        keyPortProgress = keyProgress = 0;
        return;
    }
    if (++keyProgress == sizeof initiationKey) {
        configuring = true;
        keyPortProgress = keyProgress = 0;
    }
}

void SuperIoChip::Out(uint16_t port, uint8_t value) {
    std::lock_guard<std::mutex> hold(lock);
    if (setup.silent)
        return;
    if (!configuring) {
        KeyWrite(port, value);
        return;
    }
    // Must be tested before the index port: where both are the same port, 0xAA would otherwise
    // just select register 0xAA. The selected index survives leaving.
    if (setup.unlock == Unlock::DoubleKey && port == setup.exitPort && value == leaveByte) {
        configuring = false;
        return;
    }
    if (port == setup.indexPort) {
        selected = value;
    } else if (port == setup.indexPort + 1u) {
        if (setup.unlock == Unlock::PlugAndPlayKey && selected == configControl) {
            // Only this bit acts; the written value is not stored, and In reads this register as
            // 0.
            if (value & waitForKey)
                configuring = false;
            return;
        }
        Cell(selected) = value;
    }
}

namespace {

// An absent or empty attribute gives the fallback. Text that is no number, or one above 0xFFFF,
// fails and leaves `port` unchanged.
bool ReadPort(const XmlObject& element, const char* name, unsigned long fallback, uint16_t& port) {
    unsigned long number = fallback;
    std::string text = element.GetAttributeValue(name, "");
    if (!text.empty() && !ReadPortsNumber(text, number))
        return false;
    if (number > 0xFFFF)
        return false;
    port = static_cast<uint16_t>(number);
    return true;
}

bool ReadFlag(const XmlObject& element, const char* name, bool& flag) {
    unsigned long number = 0;
    if (!ReadPortsNumber(element.GetAttributeValue(name, "0"), number) || number > 1)
        return false;
    flag = number == 1;
    return true;
}

// The vendors a `superio` element names, with the setup each one gets from
// the element's ports.
struct VendorRow {
    const char* name;
    // One signature serves all rows; each setup ignores the ports it has no use for.
    SuperIoChip::Setup (*setup)(uint16_t index, uint16_t enter, uint16_t exit, uint16_t keyPort);
};

const VendorRow vendorRows[] = {
    {"national", [](uint16_t index, uint16_t, uint16_t, uint16_t) { return SuperIoChip::National(index); }},
    {"smc",
     [](uint16_t index, uint16_t enter, uint16_t exit, uint16_t) { return SuperIoChip::Smc(index, enter, exit); }},
    {"winbond",
     [](uint16_t index, uint16_t enter, uint16_t exit, uint16_t) { return SuperIoChip::Winbond(index, enter, exit); }},
    {"sis", [](uint16_t index, uint16_t, uint16_t, uint16_t keyPort) { return SuperIoChip::Sis(index, keyPort); }},
    {"via", [](uint16_t, uint16_t, uint16_t, uint16_t) { return SuperIoChip::Via(); }},
};

// The element's `register` children into the chip; false when one does not
// read.
bool ReadRegisters(const XmlObject& element, SuperIoChip& chip) {
    for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child) {
        if (child->CompareTag(chipxml::registerTag) != 0)
            continue;
        unsigned long number = 0, value = 0, device = 0;
        std::string deviceText = child->GetAttributeValue(xmldef::device, "");
        if (!ReadPortsNumber(child->GetAttributeValue(chipxml::number, ""), number) || number > 0xFF ||
            !ReadPortsNumber(child->GetAttributeValue(xmldef::value, ""), value) || value > 0xFF ||
            (!deviceText.empty() && (!ReadPortsNumber(deviceText, device) || device > 0xFF)))
            return false;
        // Without a `device` attribute, -1 stores a chip register.
        chip.SetRegister(static_cast<uint8_t>(number), static_cast<uint8_t>(value),
                         deviceText.empty() ? -1 : static_cast<int>(device));
    }
    return true;
}

// Ports go on one at a time because they need not be consecutive; all of them share the one chip
// and its state.
void Attach(const std::shared_ptr<SuperIoChip>& chip, const AttachPorts& attach) {
    for (uint16_t port : chip->Ports())
        attach(port, 1, chip);
}

}  // namespace

void SuperIoChip::AttachTo(const std::shared_ptr<SuperIoChip>& chip) { Attach(chip, AttachPortModel); }

// Runs while the port space is loading with its lock held, so models must go through `attach`;
// AttachPortModel would take that same lock again.
bool PlaceSuperIoChip(const XmlObject& element, const AttachPorts& attach) {
    std::string vendor = element.GetAttributeValue(chipxml::vendor, "");
    const VendorRow* row = nullptr;
    for (const VendorRow& candidate : vendorRows)
        if (strcasecmp(candidate.name, vendor.c_str()) == 0)
            row = &candidate;
    uint16_t index = 0, enter = 0, exit = 0, keyPort = 0;
    bool second = false, silent = false;
    // The index is read first because enter and exit default to it: index 0x4E alone puts all
    // three at 0x4E. A missing or unknown vendor fails here.
    if (!row || !ReadPort(element, xmldef::index, 0x2E, index) || !ReadPort(element, chipxml::enter, index, enter) ||
        !ReadPort(element, chipxml::exit, index, exit) || !ReadPort(element, chipxml::keyPort, 0x279, keyPort) ||
        !ReadFlag(element, chipxml::secondChip, second) || !ReadFlag(element, chipxml::silent, silent))
        return false;
    SuperIoChip::Setup setup = row->setup(index, enter, exit, keyPort);
    setup.silent = silent;
    auto chip = std::make_shared<SuperIoChip>(setup);
    // Filled before attaching, so an element with a bad register puts nothing on the bus.
    if (!ReadRegisters(element, *chip))
        return false;
    Attach(chip, attach);
    // The second chip has its own state and fixed ports whatever the vendor, and takes only
    // `silent` from the element. Attached last, it wins any port both chips use.
    if (second) {
        SuperIoChip::Setup secondSetup = SuperIoChip::SmcSecondChip();
        secondSetup.silent = silent;
        Attach(std::make_shared<SuperIoChip>(secondSetup), attach);
    }
    return true;
}
