// Stand-in for the web-server services that the server core calls but that
// do nothing yet: ini, ACL and extension files, the agent configuration,
// home-page rules, the file-search thread and the built-in extension.
#include "MemoryPool.h"
#include "WebServicesSeam.h"
#include "WorkingSet.h"

#include <cstdio>
#include <cstring>
#include <openssl/x509.h>

namespace {
const char* const tag = "services";
}

void TzkWexoReloadIsapiExtension(WorkingSet*, uint32_t, uint32_t) {}

void TzkWexoSaveIsapiExtension(WorkingSet*) {}

// Returns the caller's buffer, cut to size if needed. Without startup information the directory
// part is empty, which gives "/TZKWEXD.ACL".
char* TzkWexoGetAclFileName(WorkingSet* ws, char* buffer, int size) {
    if (!buffer || size <= 0)
        return buffer;
    std::snprintf(buffer, static_cast<size_t>(size), "%s/TZKWEXD.ACL",
                  ws && ws->StartupInfo ? ws->StartupInfo->WBEMDirectory : "");
    return buffer;
}

void TzkWexoReadACL(WorkingSet*) {}

void ReadServerIniFiles(WorkingSet*) {}

void TzkWexoSaveTzkwexdIniFile(WorkingSet*) {}

// Replaces an existing configuration, freeing its certificates first. It has to run before
// LoadTrustedCertificates, since adding fails while there is no configuration, and any
// certificates listed earlier must be loaded again afterwards.
void SetupAgentConfiguration(WorkingSet* ws) {
    if (!ws)
        return;
    DeleteAgentConfiguration(ws);
    ws->AgentConfiguration = static_cast<WexoAgentConfiguration*>(
        TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(WexoAgentConfiguration), tag, __LINE__));
}

// Leaves the PEM files on disk, so the same certificates can be loaded into a new configuration.
// It takes no lock itself.
void DeleteAgentConfiguration(WorkingSet* ws) {
    if (!ws || !ws->AgentConfiguration)
        return;
    // The X509 objects have their own memory, so each is released through OpenSSL before its node.
    TrustedCertificate* node = ws->AgentConfiguration->TrustedCertificates;
    while (node) {
        TrustedCertificate* next = node->Next;
        X509_free(node->Certificate);
        TzkWexoFreeMemory(node, tag, __LINE__);
        node = next;
    }
    FreeAndClear(&ws->AgentConfiguration, tag, __LINE__);
}

const char* ApplyHomePageFiles(WorkingSet*, void**, unsigned*) { return nullptr; }

void TzkWexoSignalSearchThread(WorkingSet*) {}

// Returns 1 with the record filled in, or 0 when there is no record to fill.
int GenericProxyGetExtensionVersion(HSE_VERSION_INFO* version) {
    if (!version)
        return 0;
    version->dwExtensionVersion = 0x10000;
    std::snprintf(version->lpszExtensionDesc, sizeof version->lpszExtensionDesc, "%s", "Generic proxy server");
    return 1;
}

uint32_t TzkWexoGenericProxyServer(EXTENSION_CONTROL_BLOCK*) { return HSE_STATUS_PASS_ON; }

// In ISAPI a nonzero result agrees to the unloading of the extension.
int GenericProxyTerminateExtension(uint32_t) { return 1; }
