// One serial port through which a storage controller may be attached: its
// device node and UART base address, its identification (category, base
// address and interrupt, the firmware test catalogue) and the port
// operations that LinuxSerialDevice supplies. A second, register-level way
// drives a 16550 UART through the common library's port access; nothing in
// the component uses it.
#pragma once

#include "framework/Device.h"

#include <string>

class SerialDevice : public Device {
public:
    // Offsets of the 16550 registers from the base address.
    enum Register {
        ReceiveTransmit = 0,  // also the divisor latch's low byte
        InterruptEnable = 1,  // also the divisor latch's high byte
        LineControl = 3,
        ModemControl = 4,
        LineStatus = 5,
    };

    SerialDevice();
    // A numbered device: the framework may renumber the name's trailing
    // digits so that it is unique in the component.
    explicit SerialDevice(const std::string& name);
    SerialDevice(const SerialDevice& other);
    ~SerialDevice() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    const char* GetClassName() const override;
    void DoID(XmlObject& element, bool catalog) override;

    // The caption "<label> <number>", the description "(Address <hex>h)" in
    // the current language, and the base address.
    void FillDeviceInfo(int number, int baseAddress, const std::string& label);
    std::string GetDevName() const { return devName; }
    void SetDevName(const std::string& node) { devName = node; }
    int GetBaseAddress() const { return baseAddress; }

    // Register level.
    virtual void EnableInternalLoopback(bool on);
    virtual void WriteRegister(Register reg, unsigned char value);
    virtual unsigned char ReadRegister(Register reg);
    virtual void RawSetBaud(int rate);
    virtual void RawWriteByte(unsigned char byte);
    virtual unsigned char RawReadByte();

    // The port through the operating system.
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void SetBaud(int rate) = 0;
    virtual void WriteByte(unsigned char byte) = 0;
    virtual unsigned char ReadByte() = 0;

    // Hooks around register access; nothing here needs a permission.
    virtual void RequestRegisterAccess() {}
    virtual void ReleaseRegisterAccess() {}

private:
    int baseAddress = -1;  // -1: none
    std::string devName;
};

// The format of the port description: the translation of "(Address %Xh)"
// when its only conversion is one %X, else the English text, so that a
// catalog cannot steer the formatting.
std::string AddressDescriptionFormat(const std::string& translation);
