// The Super-I/O chip that holds the parallel port, as the component drives
// it: its type code and configuration ports, the port bases, its name and
// infrared support, and the five operations each vendor class implements
// (VendorControllers.h). Identification builds one (SuperIoTables.h); the
// parallel device owns and streams it.
#pragma once

#include "xml/Persistent.h"

#include <cstddef>

class IOController : public Persistent {
public:
    // The id string holds this many characters; SetIdString keeps one less.
    static constexpr size_t idStringSize = 80;

    IOController() = default;
    // Data port index + 1, LPT base 0x378, COM base 0x3F8.
    IOController(unsigned char type, unsigned short indexPort);
    IOController(const IOController& other) = default;
    ~IOController() override = default;

    unsigned char GetControllerType() const { return controllerType; }
    unsigned short GetIndexRegisterAddress() const { return indexRegisterAddress; }
    unsigned short GetDataRegisterAddress() const { return dataRegisterAddress; }
    unsigned short GetLPTBaseAddress() const { return lptBaseAddress; }
    void SetLPTBaseAddress(unsigned short address) { lptBaseAddress = address; }
    unsigned short GetComBaseAddress() const { return comBaseAddress; }
    void SetComBaseAddress(unsigned short address) { comBaseAddress = address; }
    // Always terminated.
    const char* GetIdString() const { return idString; }
    // Copies at most 79 characters; the rest of the field is cleared.
    void SetIdString(const char* name);
    bool DoesControllerSupportIR() const { return irSupport; }
    void SetIRSupport(bool support) { irSupport = support; }
    int GetIRPort() const { return irPort; }
    void SetIRPort(int port) { irPort = port; }

    virtual void SaveRegisters() = 0;
    virtual void RestoreRegisters() = 0;
    // 1 EPP, 2 ECP, anything else the standard mode.
    virtual void SetParallelPortMode(int mode) = 0;
    virtual void EnableInfraredMode() = 0;
    virtual void DisableInfraredMode() = 0;

    // Type, index, data, COM base, IR support, IR port, then the id string
    // as a count (80) and its characters; the LPT base is not streamed. A
    // count above 80 is refused.
    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;

protected:
    IOController& operator=(const IOController& other) = default;

    // Reads and writes of the chip's configuration registers through its
    // index and data ports.
    void SelectRegister(unsigned char number) const;
    unsigned char ReadData() const;
    void WriteData(unsigned char value) const;

private:
    unsigned char controllerType = 0;
    unsigned short indexRegisterAddress = 0;
    unsigned short dataRegisterAddress = 0;
    unsigned short lptBaseAddress = 0x378;  // also for a controller read from a stream
    unsigned short comBaseAddress = 0x3F8;
    char idString[idStringSize] = {};
    bool irSupport = false;
    int irPort = 0;
};
