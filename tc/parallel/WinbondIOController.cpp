// The Winbond controllers: the parallel port's mode register 0xF0 in
// logical device 1, reached between the 0x87 key and 0xAA.
#include "tc/parallel/VendorControllers.h"

#include "xml/PersistentClassRegistry.h"
#include "platform/jvrcommon/qhx.h"

namespace {

// Switches a Winbond chip between the SPP, EPP and ECP modes of its parallel port by rewriting one
// mode register. The mode setters all end in the inherited SwitchMode, while saving and restoring
// use the inherited read and write of the same register. RestoreRegisters writes back what
// SaveRegisters stored, so a save has to come first.
const unsigned char enterKey = 0x87;
const unsigned char leaveKey = 0xAA;
const unsigned char modeRegister = 0xF0;

ClassRegistrar<WINBONDIOController> registrar;

}  // namespace

WINBONDIOController::WINBONDIOController(unsigned char type, unsigned short indexPort, unsigned short enterPort,
                                         unsigned short exitPort)
    : KeyedIOController(type, indexPort), configEnterPort(enterPort), configExitPort(exitPort) {}

// The key goes out twice in a row, and the golden bus logs expect both writes; leaving repeats its
// own key in the same way.
void WINBONDIOController::EnableConfigurationMode() {
    qhxIoportoutb(configEnterPort, enterKey);
    qhxIoportoutb(configEnterPort, enterKey);
}

void WINBONDIOController::DisableConfigurationMode() {
    qhxIoportoutb(configExitPort, leaveKey);
    qhxIoportoutb(configExitPort, leaveKey);
}

void WINBONDIOController::SetModeRegister() { SelectRegister(modeRegister); }

void WINBONDIOController::SaveRegisters() { savedModeRegister = ReadModeRegister(); }

void WINBONDIOController::RestoreRegisters() { WriteModeRegister(savedModeRegister); }

void WINBONDIOController::SetSPPMode() { SwitchMode(ParallelMode::SPP); }

void WINBONDIOController::SetEPPMode() { SwitchMode(ParallelMode::EPP); }

void WINBONDIOController::SetECPMode() { SwitchMode(ParallelMode::ECP); }

void WINBONDIOController::SetParallelPortMode(int mode) { SwitchMode(ParallelModeOf(mode)); }

// The order of these calls is the stored layout, base class fields first, so reordering them would
// misread existing streams.
void WINBONDIOController::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    IOController::ReadAndWrite(stream, dir, version);
    StreamField(stream, dir, savedModeRegister);
    StreamField(stream, dir, spare);
    StreamField(stream, dir, configEnterPort);
    StreamField(stream, dir, configExitPort);
}
