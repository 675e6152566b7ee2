// BaseSystem identifies the server for tzkhwd: its system ID (from the
// system board's ID port, else found in the option-ROM area), its name and
// support level from the boot CD's support file, and its memory size and
// ROM family and date from the SMBIOS tables. Everything is gathered when
// the object is constructed.
#pragma once

#include <cstdint>
#include <cstdio>

class BaseSystem {
public:
    // The room a name handed to getSystemName needs.
    static constexpr int nameRoom = 81;

    BaseSystem();
    virtual ~BaseSystem();
    BaseSystem(const BaseSystem&) = delete;
    BaseSystem& operator=(const BaseSystem&) = delete;

    void setDebug(int level) { debugLevel = level; }
    // Copies the eight characters of the system ID (no terminator).
    bool getSystemID(char* dst) const;
    // Looks the model `key` up in the support file: fills `name` (nameRoom
    // bytes) and the support level.
    bool getSystemName(const char* key, char* name);
    const char* getSystemSupportLevel() const { return supportLevel; }
    int getRamSize() const { return memorySize; }
    void getROMInfo(char* dst) const;
    void hexdump(const unsigned char* data, int length) const;

private:
    bool findSystemID();
    bool getPortSystemID();
    bool scanROMforSystemID();
    void findSMBIOSInformation();
    void findSystemSupportLevel(const char* line);
    void walkStructures(const unsigned char* table, size_t size, unsigned count);

    int memorySize = 0;
    char romFamily[4] = {};
    char romDate[11] = {};
    char productName[41] = {};
    int debugLevel = 0;
    char supportLevel[16] = {};
    char* work = nullptr;  // 160 bytes: the system ID, then the ID work text
    char* systemId = nullptr;
    char* idText = nullptr;
    FILE* out = stdout;
};
