// What the server core takes from the web-server services (configuration
// record file, extension registry, ini and ACL files, agent configuration,
// home-page rules, file search, the built-in "/" extension). This is a thin
// stand-in: the configuration file and the registry work, the ini, ACL,
// extension-file and search services do nothing. The full services replace
// the WebServicesSeam*.cpp files.
#pragma once

#include "IsapiReference.h"

#include <cstdint>
#include <ctime>

struct TrustedCertificate;
struct WorkingSet;

constexpr uint32_t ConfigurationMagic = 0x76001758;
constexpr const char* ConfigurationFileName = "TZKWEXD.CFG";

// Header of the configuration file TZKWEXD.CFG (one per system).
struct WexoConfigurationHeader {
    uint32_t Size;
    char SystemName[64];
    uint32_t Users;
    uint32_t Id;
    char DeviceId[64];
    uint32_t Stamps[3];
};

// One per-instance record of the configuration file.
struct WexoConfigurationRecord {
    uint32_t Size;              // sizeof the record; 0 ends the list
    char Name[260];
    uint32_t ExId;
    uint32_t Port;
    uint32_t Time;
    uint32_t Magic;             // ConfigurationMagic in records this server writes
    uint32_t MajorVersion, MinorVersion, Revision, ReleaseFinal;
    char RecordText[16];
    uint8_t RecordValue;
    uint8_t Reserved[35];
};
static_assert(sizeof(WexoConfigurationRecord) == 348, "the record layout of the configuration file");

// The configuration file as last read.
struct WexoConfiguration {
    int Status;                 // 6 after a short read
    int Descriptor;             // open from the read to the write, else -1
    WexoConfigurationHeader Header;
    uint32_t RecordCount;
    WexoConfigurationRecord* Records;
};

struct WexoAgentConfiguration {
    TrustedCertificate* TrustedCertificates;
};

// Enters critical section 4 (left by TzkWexoWriteConfiguration), opens
// TZKWEXD.CFG under the base directory with a write lock and reads it.
void TzkWexoReadConfiguration(WorkingSet* ws);
// Writes the file back with this instance's record, closes it and leaves
// critical section 4.
void TzkWexoWriteConfiguration(WorkingSet* ws);
// While the file is not open: stores the time in the stamp, reads and writes.
void StampConfiguration(WorkingSet* ws, int stamp);

void TzkWexoReloadIsapiExtension(WorkingSet* ws, uint32_t exId, uint32_t port);
void TzkWexoSaveIsapiExtension(WorkingSet* ws);

// Adds a copy of the image to the registry (its lists copied into the pool);
// a reference of the same name and port has its lists replaced. 0, or 1
// when memory fails. Takes critical section 2.
int TzkWexoRegisterIsapiReference(WorkingSet* ws, const WEXOIsapiReference* image, WEXOIsapiReference** out);
int WEXORegisterIsapiExtension(WorkingSet* ws, const WEXOIsapiReference* image, WEXOIsapiReference** out);
// lock 0: the caller holds critical section 2. Returns the next reference.
WEXOIsapiReference* RemoveIsapiReference(WorkingSet* ws, WEXOIsapiReference* reference, int lock);
// The extension whose name owns the URL (the longest such name), or none.
WEXOIsapiReference* FindIsapiByUrl(WorkingSet* ws, const char* url);
void LoadIsapiReference(WorkingSet* ws, WEXOIsapiReference* reference, void* callback, int flags);

char* TzkWexoGetAclFileName(WorkingSet* ws, char* buffer, int size);
void TzkWexoReadACL(WorkingSet* ws);
void ReadServerIniFiles(WorkingSet* ws);
void TzkWexoSaveTzkwexdIniFile(WorkingSet* ws);

void SetupAgentConfiguration(WorkingSet* ws);
void DeleteAgentConfiguration(WorkingSet* ws);

// The next file of the extension's home-page rules and its rule set, or
// none at the end; *cursor starts as none.
const char* ApplyHomePageFiles(WorkingSet* ws, void** cursor, unsigned* rules);
void TzkWexoSignalSearchThread(WorkingSet* ws);

// Modes of TzkWexoDeleteFiles: plain files (and links, as links) always;
// the bits add read-only files, hidden ones (a name beginning with '.'),
// system ones (anything that is neither a file, a link nor a directory),
// and the subdirectories, which go too once emptied.
enum : unsigned {
    DeleteReadOnlyFiles = 0x1,
    DeleteHiddenFiles = 0x2,
    DeleteSystemFiles = 0x4,
    DeleteIntoSubdirectories = 0x10,
};
// Deletes the files matching "directory/name-pattern"; the number deleted.
// No symbolic link below the directory is followed. The memory group is
// not used.
int TzkWexoDeleteFiles(WorkingSet* ws, int* group, const char* pattern, unsigned mode);
// 0 as soon as a plain file matching the pattern, in its directory or any
// subdirectory, is newer than the limit; else `start`.
int TzkWexoVerifyFiles(WorkingSet* ws, int* group, const char* pattern, time_t limit, int start);

// The built-in extension at URL base "/".
int GenericProxyGetExtensionVersion(HSE_VERSION_INFO* version);
uint32_t TzkWexoGenericProxyServer(EXTENSION_CONTROL_BLOCK* ecb);
int GenericProxyTerminateExtension(uint32_t flags);
