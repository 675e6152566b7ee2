// The VIA south bridge's Super-I/O: registers 0xF0 and 0xE2 through the
// fixed ports 0x3F0/0x3F1, between the PCI enable and disable.
#include "tc/parallel/VendorControllers.h"

#include "tc/parallel/ControllerPlaceholders.h"
#include "xml/PersistentClassRegistry.h"
#include "platform/jvrcommon/qhx.h"

namespace {

// Saves, restores and sets the parallel port's mode on the VIA south bridge through two registers.
// The class does not share the keyed chips' sequences, so each operation here opens the
// configuration state with a PCI write, selects each register before its data access, and closes
// the state again. SaveRegisters must run before a mode change for RestoreRegisters to undo it.
const unsigned short viaIndex = 0x3F0;
const unsigned short viaData = 0x3F1;
const unsigned char registerE2 = 0xE2;
const unsigned char registerF0 = 0xF0;
const unsigned char pciEnableRegister = 0x85;

ClassRegistrar<VIAIOController> registrar;

}  // namespace

// The index port goes only to the base class; register accesses here use viaIndex and viaData.
VIAIOController::VIAIOController(unsigned char type, unsigned short indexPort) : IOController(type, indexPort) {
    PCIUnitSearch(0x1106, 0x0686, 0, &southBridgeAddress);
}

void VIAIOController::EnableConfigurationMode() { PCIWriteByte(southBridgeAddress, pciEnableRegister, 3); }

void VIAIOController::DisableConfigurationMode() { PCIWriteByte(southBridgeAddress, pciEnableRegister, 1); }

void VIAIOController::SaveRegisters() {
    EnableConfigurationMode();
    qhxIoportoutb(viaIndex, registerE2);
    savedRegisterE2 = qhxIoportinb(viaData);
    qhxIoportoutb(viaIndex, registerF0);
    savedRegisterF0 = qhxIoportinb(viaData);
    DisableConfigurationMode();
}

void VIAIOController::RestoreRegisters() {
    EnableConfigurationMode();
    qhxIoportoutb(viaIndex, registerE2);
    qhxIoportoutb(viaData, savedRegisterE2);
    qhxIoportoutb(viaIndex, registerF0);
    qhxIoportoutb(viaData, savedRegisterF0);
    DisableConfigurationMode();
}

// Both registers are overwritten whole, with no read first, so a caller must supply every bit. The
// F0 value comes first in the arguments, although the save and restore methods handle E2 first.
void VIAIOController::SetModeRegisters(unsigned char valueF0, unsigned char valueE2) {
    EnableConfigurationMode();
    qhxIoportoutb(viaIndex, registerF0);
    qhxIoportoutb(viaData, valueF0);
    qhxIoportoutb(viaIndex, registerE2);
    qhxIoportoutb(viaData, valueE2);
    DisableConfigurationMode();
}

void VIAIOController::SetSPPMode() { SetModeRegisters(0x80, 0x10); }

// EPP differs from SPP only in register 0xE2, while ECP changes both registers.
void VIAIOController::SetEPPMode() { SetModeRegisters(0x80, 0x12); }

void VIAIOController::SetECPMode() { SetModeRegisters(0xA0, 0x11); }

void VIAIOController::SetParallelPortMode(int mode) {
    switch (ParallelModeOf(mode)) {
    case ParallelMode::EPP: SetEPPMode(); break;
    case ParallelMode::ECP: SetECPMode(); break;
    case ParallelMode::SPP: SetSPPMode(); break;
    }
}

void VIAIOController::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    IOController::ReadAndWrite(stream, dir, version);
    // The spare byte sits between the two saved registers in the stream and must stay there.
    StreamField(stream, dir, savedRegisterE2);
    StreamField(stream, dir, spare);
    StreamField(stream, dir, savedRegisterF0);
}
