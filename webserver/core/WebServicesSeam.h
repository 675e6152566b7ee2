// What the server core takes from the web-server services: ini files, the
// agent configuration, home-page rules, file search, the built-in "/"
// extension and the user-cache file deletes. The search service does
// nothing yet. The configuration record file, the extension registry and
// the ACL file have their own headers (ConfigurationFile.h,
// ExtensionRegistry.h, AclFile.h).
#pragma once

#include "webserver/core/AclFile.h"
#include "webserver/core/AgentConfiguration.h"
#include "webserver/core/ConfigurationFile.h"
#include "webserver/core/ExtensionRegistry.h"
#include "webserver/core/IsapiReference.h"

#include <cstdint>
#include <ctime>
#include <string>

struct WorkingSet;

// Reads and applies the three ini files of the instance (the main file of
// ExtensionBase, then the home page's tzkwexd.ini and tzkwexdx.ini).
void ReadServerIniFiles(WorkingSet* ws);
// Writes the two generated home-page ini files from the configuration
// string; on the master, asks each relocated agent to reload its ini files.
// False, errno telling the cause, when either file could not be written:
// both files are then as they were, as far as the first can be put back,
// and `failedFile` (when given) is the path of the one not written.
bool TzkWexoSaveTzkwexdIniFile(WorkingSet* ws, std::string* failedFile = nullptr);
// Drops the held ini texts and reads the ini files again, without a reset.
void ReloadServerIniFiles(WorkingSet* ws);

void SetupAgentConfiguration(WorkingSet* ws);
void DeleteAgentConfiguration(WorkingSet* ws);

// The next entry of the main ini file's [HomePageFiles] section: its file
// name in `file` (size bytes) and its rules; *length is the record's length,
// 0 at the end (the result is then none). The rules are the
// HomePageCopy* flags of HomePageFiles.h. *position starts at 0 and is
// kept between calls.
const char* ApplyHomePageFiles(WorkingSet* ws, unsigned long* position, int* length, char* file, int size,
                               unsigned* rules);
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
// Deletes the user's cache directory "<base>/cache/USER%04X" with
// everything in it.
void DeleteUserCache(WorkingSet* ws, uint32_t userNumber);

// The built-in extension at URL base "/" (GenericProxyServer.cpp of the
// services).
int ProxyGetExtensionVersion(HSE_VERSION_INFO* version);
uint32_t TzkWexoGenericProxyServer(EXTENSION_CONTROL_BLOCK* ecb);
int ProxyTerminateExtension(uint32_t flags);
