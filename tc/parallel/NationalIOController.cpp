// The National Semiconductor controllers: logical-device chips switch the
// mode in their parallel device's register 0xF0, register chips in their
// registers 0x04 and 0x02; both switch the serial port's infrared mode.
#include "tc/parallel/VendorControllers.h"

#include "tc/parallel/ControllerPlaceholders.h"
#include "xml/PersistentClassRegistry.h"
#include "platform/jvrcommon/qhx.h"

namespace {

// Turns a mode number or an infrared request into register writes, along one of two paths chosen
// by the controller type. Types 2, 3, 4, 8 and 11 select a logical device first and change its
// mode register; the others take whole values in registers 0x04 and 0x02. For types 5, 6, 7, 9 and
// 10 SaveRegisters must run before a mode change if RestoreRegisters is to bring the old mode
// back, and the two kept bytes travel in the stream record.
const unsigned char deviceSelect = 0x07;
const unsigned char modeRegister = 0xF0;
const unsigned char register04 = 0x04;
const unsigned char register02 = 0x02;
const unsigned char infraredRegister = 0x0E;
const unsigned char lptControlEcp = 0x04;  // written to the LPT control register before ECP

ClassRegistrar<NationalIOController> registrar;

// The parallel port's logical device of a logical-device chip (0: none).
unsigned char ParallelDevice(unsigned char type) {
    // The 0 also marks a register chip for IsLogicalDeviceChip, so adding a type here moves it to
    // the other path for modes and infrared alike.
    switch (type) {
    case 2:
    case 3:
    case 8: return 4;
    case 4:
    case 11: return 1;
    default: return 0;
    }
}

// The serial port's logical device that carries the infrared switch.
unsigned char InfraredDevice(unsigned char type) { return ParallelDevice(type) == 4 ? 5 : 2; }

// The register chips that save and restore (type 1 does neither).
bool SavesRegisters(unsigned char type) {
    switch (type) {
    case 5:
    case 6:
    case 7:
    case 9:
    case 10: return true;
    default: return false;
    }
}

}  // namespace

NationalIOController::NationalIOController(unsigned char type, unsigned short indexPort)
    : IOController(type, indexPort) {}

bool NationalIOController::IsLogicalDeviceChip() const { return ParallelDevice(GetControllerType()) != 0; }

void NationalIOController::SaveRegisters() {
    // Type 1 and the logical-device chips leave here with the kept bytes unchanged.
    if (!SavesRegisters(GetControllerType()))
        return;
    SelectRegister(register04);
    savedRegister04 = ReadData();
    SelectRegister(register02);
    savedRegister02 = ReadData();
}

void NationalIOController::RestoreRegisters() {
    if (!SavesRegisters(GetControllerType()))
        return;
    SelectRegister(register04);
    WriteData(savedRegister04);
    SelectRegister(register02);
    WriteData(savedRegister02);
}

void NationalIOController::SetParallelPortMode(int mode) {
    // ParallelModeOf takes 1 as EPP and 2 as ECP; every other number, 0 or 7 for example, ends in
    // SPP.
    switch (ParallelModeOf(mode)) {
    case ParallelMode::EPP: SetEPPMode(); break;
    case ParallelMode::ECP: SetECPMode(); break;
    case ParallelMode::SPP: SetSPPMode(); break;
    }
}

void NationalIOController::SetLogicalDeviceMode(unsigned char modeBits) {
    SelectRegister(deviceSelect);
    WriteData(ParallelDevice(GetControllerType()));
    SelectRegister(modeRegister);
    // The mode sits in the top three bits and the low five are kept: 0x53 read back and EPP's 0x60
    // give 0x73.
    unsigned char value = static_cast<unsigned char>((ReadData() & 0x1F) | modeBits);
    WriteData(value);
    WriteData(value);
}

// Both registers are replaced whole, without reading them first, so their other bits are lost
// unless SaveRegisters kept them.
void NationalIOController::SetRegisterChipMode(unsigned char value04, unsigned char value02) {
    SelectRegister(register04);
    WriteData(value04);
    WriteData(value04);
    SelectRegister(register02);
    WriteData(value02);
    WriteData(value02);
}

void NationalIOController::SetSPPMode() {
    if (IsLogicalDeviceChip())
        SetLogicalDeviceMode(0x20);
    else
        SetRegisterChipMode(0x00, 0x84);
}

void NationalIOController::SetEPPMode() {
    if (IsLogicalDeviceChip())
        SetLogicalDeviceMode(0x60);
    else
        SetRegisterChipMode(0x01, 0x04);
}

void NationalIOController::SetECPMode() {
    // This goes to the port itself, not to the chip's registers, so the LPT base must have been
    // set on the controller. The value leaves direction bit 5 at 0, which puts the port in the
    // forward direction before ECP is switched on.
    qhxIoportoutb(static_cast<unsigned short>(GetLPTBaseAddress() + 2), lptControlEcp);
    if (IsLogicalDeviceChip())
        SetLogicalDeviceMode(0xE0);
    else
        SetRegisterChipMode(0x04, 0x84);
}

void NationalIOController::SwitchInfrared(bool on) {
    unsigned char type = GetControllerType();
    // Unknown types are left alone here, whereas the mode setters treat them as register chips.
    if (type < 1 || type > 11)
        return;
    if (!IsLogicalDeviceChip()) {
        SelectRegister(infraredRegister);
        WriteData(on ? 0x01 : 0x00);
        WriteData(on ? 0x01 : 0x00);
        Sleep(100);
        return;
    }
    SelectRegister(deviceSelect);
    // Device 5 for types 2, 3 and 8, whose parallel port is device 4; device 2 for types 4 and 11.
    WriteData(InfraredDevice(type));
    auto com = GetComBaseAddress();
    auto bankSelect = static_cast<unsigned short>(com + 3);
    auto bankRegister2 = static_cast<unsigned short>(com + 2);
    auto bankRegister4 = static_cast<unsigned short>(com + 4);
    // The value at com + 3 selects the bank that the following accesses reach, so each select must
    // stay ahead of its read and writes.
    qhxIoportoutb(bankSelect, 0xE8);
    unsigned char value = qhxIoportinb(bankRegister2);
    Sleep(100);
    // On sets bits 2 and 3, off clears them, and the rest is kept: 0x51 becomes 0x5D and goes back
    // to 0x51.
    value = static_cast<unsigned char>(on ? value | 0x0C : value & 0xF3);
    qhxIoportoutb(bankRegister2, value);
    qhxIoportoutb(bankRegister2, value);
    qhxIoportoutb(bankSelect, 0xEC);
    value = qhxIoportinb(bankRegister4);
    Sleep(100);
    value = static_cast<unsigned char>(on ? value | 0x03 : value & 0xFE);
    qhxIoportoutb(bankRegister4, value);
    qhxIoportoutb(bankRegister4, value);
}

void NationalIOController::EnableInfraredMode() { SwitchInfrared(true); }

void NationalIOController::DisableInfraredMode() { SwitchInfrared(false); }

void NationalIOController::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    // Reading and writing share this order, so moving a field makes existing records unreadable.
    IOController::ReadAndWrite(stream, dir, version);
    StreamField(stream, dir, savedRegister04);
    StreamField(stream, dir, savedRegister02);
}
