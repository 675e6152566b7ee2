// The Winbond controllers: the parallel port's mode register 0xF0 in
// logical device 1, reached between the 0x87 key and 0xAA.
#include "VendorControllers.h"

#include "ControllerPlaceholders.h"
#include "PersistentClassRegistry.h"
#include "qhx.h"

namespace {

const unsigned char enterKey = 0x87;
const unsigned char leaveKey = 0xAA;
const unsigned char deviceSelect = 0x07;
const unsigned char parallelDevice = 1;
const unsigned char modeRegister = 0xF0;

ClassRegistrar<WINBONDIOController> registrar;

}  // namespace

WINBONDIOController::WINBONDIOController(unsigned char type, unsigned short indexPort, unsigned short enterPort,
                                         unsigned short exitPort)
    : IOController(type, indexPort), configEnterPort(enterPort), configExitPort(exitPort) {}

void WINBONDIOController::EnableConfigurationMode() {
    qhxIoportoutb(configEnterPort, enterKey);
    qhxIoportoutb(configEnterPort, enterKey);
}

void WINBONDIOController::DisableConfigurationMode() {
    qhxIoportoutb(configExitPort, leaveKey);
    qhxIoportoutb(configExitPort, leaveKey);
}

void WINBONDIOController::SelectLogicalDevice(unsigned char device) {
    SelectRegister(deviceSelect);
    WriteData(device);
}

void WINBONDIOController::SetModeRegister() { SelectRegister(modeRegister); }

void WINBONDIOController::SaveRegisters() {
    EnableConfigurationMode();
    SelectLogicalDevice(parallelDevice);
    SetModeRegister();
    savedModeRegister = ReadData();
    DisableConfigurationMode();
}

void WINBONDIOController::RestoreRegisters() {
    EnableConfigurationMode();
    SelectLogicalDevice(parallelDevice);
    SetModeRegister();
    WriteData(savedModeRegister);
    DisableConfigurationMode();
}

void WINBONDIOController::SetMode(ParallelMode mode) {
    EnableConfigurationMode();
    SelectLogicalDevice(parallelDevice);
    SetModeRegister();
    auto value = static_cast<unsigned char>((ReadData() & 0xF8) | LowModeBits(mode));
    WriteData(value);
    WriteData(value);
    Sleep(10);
    DisableConfigurationMode();
}

void WINBONDIOController::SetSPPMode() { SetMode(ParallelMode::SPP); }

void WINBONDIOController::SetEPPMode() { SetMode(ParallelMode::EPP); }

void WINBONDIOController::SetECPMode() { SetMode(ParallelMode::ECP); }

void WINBONDIOController::SetParallelPortMode(int mode) { SetMode(ParallelModeOf(mode)); }

void WINBONDIOController::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    IOController::ReadAndWrite(stream, dir, version);
    StreamField(stream, dir, savedModeRegister);
    StreamField(stream, dir, spare);
    StreamField(stream, dir, configEnterPort);
    StreamField(stream, dir, configExitPort);
}
