// The SIS controllers: the parallel port's mode register 0xF0 in logical
// device 3, reached between the Plug and Play key and the exit register.
#include "tc/parallel/VendorControllers.h"

#include "xml/PersistentClassRegistry.h"
#include "tc/parallel/SuperIoTables.h"

namespace {

// Saves, restores and switches the parallel port's mode on SIS chips. The sequences inherited from
// KeyedIOController call back into the enter, leave and select methods here, so the public mode
// calls need no bracketing by the caller. Switching does not keep the old mode: SaveRegisters must
// run first for RestoreRegisters to bring it back.
const unsigned char modeRegister = 0xF0;

ClassRegistrar<SISIOController> registrar;

}  // namespace

SISIOController::SISIOController(unsigned char type, unsigned short indexPort, unsigned short keyPort,
                                 unsigned short exitRegister)
    : KeyedIOController(type, indexPort), keyPort(keyPort), exitRegister(exitRegister) {}

void SISIOController::EnableConfigurationMode() { EnterSisConfiguration(keyPort, GetIndexRegisterAddress()); }

// The exit register is held as 16 bits and cut to its low byte on use: 0x0202 selects register
// 0x02.
void SISIOController::DisableConfigurationMode() { LeaveSisConfiguration(GetIndexRegisterAddress(), exitRegister); }

void SISIOController::SetModeRegister() { SelectRegister(modeRegister); }

void SISIOController::SaveRegisters() { savedModeRegister = ReadModeRegister(); }

void SISIOController::RestoreRegisters() { WriteModeRegister(savedModeRegister); }

void SISIOController::SetSPPMode() { SwitchMode(ParallelMode::SPP); }

void SISIOController::SetEPPMode() { SwitchMode(ParallelMode::EPP); }

void SISIOController::SetECPMode() { SwitchMode(ParallelMode::ECP); }

void SISIOController::SetParallelPortMode(int mode) { SwitchMode(ParallelModeOf(mode)); }

void SISIOController::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    IOController::ReadAndWrite(stream, dir, version);
    // Fields are streamed by position, so their order must not change; spare keeps its place too.
    StreamField(stream, dir, savedModeRegister);
    StreamField(stream, dir, spare);
    StreamField(stream, dir, keyPort);
    StreamField(stream, dir, exitRegister);
}
