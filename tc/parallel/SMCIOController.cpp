// The SMC controllers: the parallel port's mode register in logical device
// 3, reached between the 0x55 key and 0xAA, and the second chip of types
// 0x31 and 0x35.
#include "tc/parallel/VendorControllers.h"

#include "tc/parallel/ControllerPlaceholders.h"
#include "xml/PersistentClassRegistry.h"
#include "platform/jvrcommon/qhx.h"

namespace {

// Saves, restores and switches the parallel port's mode on SMC chips. The first chip goes through
// the sequences inherited from KeyedIOController, which call the enter, leave and select methods
// here. Types 0x31 and 0x35 then repeat the work on a second chip at fixed ports, after the first
// has left its configuration state. SaveRegisters must run before a mode change if
// RestoreRegisters is to undo it.
const unsigned char enterKey = 0x55;
const unsigned char leaveKey = 0xAA;
const unsigned char deviceSelect = 0x07;
const unsigned char parallelDevice = 3;

// The second chip's ports and the register it holds the mode in.
const unsigned short secondEnter = 0xFF;
const unsigned short secondIndex = 0xE4;
const unsigned short secondData = 0xE5;
const unsigned short secondExit = 0xFD;
const unsigned char secondEnable = 0x01;  // the single enable write before a mode change
const unsigned char secondModeRegister = 0xF0;

ClassRegistrar<SMCIOController> registrar;

// Selects the second chip's parallel device and its mode register.
void SelectSecondChipModeRegister() {
    qhxIoportoutb(secondIndex, deviceSelect);
    qhxIoportoutb(secondData, parallelDevice);
    qhxIoportoutb(secondIndex, secondModeRegister);
}

// Enters the second chip's configuration state (0x55 twice) and selects
// its mode register.
void EnterSecondChipModeRegister() {
    qhxIoportoutb(secondEnter, enterKey);
    qhxIoportoutb(secondEnter, enterKey);
    SelectSecondChipModeRegister();
}

void LeaveSecondChip() {
    qhxIoportoutb(secondExit, leaveKey);
    qhxIoportoutb(secondExit, leaveKey);
}

}  // namespace

// Three ports are kept because they can differ: the type 0x30 row has index 0xEA, enter 0xFB and
// exit 0xF9, while many rows use one port for all three.
SMCIOController::SMCIOController(unsigned char type, unsigned short indexPort, unsigned short enterPort,
                                 unsigned short exitPort)
    : KeyedIOController(type, indexPort), configEnterPort(enterPort), configExitPort(exitPort) {
    if (type == 0x3C)
        lpcBridge = PCIUnitSearch(0x8086, 0x2410, 0, &lpcBridgeAddress) != 0;
}

// The type decides, not the chip name: 0x42 and 0x43 share the name FDC37C951FR with 0x35, yet
// return false.
bool SMCIOController::HasSecondChip() const { return GetControllerType() == 0x31 || GetControllerType() == 0x35; }

void SMCIOController::EnableConfigurationMode() {
    qhxIoportoutb(configEnterPort, enterKey);
    qhxIoportoutb(configEnterPort, enterKey);
}

void SMCIOController::DisableConfigurationMode() {
    qhxIoportoutb(configExitPort, leaveKey);
    qhxIoportoutb(configExitPort, leaveKey);
}

void SMCIOController::SetModeRegister() {
    unsigned char type = GetControllerType();
    // Type 0x3F selects register 0x04, while its neighbours 0x3C and 0x41 select 0xF0.
    SelectRegister(type >= 0x3D && type <= 0x40 ? 0x04 : 0xF0);
}

void SMCIOController::SaveRegisters() {
    savedModeRegister = ReadModeRegister();
    if (!HasSecondChip())
        return;
    EnterSecondChipModeRegister();
    Sleep(10);
    // The data port returns whichever register was selected last, so this read relies on the mode
    // register selected on entry.
    savedSecondChipRegister = qhxIoportinb(secondData);
    LeaveSecondChip();
    Sleep(10);
}

void SMCIOController::RestoreRegisters() {
    // The first chip is restored in full before the second is opened, the same order as in
    // SaveRegisters.
    WriteModeRegister(savedModeRegister);
    if (!HasSecondChip())
        return;
    EnterSecondChipModeRegister();
    qhxIoportoutb(secondData, savedSecondChipRegister);
    LeaveSecondChip();
    Sleep(10);
}

void SMCIOController::SetMode(ParallelMode mode) {
    SwitchMode(mode);
    if (!HasSecondChip())
        return;
    qhxIoportoutb(secondEnter, secondEnable);
    SelectSecondChipModeRegister();
    Sleep(10);
    // SPP and EPP write a fixed value over the whole register. ECP changes only bits 2-0 to 011
    // and keeps the rest: a read of 0x7C gives 0x78 after the mask and 0x7B after the OR.
    unsigned char second = mode == ParallelMode::SPP ? 0x00 : 0x01;
    if (mode == ParallelMode::ECP)
        second = static_cast<unsigned char>((qhxIoportinb(secondData) & 0xF9) | 0x03);
    // The mode register is still selected after the read, so the index is not written again.
    qhxIoportoutb(secondData, second);
    Sleep(10);
    qhxIoportoutb(secondExit, leaveKey);
}

void SMCIOController::SetSPPMode() { SetMode(ParallelMode::SPP); }

void SMCIOController::SetEPPMode() { SetMode(ParallelMode::EPP); }

void SMCIOController::SetECPMode() { SetMode(ParallelMode::ECP); }

void SMCIOController::SetParallelPortMode(int mode) { SetMode(ParallelModeOf(mode)); }

void SMCIOController::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    IOController::ReadAndWrite(stream, dir, version);
    // Fields are streamed by position; a reader takes them in the order they were written, so none
    // may be moved or dropped.
    StreamField(stream, dir, savedModeRegister);
    StreamField(stream, dir, savedSecondChipRegister);
    StreamField(stream, dir, configEnterPort);
    StreamField(stream, dir, configExitPort);
    StreamField(stream, dir, savedDecodeE4);
    StreamField(stream, dir, savedDecodeE6);
}
