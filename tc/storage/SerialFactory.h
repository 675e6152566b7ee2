// Makes the serial devices and finds the machine's serial ports: the eight
// lines of a Digi board listed among the hardware resources, and every line
// that the kernel's serial driver lists.
#pragma once

#include "framework/TestComponent.h"

#include <string>

class SerialDevice;

class SerialFactory {
public:
    // The process-wide factory, made on first call.
    static SerialFactory* Singleton();
    // Deletes the process-wide factory, if any.
    static void Cleanup();

    // A new LinuxSerialDevice of that name, its port closed.
    SerialDevice* NewInstance(const std::string& name);
    // Adds one device per serial port found to the set; returns empty text.
    std::string Discovery(TestComponent::DeviceSet& devices);
};

// The int after the first occurrence of the label in the line, read with
// strtol in the radix; 0 when the label does not occur.
int GetInt(const char* line, const char* label, int radix);
// A line of the serial driver's list: true when it begins with a decimal
// digit, with its line number, base address ("port:", hexadecimal) and
// interrupt ("irq:").
bool parseProcSerial(const char* line, int& lineNumber, int& baseAddress, int& interrupt);
