// Port discovery: the Digi board's lines from the hardware resources, then
// the kernel serial driver's lines from its list (the machine's
// "/proc/tty/driver/serial").
#include "tc/storage/SerialFactory.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "tc/storage/LinuxSerialDevice.h"
#include "platform/jvrcommon/machine/MachineProfile.h"
#include "xml/Translator.h"
#include "xml/XmlObject.h"
#include "tc/storage/kpdxml.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/xmldef.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

SerialFactory* instance = nullptr;

const char* const resourceFile = "qhxhwresinfo.xml";
const char* const digiFilter = "@name='PCIdevice114f00b1DigiInternational'";
const int digiLines = 8;
const char* const serialDriverList = "/proc/tty/driver/serial";
const int lineBufferSize = 128;

// Takes ownership of the device. The set keeps it only when the insertion succeeds; a device
// refused as a duplicate, or one whose insertion throws, is deleted here, so the caller must not
// use the pointer afterwards.
void Insert(TestComponent::DeviceSet& devices, SerialDevice* device) {
    std::unique_ptr<SerialDevice> owned(device);
    if (devices.insert(device).second)
        owned.release();
}

}  // namespace

SerialFactory* SerialFactory::Singleton() {
    if (!instance)
        instance = new SerialFactory;
    return instance;
}

// Clearing the pointer lets a later Singleton call make a new factory instead of returning the
// deleted one.
void SerialFactory::Cleanup() {
    delete instance;
    instance = nullptr;
}

// The caller owns the device. A failed allocation comes back from the nothrow new as null and is
// turned into a JvrError.
SerialDevice* SerialFactory::NewInstance(const std::string& name) {
    SerialDevice* device = new (std::nothrow) LinuxSerialDevice(name);
    if (!device)
        throw JvrError("Out of Memory", "");
    return device;
}

// strtol stops at the first character outside the radix, so "port:000003F8 irq:4" gives 0x3F8 for
// "port:" in radix 16. A label with no number after it gives 0, just like a missing label.
int GetInt(const char* line, const char* label, int radix) {
    const char* found = std::strstr(line, label);
    if (!found)
        return 0;
    return static_cast<int>(std::strtol(found + std::strlen(label), nullptr, radix));
}

bool parseProcSerial(const char* line, int& lineNumber, int& baseAddress, int& interrupt) {
    // The cast matters because isdigit is undefined for a negative char other than EOF.
    if (!std::isdigit(static_cast<unsigned char>(line[0])))
        return false;
    lineNumber = std::atoi(line);
    baseAddress = GetInt(line, "port:", 16);
    interrupt = GetInt(line, "irq:", 10);
    return true;
}

std::string SerialFactory::Discovery(TestComponent::DeviceSet& devices) {
    XmlObject resources(qhxGetHWResourceInfo());
    dbgprintf("saving qhxGetHWResourceInfo())\n");
    resources.SaveToFile(resourceFile, false);

    if (resources.FindFirstMatch(xmldef::structure, digiFilter)) {
        // Names count from 1 but nodes from 0: digiPort1 is /dev/ttyCP0 and digiPort8 is
        // /dev/ttyCP7.
        for (int i = 0; i < digiLines; ++i) {
            SerialDevice* device = NewInstance(strprintf("%s%d", kpdxml::digiPort, i + 1));
            device->SetDevName(strprintf("/dev/ttyCP%d", i));
            device->FillDeviceInfo(i + 1, 0, "Digiboard Serial Port");
            Insert(devices, device);
        }
    }

    // Without a readable list, the Digi ports already inserted stay in the set and discovery ends
    // normally.
    std::FILE* list = std::fopen(MachineRootFile(CurrentMachine(), serialDriverList).c_str(), "r");
    if (!list)
        return std::string();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(list, std::fclose);
    char line[lineBufferSize];
    int k = 1;
    while (std::fgets(line, sizeof line, list)) {
        size_t length = std::strlen(line);
        int lineNumber = 0, baseAddress = 0, interrupt = 0;
        if (length > 0 && line[length - 1] == '\n' && parseProcSerial(line, lineNumber, baseAddress, interrupt)) {
            std::string name = strprintf("%s%d", kpdxml::commPort, k);
            std::string node = strprintf("/dev/ttyS%d", lineNumber);
            dbgprintf("com%d, port %x, irq %d, %s, %s\n", lineNumber, static_cast<unsigned>(baseAddress), interrupt,
                      name.c_str(), node.c_str());
            SerialDevice* device = NewInstance(name);
            device->SetDevName(node);
            device->FillDeviceInfo(k, baseAddress, Translate("Serial Port"));
            Insert(devices, device);
            ++k;
        }
        if (std::feof(list))
            break;
        // Reads one character ahead to learn whether another line follows, then puts it back so
        // that the next fgets gets that line whole.
        int next = std::fgetc(list);
        if (next == EOF)
            break;
        std::ungetc(next, list);
    }
    return std::string();
}
