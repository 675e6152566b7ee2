// The memory component's devices: a MemoryDevice per group of DIMMs that
// share a mapped address range, and the TotalMemoryDevice for all memory.
// CreateDevices (MemoryDeviceGroups.cpp) fills their fields; the tests read
// them. Both report the class "memoryDevice".
#pragma once

#include "framework/Device.h"
#include "xml/XmlObject.h"

#include <cstdint>
#include <string>

class MemoryTestComponent;
class Test;

class MemoryDevice : public Device {
public:
    static constexpr unsigned boardCapacity = 16;
    static constexpr unsigned moduleCapacity = 64;

    MemoryDevice() = default;
    // Requests `name` with automatic numbering ("MEM_DEVICE_" becomes
    // "MEM_DEVICE_0", ...).
    explicit MemoryDevice(const std::string& name);
    MemoryDevice(const MemoryDevice& other) = default;
    MemoryDevice& operator=(const MemoryDevice&) = delete;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "MemoryDevice"; }
    Persistent* CreateCopy() const override { return new MemoryDevice(*this); }

    const char* GetClassName() const override;
    void DoID(XmlObject& element, bool catalog) override;
    virtual bool IsTotalMemory() const { return false; }
    // Sets maxCacheSize: the largest installed cache in SMBIOS, in bytes, at
    // least 4096.
    virtual void GetMaxCacheSize();

    void SetEccMemoryFlag(bool on) { eccMemory = on; }
    bool IsEccMemory() const { return eccMemory; }

    // Adds a board or module number to the group's list unless the list is
    // full (a debug line says what was left out); false when left out.
    bool AddBoard(int board);
    bool AddModule(int module);

    // Adds the test to the device and its catalog element to `element`.
    void AttachTest(XmlObject& element, Test* test);

    MemoryTestComponent* component = nullptr;  // the owning component
    int groupNumber = 0;                       // from 1 for DIMM groups; 0 for the total-memory device
    int boardNumber = 0;
    std::string spareText;  // never set; streamed empty
    std::string locatorText;
    std::string labelText;
    std::string memoryType;
    std::string sizeText;
    std::string testingText;
    std::string sizeKText;
    std::string captionText;
    std::string startText;
    std::string endText;
    uint32_t startK = 0;
    uint32_t endK = 0;          // exclusive
    uint32_t maxCacheSize = 0;  // bytes
    uint32_t testingSizeK = 0;
    int boardCount = 0;
    int moduleCount = 0;
    int boards[boardCapacity] = {};
    int modules[moduleCapacity] = {};
    bool lowSystemBoardMemory = false;

private:
    bool eccMemory = false;
};

// The device for all memory: its DIMMs by board, the ECC, PAE and
// dual-channel states, the memory usage and, with the health driver, the
// Tenacore-memory information. It streams as a MemoryDevice.
class TotalMemoryDevice : public MemoryDevice {
public:
    TotalMemoryDevice() = default;
    explicit TotalMemoryDevice(const std::string& name) : MemoryDevice(name) {}
    TotalMemoryDevice(const TotalMemoryDevice& other) = default;

    // In-memory copies keep the kind of device.
    Persistent* CopyFromPointer(const Persistent* other) override;
    Persistent* CreateCopy() const override { return new TotalMemoryDevice(*this); }

    void DoID(XmlObject& element, bool catalog) override;
    bool IsTotalMemory() const override { return true; }

    // Appends the "systemBoard" and "card<n>" structures of the DIMM records.
    void GetDimmInfo(XmlObject& element);
    // Appends the "tenacoreMemory" structure when the information allows.
    void GetTenacoreInfo(XmlObject& element);
};

// Appends the operating system's nine memory statistics as properties.
void GetMemoryUsageInfo(XmlObject& element);
