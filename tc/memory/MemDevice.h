// One installed DIMM as the memory component's discovery records it: where
// it sits (board and module), the address ranges SMBIOS maps it to, its size
// and how much of its first range the memory-test driver can test, and its
// SMBIOS texts. Records exist only while an identification runs.
#pragma once

#include "xml/Persistent.h"

#include <cstdint>
#include <string>

class MemDevice : public Persistent {
public:
    MemDevice() = default;
    MemDevice(const MemDevice& other) = default;
    MemDevice& operator=(const MemDevice&) = delete;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "MemDevice"; }
    Persistent* CreateCopy() const override { return new MemDevice(*this); }

    int group1 = 0;          // device number of the group of the first range; 0 until grouped
    int group2 = 0;          // the same for the second range
    int boardNumber = 0;     // 0 for the system board, else the memory board or cartridge
    int moduleNumber = 0;    // number within the board, from the label
    std::string moduleText;  // the label's last word
    uint32_t start1K = 0;    // first mapped range, K, end exclusive
    uint32_t end1K = 0;
    uint32_t start2K = 0;  // second mapped range
    uint32_t end2K = 0;
    uint32_t sizeK = 0;         // installed size
    uint32_t testingSizeK = 0;  // K of the first range the driver can test
    std::string deviceLocator;
    std::string bankLocator;
    std::string label;
    std::string memoryType;
    std::string spareText;  // never set; streamed empty
    std::string sizeKText;
    std::string sizeText;
    std::string speedText;
    bool ecc = false;  // whether ECC memory was seen when the record was read
};
