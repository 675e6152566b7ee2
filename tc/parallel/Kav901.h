// The driver of the "KAV 901" parallel-port test fixture: the port
// sequences that run its status-line test and its standard (SPP), EPP and
// ECP transfer tests. An object is built on the port's base at the start of
// a lines or modes test and destroyed at its end; it reads the control
// register when built and writes it back when destroyed.
#pragma once

#include "xml/Persistent.h"

#include <cstddef>

class Kav901 : public Persistent {
public:
    // Holds no base: writes nothing, ever (streaming, the class registration).
    Kav901() = default;
    // Reads the control register (B + 2) and keeps it with bit 5 cleared.
    explicit Kav901(unsigned short base);
    Kav901(const Kav901& other) = default;
    Kav901& operator=(const Kav901& other) = default;
    // Writes the kept control value back, when the object holds a base.
    ~Kav901() override;

    unsigned short GetBaseAddress() const { return baseAddress; }
    unsigned char GetSavedControl() const { return savedControl; }

    void Kav901Initialization();
    // Ports 0x65 and 0x102, bit 7 set (write) or cleared (read).
    void LPTsetToWriteMode();
    void LPTsetToReadMode();
    void Kav901SetEPPmode();
    void Kav901SetECPmode();

    // 1 passed, 0 failed; on failure *failedLine is the failing status bit
    // (0x08 .. 0x80) or 0.
    int Kav901StatusLinesTest(unsigned short* failedLine);
    int Kav901SppTest();
    int Kav901EppTest();
    int Kav901EcpTest();
    int Kav901EcpWriteFifo();
    int Kav901EcpReadFifo();

    // The base, then the kept control value.
    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    // Copies the fields only: no port is touched.
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "Kav901"; }
    Persistent* CreateCopy() const override { return new Kav901(*this); }

private:
    void Control(unsigned char value) const;
    void Data(unsigned char value) const;
    void Ecr(unsigned char value) const;
    // The control register written with each value in turn.
    template <size_t N>
    void ControlSequence(const unsigned char (&values)[N]) const {
        for (unsigned char value : values)
            Control(value);
    }

    unsigned short baseAddress = 0;
    unsigned char savedControl = 0;
};
