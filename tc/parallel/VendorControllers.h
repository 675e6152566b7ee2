// The five vendors' Super-I/O controllers: how each enters and leaves its
// configuration state, where its parallel port's mode register sits, and
// the register sequences that save, restore and set the port's mode (and
// the National chips' infrared mode). Every operation that enters the
// configuration state leaves it again before it returns.
#pragma once

#include "tc/parallel/IOController.h"
#include "framework/PersistentCopy.h"

// Which of the three modes a SetParallelPortMode argument asks for.
enum class ParallelMode { SPP, EPP, ECP };
ParallelMode ParallelModeOf(int mode);
// The mode's bits 2-0 in the mode register of the SMC, Winbond and SIS
// chips: 000, 001, 011.
unsigned char LowModeBits(ParallelMode mode);

// National chips need no key. Types 2, 3, 8 keep the parallel port in
// logical device 4 and types 4, 11 in device 1 (mode register 0xF0); the
// others are register chips (registers 0x04 and 0x02).
class NationalIOController : public IOController {
public:
    NationalIOController() = default;
    NationalIOController(unsigned char type, unsigned short indexPort);
    NationalIOController(const NationalIOController& other) = default;

    void SaveRegisters() override;
    void RestoreRegisters() override;
    void SetParallelPortMode(int mode) override;
    void EnableInfraredMode() override;
    void DisableInfraredMode() override;
    void SetSPPMode();
    void SetEPPMode();
    void SetECPMode();

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "NationalIOController"; }
    Persistent* CreateCopy() const override { return new NationalIOController(*this); }

private:
    bool IsLogicalDeviceChip() const;
    void SetLogicalDeviceMode(unsigned char modeBits);
    void SetRegisterChipMode(unsigned char register04, unsigned char register02);
    // The infrared switch on the serial port's bank registers (or register
    // 0x0E), with the bits to set or keep.
    void SwitchInfrared(bool on);

    unsigned char savedRegister04 = 0;
    unsigned char savedRegister02 = 0;
};

// A chip that is entered with a key and keeps the parallel port in a
// logical device (SMC, Winbond, SIS): the sequences they share. Each
// reaches its mode register between entering and leaving the
// configuration state, with the port's logical device selected.
class KeyedIOController : public IOController {
public:
    virtual void EnableConfigurationMode() = 0;
    virtual void DisableConfigurationMode() = 0;
    // Selects the parallel port's mode register.
    virtual void SetModeRegister() = 0;
    // Index 0x07, data the device.
    void SelectLogicalDevice(unsigned char device);

protected:
    KeyedIOController() = default;
    KeyedIOController(unsigned char type, unsigned short indexPort) : IOController(type, indexPort) {}
    KeyedIOController(const KeyedIOController& other) = default;

    virtual unsigned char ParallelLogicalDevice() const = 0;
    unsigned char ReadModeRegister();
    void WriteModeRegister(unsigned char value);
    // Bits 2-0 of the mode register to the mode's, written twice.
    void SwitchMode(ParallelMode mode);

private:
    void EnterModeRegister();
};

// SMC: 0x55 twice to the enter port, 0xAA twice to the exit port; the
// parallel port in logical device 3, mode register 0x04 for types 0x3D to
// 0x40, else 0xF0. Types 0x31 and 0x35 have a second chip at 0xFF, 0xE4,
// 0xE5 and 0xFD whose register follows the first.
class SMCIOController : public KeyedIOController {
public:
    SMCIOController() = default;
    SMCIOController(unsigned char type, unsigned short indexPort, unsigned short enterPort, unsigned short exitPort);
    SMCIOController(const SMCIOController& other) = default;

    void SaveRegisters() override;
    void RestoreRegisters() override;
    void SetParallelPortMode(int mode) override;
    void EnableInfraredMode() override {}
    void DisableInfraredMode() override {}
    void EnableConfigurationMode() override;
    void DisableConfigurationMode() override;
    void SetModeRegister() override;
    void SetSPPMode();
    void SetEPPMode();
    void SetECPMode();

    unsigned short GetConfigurationEnterPort() const { return configEnterPort; }
    unsigned short GetConfigurationExitPort() const { return configExitPort; }

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "SMCIOController"; }
    Persistent* CreateCopy() const override { return new SMCIOController(*this); }

