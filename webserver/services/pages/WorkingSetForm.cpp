// The settings form of the working set.
#include "webserver/services/pages/WorkingSetForm.h"

#include "webserver/core/ConfigurationFile.h"
#include "webserver/core/DebugLog.h"
#include "webserver/roles/DiscoveryNotifier.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/services/users/HttpSessions.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/services/forwarding/ManagementServers.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/PoolText.h"
#include "webserver/http/RequestText.h"
#include "webserver/roles/Scheduler.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "webserver/core/UserOptions.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <string>
#include <strings.h>

namespace {

const char* const tag = "wsform";
constexpr size_t NameMost = 63;

// What one walk of the form gathers.
struct FormWalk {
    EXTENSION_CONTROL_BLOCK* ecb;
    HTTPRequest* request;
    WorkingSet* ws;
    char* page;
    size_t pageSize;
    int adapter = -1;
    bool portSeen = false;
    uint32_t port = 0;
    std::string hostName;
    bool deviceChanged = false;
    bool optionsChanged = false;
    int result = 1;
};

bool Begins(const std::string& item, const char* name) {
    return strncasecmp(item.c_str(), name, std::strlen(name)) == 0;
}

std::string ValueOf(const std::string& item, const char* name) { return item.substr(std::strlen(name)); }

void SetLoginPage(FormWalk& walk) {
    if (!walk.page || walk.pageSize == 0)
        return;
    const char* base = walk.request && walk.request->Extension ? walk.request->Extension->UrlBase : "";
    std::snprintf(walk.page, walk.pageSize, "%s/tzklogin.htm", base);
}

// A management server's state: letters, digits, '-' and '_', at most 19.
bool ValidState(const char* state) {
    size_t length = std::strlen(state);
    if (length == 0 || length > ServerStateMost)
        return false;
    for (const char* c = state; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '-' && *c != '_')
            return false;
    return true;
}

// The login requirement: changed only by an administrator; everybody else
// is sent to log in.
void LoginRequired(FormWalk& walk, bool required) {
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool administrator = IsAdministrator(walk.request);
    if (!administrator || required)
        SetLoginInProgress(walk.request);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (administrator) {
        if (required)
            walk.ws->Flags |= WsOptionAnonymousAccess;
        else
            walk.ws->Flags &= ~WsOptionAnonymousAccess;
    }
    SetLoginPage(walk);
    if (!administrator || required)
        walk.result = HSE_STATUS_AUTHORIZATION;
}

void RedirectUrl(FormWalk& walk, const std::string& value) {
    if (!walk.request)
        return;
    std::string text = value;
    UrlDecode(&text[0], "");
    text.resize(std::strlen(text.c_str()));
    UrlDecode(&text[0], "");
    text.resize(std::strlen(text.c_str()));
    SetRequestText(walk.request, &walk.request->RedirectUrl, text.c_str(), tag, __LINE__);
    FilterCharacters(walk.request->RedirectUrl, FilterUriClass);
}

void RedirectQueryString(FormWalk& walk, const std::string& value) {
    if (!walk.request)
        return;
    int root = RequestRoot(walk.request);
    TzkWexoAppendEncoded(&walk.request->RedirectQueryString, value.c_str(), &root, &walk.request->MemoryGroup, tag,
                         __LINE__);
    FilterCharacters(walk.request->RedirectQueryString, FilterQueryClass);
}

// True when the item set the device id (or was one while it may not).
bool DeviceId(FormWalk& walk, const std::string& value) {
    WorkingSet* ws = walk.ws;
    if (std::strcmp(ws->DeviceId, ws->SystemName) != 0)
        return false;
    bool same = SameTextIgnoringCase(value.c_str(), ws->DeviceId);
    if (!same) {
        CopyCut(ws->DeviceId, value.c_str(), NameMost + 1);
        walk.deviceChanged = true;
    }
    if (DebugCategoryEnabled(DebugConfiguration))
        TzkWexoDebugPrint("SetObjectWorkingSet[%08X]: DeviceId '%s'%s\n", ws->ServerId, ws->DeviceId,
                          same ? "" : " new");
    return true;
}

void IpAddress(FormWalk& walk, const std::string& item) {
    int parts[4] = {};
    std::sscanf(item.c_str() + std::strlen("IPAddress="), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
    unsigned char bytes[4];
    for (int n = 0; n < 4; ++n)
        bytes[n] = static_cast<unsigned char>(parts[n]);
    uint32_t address;
    std::memcpy(&address, bytes, sizeof address);
    const hostent* host = walk.ws->HostEntity;
    if (address != 0 && host && host->h_addr_list)
        for (uint32_t n = 0; n < walk.ws->AdapterCount && host->h_addr_list[n]; ++n)
            if (std::memcmp(host->h_addr_list[n], &address, sizeof address) == 0) {
                walk.adapter = static_cast<int>(n);
                break;
            }
    if (DebugCategoryEnabled(DebugDiscovery))
        TzkWexoDebugPrint("SetObjectWorkingSet[%08X]: ipAddress '%08X' useAdapter %d\n", walk.ws->ServerId, address,
                          walk.adapter);
}

// An administrator's item: a management server's state, or a user option.
void AdministratorItem(FormWalk& walk, const std::string& item) {
    WorkingSet* ws = walk.ws;
    if (Begins(item, "Server:")) {
        int adapter = -1, address = 0, port = 0;
        char state[64] = "";
        if (std::sscanf(item.c_str(), "Server:%d:%d:%d=%63s", &adapter, &address, &port, state) == 4 &&
            ValidState(state)) {
            OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
            ModifyManagementServer(ws, adapter, static_cast<uint32_t>(address), static_cast<uint32_t>(port), state);
            OSCriticalSection(SectionWorkingSet, tag, __LINE__);
            if (DebugCategoryEnabled(DebugDiscovery))
                TzkWexoDebugPrint("SetObjectWorkingSet[%08X]: serverAddress '%08X' serverPort %d %s\n", ws->ServerId,
                                  static_cast<uint32_t>(address), port, state);
        }
        return;
    }
    size_t equals = item.find('=');
    std::string name = item.substr(0, equals);
    std::string value = equals == std::string::npos ? std::string() : item.substr(equals + 1);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    TzkWexoConfigureUserOptions(ws, name.c_str(), value.c_str());
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    walk.optionsChanged = true;
}

// One item; the caller holds section 2.
void HandleItem(FormWalk& walk, const std::string& item) {
    if (Begins(item, "LoginRequired=yes")) {
        LoginRequired(walk, true);
    } else if (Begins(item, "LoginRequired=no")) {
        LoginRequired(walk, false);
    } else if (Begins(item, "Login=yes")) {
        walk.result = HSE_STATUS_AUTHORIZATION;
    } else if (Begins(item, "RedirectUrl=")) {
        RedirectUrl(walk, ValueOf(item, "RedirectUrl="));
    } else if (Begins(item, "RedirectQueryString=")) {
        RedirectQueryString(walk, ValueOf(item, "RedirectQueryString="));
    } else if (Begins(item, "DeviceId=") && DeviceId(walk, ValueOf(item, "DeviceId="))) {
    } else if (Begins(item, "IPAddress=")) {
        IpAddress(walk, item);
    } else if (Begins(item, "Port=")) {
        int port = 0;
        std::sscanf(item.c_str() + std::strlen("Port="), "%d", &port);
        walk.port = static_cast<uint32_t>(port) & 0xFFFF;
        walk.portSeen = true;
        if (DebugCategoryEnabled(DebugDiscovery))
            TzkWexoDebugPrint("SetObjectWorkingSet[%08X]: port '%d'\n", walk.ws->ServerId, static_cast<int>(walk.port));
    } else if (Begins(item, "Certificate=")) {
        if (DebugCategoryEnabled(DebugDiscovery))
            TzkWexoDebugPrint("SetObjectWorkingSet[%08X]: certificate '%s'\n", walk.ws->ServerId,
                              ValueOf(item, "Certificate=").c_str());
    } else if (Begins(item, "HostName=")) {
        walk.hostName = ValueOf(item, "HostName=").substr(0, NameMost);
        if (DebugCategoryEnabled(DebugDiscovery))
            TzkWexoDebugPrint("SetObjectWorkingSet[%08X]: hostname '%s'\n", walk.ws->ServerId, walk.hostName.c_str());
    } else if (IsAdministrator(walk.request)) {
        AdministratorItem(walk, item);
    }
}

void Notify(WorkingSet* ws, uint32_t adapter) {
    TzkWexoBroadcastAndNotifyServer(ws, nullptr, nullptr, nullptr, nullptr, AnnounceFull, adapter, 1);
}

}  // namespace

int SetObjectWorkingSet(EXTENSION_CONTROL_BLOCK* ecb, const char* formData, char* page, size_t pageSize) {
    if (page && pageSize)
        page[0] = '\0';
    HTTPRequest* request = ecb ? static_cast<HTTPRequest*>(ecb->ConnID) : nullptr;
    if (!formData || !request || !request->ws)
        return 1;
    FormWalk walk;
    walk.ecb = ecb;
    walk.request = request;
    walk.ws = request->ws;
    walk.page = page;
    walk.pageSize = pageSize;
    std::string form = formData;
    for (size_t at = 0; at <= form.size();) {
        size_t end = form.find_first_of("&\r\n", at);
        std::string item = form.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!item.empty()) {
            OSCriticalSection(SectionWorkingSet, tag, __LINE__);
            HandleItem(walk, item);
            OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    WorkingSet* ws = walk.ws;
    if (walk.adapter >= 0 && walk.portSeen && !walk.hostName.empty()) {
        if (walk.deviceChanged) {
            OSCriticalSection(SectionWorkingSet, tag, __LINE__);
            StampConfiguration(ws, 0);
            OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
        }
        int fresh =
            TzkWexoAddManagementServer(ws, walk.adapter, walk.hostName.c_str(), request->ClientAddress, walk.port, 1);
        if (fresh || walk.deviceChanged)
            Notify(ws, static_cast<uint32_t>(walk.adapter));
        for (uint32_t n = 0; walk.deviceChanged && n < ws->AdapterCount; ++n)
            if (n != static_cast<uint32_t>(walk.adapter))
                Notify(ws, n);
    }
    if (walk.optionsChanged) {
        TzkWexoSaveTzkwexdIniFile(ws);
        StartSchedulerThread(ws);
    }
    return walk.result;
}
