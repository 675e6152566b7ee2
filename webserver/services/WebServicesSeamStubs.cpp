// Stand-in for the web-server services that the server core calls but that
// do nothing yet: ini and ACL files, the agent configuration,
// home-page rules, the file-search thread and the built-in extension; and
// a plain form of the per-user cache purge that the configuration file's
// write calls.
#include "HTTPRequest.h"
#include "HttpUrl.h"
#include "IsapiControlBlock.h"
#include "MemoryPool.h"
#include "OSCriticalSections.h"
#include "RequestUpcalls.h"
#include "SsoSte.h"
#include "TrustedCertificate.h"
#include "TrustedCertificates.h"
#include "WebServicesRequests.h"
#include "WebServicesSeam.h"
#include "WebServicesSeamProxy.h"
#include "WorkingSet.h"

#include "OSFindFile.h"

#include <cstdio>
#include <cstring>
#include <ftw.h>
#include <openssl/x509.h>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

const char* const tag = "services";
constexpr int PurgeOpenDirectories = 16;

int RemoveOne(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

// Removes the tree without following links; never "/" or an empty path.
void RemoveTree(const std::string& path) {
    if (path.empty() || path == "/")
        return;
    nftw(path.c_str(), RemoveOne, PurgeOpenDirectories, FTW_DEPTH | FTW_PHYS);
}

// A name that stays below the directory it is joined to.
bool SafeDirectoryName(const char* name) {
    if (!name[0] || name[0] == '/')
        return false;
    std::string text = std::string("/") + name + "/";
    return text.find("/../") == std::string::npos && text.find("/./") == std::string::npos;
}

}  // namespace

void PurgeExtensionCache(WorkingSet* ws, const char* extensionName) {
    if (!ws || !ws->StartupInfo)
        return;
    std::string base = ws->StartupInfo->WBEMDirectory;
    if (!extensionName) {
        RemoveTree(base);
        return;
    }
    if (!SafeDirectoryName(extensionName))
        return;
    OSFileInfo* record = new OSFileInfo();
    std::string cache = base + "/cache/";
    OSSearchHandle search = OSFindFirstFile((cache + "USER????").c_str(), record);
    for (int found = search == OSNoSearch ? -1 : 0; found == 0; found = OSFindNextFile(search, record))
        RemoveTree(cache + record->Name + "/" + extensionName);
    OSFindClose(search);
    delete record;
}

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

void SetupAgentConfiguration(WorkingSet* ws) {
    if (!ws)
        return;
    DeleteAgentConfiguration(ws);
    WexoAgentConfiguration* configuration = static_cast<WexoAgentConfiguration*>(
        TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(WexoAgentConfiguration), tag, __LINE__));
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    ws->AgentConfiguration = configuration;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    LoadTrustedCertificates(ws);
}

void DeleteAgentConfiguration(WorkingSet* ws) {
    if (!ws)
        return;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    WexoAgentConfiguration* configuration = ws->AgentConfiguration;
    ws->AgentConfiguration = nullptr;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (!configuration)
        return;
    TrustedCertificate* node = configuration->TrustedCertificates;
    while (node) {
        TrustedCertificate* next = node->Next;
        X509_free(node->Certificate);
        TzkWexoFreeMemory(node, tag, __LINE__);
        node = next;
    }
    TzkWexoFreeMemory(configuration, tag, __LINE__);
}

const char* ApplyHomePageFiles(WorkingSet*, void**, unsigned*) { return nullptr; }

void TzkWexoSignalSearchThread(WorkingSet*) {}

int GenericProxyGetExtensionVersion(HSE_VERSION_INFO* version) {
    if (!version)
        return 0;
    version->dwExtensionVersion = 0x10000;
    std::snprintf(version->lpszExtensionDesc, sizeof version->lpszExtensionDesc, "%s", "Generic proxy server");
    return 1;
}

// Single-login links, the certificate form, the control requests between
// server processes and the server's own files.
uint32_t TzkWexoGenericProxyServer(EXTENSION_CONTROL_BLOCK* ecb) {
    if (!ecb)
        return HSE_STATUS_ERROR;
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    const char* uri = request->FullUri ? request->FullUri : "";
    if (IsSsoRequest(uri)) {
        if (!CheckSsoSteRequest(request)) {
            ecb->dwHttpStatusCode = 403;
            SendMessagePage(ecb, nullptr, nullptr);
            return HSE_STATUS_SUCCESS;
        }
        GenerateSSOSTEUserToken(request);
        std::string url = SteParameterValue(request, "URL");
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_URL_REDIRECT_RESP, &url[0], nullptr, nullptr);
        return HSE_STATUS_SUCCESS;
    }
    if (request->Method == MethodPost && strcasecmp(uri, "/proxy/addWQCert") == 0) {
        AddWQCertificate(ecb);
        return HSE_STATUS_SUCCESS;
    }
    uint32_t result = HSE_STATUS_SUCCESS;
    if (ProxyControlRequest(ecb, uri, &result))
        return result;
    if (request->Method == MethodGet || request->Method == MethodPost) {
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_GENERIC_FILE, nullptr, nullptr, nullptr);
        return HSE_STATUS_SUCCESS;
    }
    return HSE_STATUS_PASS_ON;
}

int GenericProxyTerminateExtension(uint32_t) { return 1; }