private:
    bool HasSecondChip() const;
    unsigned char ParallelLogicalDevice() const override { return 3; }
    void SetMode(ParallelMode mode);

    bool lpcBridge = false;
    unsigned short lpcBridgeAddress = 0;
    unsigned char savedModeRegister = 0;
    unsigned char savedSecondChipRegister = 0;
    unsigned short configEnterPort = 0;
    unsigned short configExitPort = 0;
    unsigned short savedDecodeE4 = 0;
    unsigned short savedDecodeE6 = 0;
};

// Winbond: 0x87 twice to the enter port, 0xAA twice to the exit port; the
// parallel port in logical device 1, mode register 0xF0.
class WINBONDIOController : public KeyedIOController {
public:
    WINBONDIOController() = default;
    WINBONDIOController(unsigned char type, unsigned short indexPort, unsigned short enterPort,
                        unsigned short exitPort);
    WINBONDIOController(const WINBONDIOController& other) = default;

    void SaveRegisters() override;
    void RestoreRegisters() override;
    void SetParallelPortMode(int mode) override;
    void EnableInfraredMode() override {}
    void DisableInfraredMode() override {}
    void EnableConfigurationMode() override;
    void DisableConfigurationMode() override;
    void SetModeRegister() override;
    void SetSPPMode();
    void SetEPPMode();
    void SetECPMode();

    unsigned short GetConfigurationEnterPort() const { return configEnterPort; }
    unsigned short GetConfigurationExitPort() const { return configExitPort; }

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "WINBONDIOController"; }
    Persistent* CreateCopy() const override { return new WINBONDIOController(*this); }

private:
    unsigned char ParallelLogicalDevice() const override { return 1; }

    unsigned char savedModeRegister = 0;
    unsigned char spare = 0;
    unsigned short configEnterPort = 0;
    unsigned short configExitPort = 0;
};

// SIS: the Plug and Play key sequence enters; bit 1 written to the exit
// register (0x02) leaves. The parallel port in logical device 3, mode
// register 0xF0.
class SISIOController : public KeyedIOController {
public:
    SISIOController() = default;
    SISIOController(unsigned char type, unsigned short indexPort, unsigned short keyPort, unsigned short exitRegister);
    SISIOController(const SISIOController& other) = default;

    void SaveRegisters() override;
    void RestoreRegisters() override;
    void SetParallelPortMode(int mode) override;
    void EnableInfraredMode() override {}
    void DisableInfraredMode() override {}
    void EnableConfigurationMode() override;
    void DisableConfigurationMode() override;
    void SetModeRegister() override;
    void SetSPPMode();
    void SetEPPMode();
    void SetECPMode();

    unsigned short GetKeyPort() const { return keyPort; }
    unsigned short GetExitRegister() const { return exitRegister; }

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "SISIOController"; }
    Persistent* CreateCopy() const override { return new SISIOController(*this); }

private:
    unsigned char ParallelLogicalDevice() const override { return 3; }

    unsigned char savedModeRegister = 0;
    unsigned char spare = 0;
    unsigned short keyPort = 0;
    unsigned short exitRegister = 0;
};

// VIA: registers 0xF0 and 0xE2 through the fixed ports 0x3F0/0x3F1,
// whatever the index port; the configuration state is a PCI enable of the
// south bridge (a stand-in, ControllerPlaceholders.h).
class VIAIOController : public IOController {
public:
    VIAIOController() = default;
    VIAIOController(unsigned char type, unsigned short indexPort);
    VIAIOController(const VIAIOController& other) = default;

    void SaveRegisters() override;
    void RestoreRegisters() override;
    void SetParallelPortMode(int mode) override;
    void EnableInfraredMode() override {}
    void DisableInfraredMode() override {}
    void EnableConfigurationMode();
    void DisableConfigurationMode();
    void SetSPPMode();
    void SetEPPMode();
    void SetECPMode();

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "VIAIOController"; }
    Persistent* CreateCopy() const override { return new VIAIOController(*this); }

private:
    void SetModeRegisters(unsigned char registerF0, unsigned char registerE2);

    unsigned short southBridgeAddress = 0;
    unsigned char savedRegisterE2 = 0;
    unsigned char spare = 0;
    unsigned char savedRegisterF0 = 0;
};
