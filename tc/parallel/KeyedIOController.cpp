// The mode-register sequences shared by the keyed controllers (SMC,
// Winbond, SIS).
#include "tc/parallel/VendorControllers.h"

#include "tc/parallel/ControllerPlaceholders.h"

namespace {

// Reads, writes and switches the chip's mode register, each inside one configuration session:
// EnterModeRegister opens it and leaves the register selected, and its caller must close it with
// DisableConfigurationMode.
const unsigned char deviceSelect = 0x07;

}  // namespace

void KeyedIOController::SelectLogicalDevice(unsigned char device) {
    SelectRegister(deviceSelect);
    WriteData(device);
}

void KeyedIOController::EnterModeRegister() {
    EnableConfigurationMode();
    SelectLogicalDevice(ParallelLogicalDevice());
    SetModeRegister();
}

unsigned char KeyedIOController::ReadModeRegister() {
    EnterModeRegister();
    unsigned char value = ReadData();
    DisableConfigurationMode();
    return value;
}

void KeyedIOController::WriteModeRegister(unsigned char value) {
    EnterModeRegister();
    WriteData(value);
    DisableConfigurationMode();
}

void KeyedIOController::SwitchMode(ParallelMode mode) {
    EnterModeRegister();
    // Only the low three bits change: 0xA8 read back and ECP's 0x03 give 0xAB, so the upper five
    // bits survive a switch.
    auto value = static_cast<unsigned char>((ReadData() & 0xF8) | LowModeBits(mode));
    WriteData(value);
    WriteData(value);
    Sleep(10);
    DisableConfigurationMode();
}
