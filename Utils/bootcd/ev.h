// The class ev: the ROM environment variables (EVs) of a maker's server,
// read, listed and written through the system ROM's EV functions (the
// interrupt 15h entry, with the BIOS32 directory's "$EVS" service as the
// fall-back). Both boot-CD tools compile this one source: tzkev with
// EV_TZKEV set to 1 (its listing writes the document's head and tail and
// its outputs also reach the console), tzkhwd with 0 (a debug level).
//
// Results: bool operations give true for success, int operations 0 for
// success and -1 for failure; errors are printed on the standard output.
// Bounds the class keeps whatever the caller hands in: a name holds at
// most 199 characters, a value written at most 200 bytes, a value read at
// most 192 bytes.
#pragma once

#include "platform/jvrcommon/rom/RomCall.h"

#include <cstdint>
#include <cstdio>

#ifndef EV_TZKEV
#define EV_TZKEV 0
#endif

// One entry of the BIOS32 service directory (16 bytes).
#pragma pack(push, 1)
struct _BIOS32_SD {
    char signature[4];
    uint32_t entry;
    uint8_t revision;
    uint8_t length;
    uint8_t checksum;
    uint8_t reserved[5];
};
#pragma pack(pop)
static_assert(sizeof(_BIOS32_SD) == 16, "a directory entry is 16 bytes");

class ev {
public:
    static constexpr int bufferSize = 208;
    static constexpr int clearedSize = 200;
    static constexpr int longestName = 199;
    static constexpr int longestWrite = 200;
    static constexpr int readRoom = 192;

    ev();
    virtual ~ev();
    ev(const ev&) = delete;
    ev& operator=(const ev&) = delete;

#if !EV_TZKEV
    void setDebug(int level) { debugLevel = level; }
#endif

    bool getEVbyOrder(int position);
    bool getEVbyName();
    bool writeEV(const char* name, const unsigned char* value, int length);
    bool writeEV();
    int setName(const char* name);
    int setValue(const unsigned char* text);
    int setValue(const unsigned char* bytes, int length);
    int getName(char* dst);
    int getValue(unsigned char* dst);
    int getValueInASCII(char* dst);
    int getLength() const { return valueLength; }
    void setLength(int length) { valueLength = length; }
    void clearValue();
    void clearName();
    void printHEX(FILE* out);
    void displayEV(FILE* out);
    bool listAllEVs();
    int saveAllEVs(const char* path);
    void putEVInfo(FILE* out);
    int displayEVTestList();
    int romcall(unsigned function, unsigned position, unsigned size);
    int isTresko();
    void clearReg(Regs* block);

    // The BIOS32 lookup: the physical address at which `service` is called,
    // 0 when it is not found.
    uint32_t find_bios32_entry(const char* service);
    uint32_t find_bios32_entry_in_range(const char* service, uint32_t from, uint32_t to);
    int scan_for_bios32_sd(const unsigned char* data, int count, _BIOS32_SD* entry);
    uint32_t bios32_comp_exists(const _BIOS32_SD* entry, const char* service);

    bool isServer() const { return server != 0; }

private:
    bool isPrintable() const;
    void applyLength(unsigned function, unsigned size, const Regs& block);
    void writeListHead(FILE* out);
    void writeListTail(FILE* out);

    char* name = nullptr;
    unsigned char* value = nullptr;
    int nameLength = 0;
    int valueLength = 0;
    unsigned char server = 0;
#if !EV_TZKEV
    int debugLevel = 0;
#endif
    Regs regs{};
};
