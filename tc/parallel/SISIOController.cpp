// The SIS controllers: the parallel port's mode register 0xF0 in logical
// device 3, reached between the Plug and Play key and the exit register.
#include "VendorControllers.h"

#include "ControllerPlaceholders.h"
#include "PersistentClassRegistry.h"
#include "SuperIoTables.h"

namespace {

const unsigned char deviceSelect = 0x07;
const unsigned char parallelDevice = 3;
const unsigned char modeRegister = 0xF0;

ClassRegistrar<SISIOController> registrar;

}  // namespace

SISIOController::SISIOController(unsigned char type, unsigned short indexPort, unsigned short keyPort,
                                 unsigned short exitRegister)
    : IOController(type, indexPort), keyPort(keyPort), exitRegister(exitRegister) {}

void SISIOController::EnableConfigurationMode() { EnterSisConfiguration(keyPort, GetIndexRegisterAddress()); }

void SISIOController::DisableConfigurationMode() { LeaveSisConfiguration(GetIndexRegisterAddress(), exitRegister); }

void SISIOController::SelectLogicalDevice(unsigned char device) {
    SelectRegister(deviceSelect);
    WriteData(device);
}

void SISIOController::SaveRegisters() {
    EnableConfigurationMode();
    SelectLogicalDevice(parallelDevice);
    SelectRegister(modeRegister);
    savedModeRegister = ReadData();
    DisableConfigurationMode();
}

void SISIOController::RestoreRegisters() {
    EnableConfigurationMode();
    SelectLogicalDevice(parallelDevice);
    SelectRegister(modeRegister);
    WriteData(savedModeRegister);
    DisableConfigurationMode();
}

void SISIOController::SetMode(ParallelMode mode) {
    EnableConfigurationMode();
    SelectLogicalDevice(parallelDevice);
    SelectRegister(modeRegister);
    auto value = static_cast<unsigned char>((ReadData() & 0xF8) | LowModeBits(mode));
    WriteData(value);
    WriteData(value);
    Sleep(10);
    DisableConfigurationMode();
}

void SISIOController::SetSPPMode() { SetMode(ParallelMode::SPP); }

void SISIOController::SetEPPMode() { SetMode(ParallelMode::EPP); }

void SISIOController::SetECPMode() { SetMode(ParallelMode::ECP); }

void SISIOController::SetParallelPortMode(int mode) { SetMode(ParallelModeOf(mode)); }

void SISIOController::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    IOController::ReadAndWrite(stream, dir, version);
    StreamField(stream, dir, savedModeRegister);
    StreamField(stream, dir, spare);
    StreamField(stream, dir, keyPort);
    StreamField(stream, dir, exitRegister);
}
