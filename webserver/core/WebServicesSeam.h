// What the server core takes from the web-server services that are still
// stand-ins (ini and ACL files, agent configuration, home-page rules, file
// search, the built-in "/" extension). The ini, ACL and search services do
// nothing yet. The configuration record file and the extension registry
// have their own headers (ConfigurationFile.h, ExtensionRegistry.h).
#pragma once

#include "ConfigurationFile.h"
#include "ExtensionRegistry.h"
#include "IsapiReference.h"

#include <cstdint>

struct TrustedCertificate;
struct WorkingSet;

struct WexoAgentConfiguration {
    TrustedCertificate* TrustedCertificates;
};

// With an extension name: removes that directory with everything in it from
// every per-user cache directory ("cache/USER????" under the base
// directory); a name that is absolute or climbs with ".." is refused.
// Without one: removes the base directory with everything in it (never "/"
// or an empty path; links are removed, not followed).
void PurgeExtensionCache(WorkingSet* ws, const char* extensionName);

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

// The built-in extension at URL base "/".
int GenericProxyGetExtensionVersion(HSE_VERSION_INFO* version);
uint32_t TzkWexoGenericProxyServer(EXTENSION_CONTROL_BLOCK* ecb);
int GenericProxyTerminateExtension(uint32_t flags);
