// The configuration file TZKWEXD.CFG that every server instance of a
// machine shares, in the base directory: one header with the identity of
// the machine's server, then one record per instance, each beginning with
// its own size; a Size word of 0, or the end of the file, ends the list.
// Numbers are 32-bit little-endian words (the host order of this
// platform); texts are zero-terminated in fixed fields, the rest zero.
//
// The calls are made by the web-server services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct WorkingSet;

constexpr const char* ConfigurationFileName = "TZKWEXD.CFG";
constexpr uint32_t ConfigurationMagic = 0x76001758;
constexpr const char* DeletedRecordName = "DeleteThisRecordFromTheConfiguration";
constexpr int ConfigurationWaitSeconds = 3;
enum : uint32_t { ConfigurationGood = 0, ConfigurationShortRead = 6 };

struct WEXDHeader {
    uint32_t Size;        // 144
    char SystemName[64];  // tells whether the header belongs to this machine
    char DeviceId[64];
    uint32_t LastUser;  // the next user number to hand out
    uint32_t Time;      // of the last write
    uint32_t WexdId;    // the server identity the session tokens carry
};

struct WEXORecord {
    uint32_t Size;             // 348
    char WEXOName[260];        // instance name; DeletedRecordName marks a deleted record
    uint32_t ConfigurationId;  // names the instance's EX<id>.CFG
    uint32_t Port;             // 0: not known
    uint32_t Time;
    uint32_t RecordMagic;  // ConfigurationMagic
    uint32_t MajorVersion, MinorVersion, Revision, FinalRelease;
    char WEXOVersion[16];  // from the start record
    int8_t WEXOType;       // from the start record
    uint8_t Reserved[35];
};

static_assert(sizeof(WEXDHeader) == 144 && offsetof(WEXDHeader, LastUser) == 132 && offsetof(WEXDHeader, WexdId) == 140,
              "the header layout of the configuration file");
static_assert(sizeof(WEXORecord) == 348 && offsetof(WEXORecord, ConfigurationId) == 264 &&
                  offsetof(WEXORecord, Port) == 268 && offsetof(WEXORecord, RecordMagic) == 276 &&
                  offsetof(WEXORecord, WEXOVersion) == 296 && offsetof(WEXORecord, WEXOType) == 312,
              "the record layout of the configuration file");

// A record of the file as read. Record is the file's record with every
// field past a shorter record's Size read as zero; Image is the record's
// own bytes in the buffer, written back as they are.
struct ConfigurationRecordNode {
    ConfigurationRecordNode* Next;
    uint8_t* Image;
    uint32_t ImageSize;
    WEXORecord Record;
};

// The file as last read: the header (fields past a shorter header read as
// zero), the records in file order, and the file's bytes.
struct ConfigurationBuffer {
    uint32_t Status;  // ConfigurationGood or ConfigurationShortRead
    WEXDHeader Header;
    ConfigurationRecordNode* Records;
    uint32_t Length;
    uint8_t* Data;
};

// WorkingSet::Configuration: made by the first read.
struct WexoConfiguration {
    int Descriptor;               // TZKWEXD.CFG, open from the read to the close; else -1
    ConfigurationBuffer* Buffer;  // none after a failed open or for an empty file
    long FileLength;              // the open file's length when it was read; -1 when not known
};

// Enters critical section 4 and keeps it in every case; frees the previous
// buffer, opens the file (created with mode 0664) under a whole-file write
// lock waiting up to 3 s, and reads it. Returns 0.
int TzkWexoReadConfiguration(WorkingSet* ws);
// Rewrites the open file from the buffer and the instance, then closes it
// and leaves critical section 4 on every path. Returns 0.
int TzkWexoWriteConfiguration(WorkingSet* ws);
// Closes the file when open and leaves critical section 4; the purging form
// first removes the base directory with everything in it.
void CloseConfiguration(WorkingSet* ws);
void CloseConfigurationAndPurge(WorkingSet* ws);

// The next user number (1 to 0xFFFF, then 1 again). When the file is not
// open it is read and written under critical section 2 so that the header
// holds the new value before the number is used; the caller must not hold
// section 2 then.
uint32_t AllocateUserNumber(WorkingSet* ws);
// When the file is not open: the current time into the time-stamp slot,
// then a read and a write. Returns 0.
int StampConfiguration(WorkingSet* ws, int slot);
// Under critical section 2: marks the first record of that name (same
// length, case ignored) deleted when the header belongs to this system, and
// keeps this instance from writing its own record again. Returns 0.
int DeleteConfigurationRecord(WorkingSet* ws, const char* name);

// "<base directory>/EX<six base-32 digits of the id's low 30 bits>.CFG":
// the extension file of the instance with that configuration id.
std::string ExtensionFilePath(const WorkingSet* ws, uint32_t configurationId);

// Writes size bytes of data at the current position, or size zero bytes
// without data. 1 when data was given and written whole.
int TzkWexoWriteStructure(const void* data, size_t size, int descriptor, const char* label);
// Writes the string with its terminating zero, or one zero byte without a
// string. 1 when a string was given and written.
int WriteString(const char* text, int descriptor, const char* label);
