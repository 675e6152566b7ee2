// The serial port through the Linux tty: opened raw at 57600 baud, 8 data
// bits, no parity, non-blocking; its settings are put back on close. The
// device node is opened behind the root prefix (FixedPath.h).
#pragma once

#include "tc/storage/SerialDevice.h"

#include <termios.h>

class LinuxSerialDevice : public SerialDevice {
public:
    LinuxSerialDevice();
    explicit LinuxSerialDevice(const std::string& name);
    explicit LinuxSerialDevice(const SerialDevice& device);
    // The copy holds a descriptor of its own on the same port (a duplicate),
    // so that each object closes only what it holds.
    LinuxSerialDevice(const LinuxSerialDevice& other);
    // Closes a port that is still open, with its settings put back.
    ~LinuxSerialDevice() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "LinuxSerialDevice"; }
    Persistent* CreateCopy() const override { return new LinuxSerialDevice(*this); }

    void Open() override;
    void Close() override;
    void SetBaud(int rate) override;
    void WriteByte(unsigned char byte) override;
    unsigned char ReadByte() override;

    int GetDeviceFileDescriptor() const { return fd; }

private:
    int fd = -1;
    struct termios savedSettings {};
    struct termios workingSettings {};
};

// The descriptor of a device that is a LinuxSerialDevice; -1 otherwise.
int SerialDescriptor(SerialDevice* device);
