// The memory test component "checkram" (libcheckram.so). Each identification
// reads the server's DIMMs from SMBIOS into DIMM records, asks the
// memory-test driver which memory it can test, and reports one total-memory
// device ("memory0") and one device per group of DIMMs that share a mapped
// address range ("MEM_DEVICE_0", ...). The DIMM records, the driver's reply
// and the parsed SMBIOS document exist only while the identification runs;
// the devices, totals and flags stay until the next one.
#pragma once

#include "tc/memory/MemDevice.h"
#include "platform/ovqhxkd/QhxMemData.h"
#include "framework/TestComponent.h"
#include "xml/XmlObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class MemoryTestComponent : public TestComponent {
public:
    static constexpr unsigned processorCapacity = 8;
    static constexpr unsigned memDeviceCapacity = 128;
    // Room for the texts the label steps work on (31 characters).
    static constexpr size_t labelBufferSize = 32;

    // No processor counted; the factory's constructor counts one.
    MemoryTestComponent();
    explicit MemoryTestComponent(const std::string& configuration);
    // Copies every field and record; the copied devices belong to the copy.
    MemoryTestComponent(const MemoryTestComponent& other);
    MemoryTestComponent& operator=(const MemoryTestComponent&) = delete;
    ~MemoryTestComponent() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "MemoryTestComponent"; }
    Persistent* CreateCopy() const override { return new MemoryTestComponent(*this); }

    void Initialize() override;
    std::string Catalog() override;
    std::string ID() override;

    // The steps of an identification, in their order.
    void GetProcessorInfoFromSMBIOS();
    void GetMemoryInfoFromSMBIOS();
    void GetAvailableMemory();
    void CreateDevices();
    // Labels, boards and module numbers of all records (the argument is not
    // used).
    void ParseDimmInfo(MemDevice* unused);
    // Tidies a bank or DIMM text in place, within `size` bytes: cuts it at
    // the first "~" (and the blanks before it) and the first ":", puts a
    // blank after the fourth character ("DIMM1" -> "DIMM 1") and drops a
    // "0" or "#" before the last character ("DIMM 01" -> "DIMM 1").
    static void FormatBankDimmString(char* text, size_t size);
    static void SetModuleNumber(MemDevice* record);
    // The record's testing size from the driver's reply (nothing without
    // one).
    void SetTestingSizeK(MemDevice* record);

    uint32_t GetTotalMemoryKbytes() const { return totalMemoryKbytes; }
    void SetTotalMemoryKbytes(uint32_t kilobytes) { totalMemoryKbytes = kilobytes; }
    std::string GetTotalMemory() const { return totalMemory; }
    void SetTotalMemory(const std::string& text) { totalMemory = text; }

    bool IsEccMemoryInstalled() const { return eccMemoryInstalled; }
    bool IsPaeEnabled() const { return paeEnabled; }
    bool IsDualChannelEnabled() const { return dualChannelEnabled; }
    bool IsDualChannelReported() const { return dualChannelReported; }
    unsigned GetProcessorCount() const { return processorCount; }
    // The position of populated socket i's structure among the processor
    // structures; 0 past the count.
    unsigned GetProcessorIndex(unsigned i) const { return i < processorCount ? processorIndex[i] : 0; }
    unsigned GetMemDeviceCount() const { return memDeviceCount; }
    // The record in a slot; null for an empty slot or one past the table.
    const MemDevice* GetMemDevice(unsigned slot) const {
        return slot < memDeviceCapacity ? pMemDevices[slot] : nullptr;
    }
    // The driver's reply to the availability query while identification
    // holds it; null otherwise.
    const qhxMemData* GetAvailabilityReply() const { return pMyQhxMemData.get(); }

    // The SMBIOS document: the one parsed for the identification in
    // progress, else freshly fetched for this call.
    const XmlObject& Smbios();

private:
    friend class IdentificationScope;

    void DeleteMemDevices();

    bool eccMemoryInstalled = false;
    uint32_t totalMemoryKbytes = 0;
    std::string totalMemory;
    unsigned short processorCount = 0;
    unsigned short processorIndex[processorCapacity] = {};
    bool paeEnabled = false;
    bool dualChannelEnabled = false;
    bool dualChannelReported = false;
    unsigned short memDeviceCount = 0;
    MemDevice* pMemDevices[memDeviceCapacity] = {};
    std::unique_ptr<qhxMemData> pMyQhxMemData;

    std::unique_ptr<XmlObject> smbios;
    bool smbiosHeld = false;
};
