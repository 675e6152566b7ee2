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
#include "webserver/services/pages/OwnPageOrigin.h"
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
    bool otherSite = false;  // the request shows a browser's signs of another site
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

// The text as the login finally reads what the login page carries: decoded
// until nothing changes (four rounds at most).
std::string FullyDecoded(std::string text) {
    for (int round = 0; round < 4; ++round) {
        std::string before = text;
        UrlDecode(&text[0], "");
        text.resize(std::strlen(text.c_str()));
        if (text == before)
            break;
    }
    return text;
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

// What another site hands to the login page, for the browser to take along
// once the user has logged in, carries no settings: they would come back
// from the login as a request of this server's own page. The address to
// return to keeps its path; a recorded query to take along that holds
// settings is left out, and so is the request's own query, which the page
// would take along when none is recorded.
void DropCarriedSettings(FormWalk& walk) {
    HTTPRequest* request = walk.request;
    bool dropped = false;
    if (request->RedirectUrl) {
        std::string url = FullyDecoded(request->RedirectUrl);
        size_t query = url.find('?');
        if (query != std::string::npos && FormChangesSettings(url.c_str() + query + 1)) {
            SetRequestText(request, &request->RedirectUrl, url.substr(0, query).c_str(), tag, __LINE__);
            FilterCharacters(request->RedirectUrl, FilterUriClass);
            dropped = true;
        }
    }
    if (!request->RedirectQueryString || FormChangesSettings(FullyDecoded(request->RedirectQueryString).c_str())) {
        dropped = request->RedirectQueryString && *request->RedirectQueryString;
        SetRequestText(request, &request->RedirectQueryString, "", tag, __LINE__);
    }
    if (dropped && DebugCategoryEnabled(DebugSecurity))
        TzkWexoDebugPrint("SetObjectWorkingSet[%08X]: settings from another site left out of the login\n",
                          walk.ws->ServerId);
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

void Login(FormWalk& walk, const std::string&) { walk.result = HSE_STATUS_AUTHORIZATION; }

void Port(FormWalk& walk, const std::string& item) {
    int port = 0;
    std::sscanf(item.c_str() + std::strlen("Port="), "%d", &port);
    walk.port = static_cast<uint32_t>(port) & 0xFFFF;
    walk.portSeen = true;
    if (DebugCategoryEnabled(DebugDiscovery))
        TzkWexoDebugPrint("SetObjectWorkingSet[%08X]: port '%d'\n", walk.ws->ServerId, static_cast<int>(walk.port));
}

void Certificate(FormWalk& walk, const std::string& item) {
    if (DebugCategoryEnabled(DebugDiscovery))
        TzkWexoDebugPrint("SetObjectWorkingSet[%08X]: certificate '%s'\n", walk.ws->ServerId,
                          ValueOf(item, "Certificate=").c_str());
}

void HostName(FormWalk& walk, const std::string& item) {
    walk.hostName = ValueOf(item, "HostName=").substr(0, NameMost);
    if (DebugCategoryEnabled(DebugDiscovery))
        TzkWexoDebugPrint("SetObjectWorkingSet[%08X]: hostname '%s'\n", walk.ws->ServerId, walk.hostName.c_str());
}

// The items by the start of their text (case ignored), first match first.
// `Changes`: the item changes a setting or registers a management server,
// as every item that no row takes does; the others only lead the browser
// (to the login page, and where to go after it) or are traced.
const struct FormRow {
    const char* Name;
    bool Changes;
    void (*Handle)(FormWalk& walk, const std::string& item);
} formRows[] = {
    {"LoginRequired=yes", true, [](FormWalk& walk, const std::string&) { LoginRequired(walk, true); }},
    {"LoginRequired=no", true, [](FormWalk& walk, const std::string&) { LoginRequired(walk, false); }},
    {"Login=yes", false, Login},
    {"RedirectUrl=", false,
     [](FormWalk& walk, const std::string& item) { RedirectUrl(walk, ValueOf(item, "RedirectUrl=")); }},
    {"RedirectQueryString=", false,
     [](FormWalk& walk, const std::string& item) { RedirectQueryString(walk, ValueOf(item, "RedirectQueryString=")); }},
    // Only while the device id may still be set; else the item goes on.
    {"DeviceId=", true, nullptr},
    {"IPAddress=", true, IpAddress},
    {"Port=", true, Port},
    {"Certificate=", false, Certificate},
    {"HostName=", true, HostName},
};

const FormRow* RowOf(const std::string& item) {
    for (const FormRow& row : formRows)
        if (Begins(item, row.Name))
            return &row;
    return nullptr;
}

// One item; the caller holds section 2.
void HandleItem(FormWalk& walk, const std::string& item) {
    const FormRow* row = RowOf(item);
    if (row && row->Handle) {
        row->Handle(walk, item);
    } else if (row && DeviceId(walk, ValueOf(item, row->Name))) {
    } else if (IsAdministrator(walk.request)) {
        AdministratorItem(walk, item);
    }
}

// Calls `each` with every item of the form: the text between '&', CR and
// LF, empty ones left out.
template <typename Each>
void ForEachItem(const std::string& form, Each each) {
    for (size_t at = 0; at <= form.size();) {
        size_t end = form.find_first_of("&\r\n", at);
        std::string item = form.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!item.empty())
            each(item);
        if (end == std::string::npos)
            break;
        at = end + 1;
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
    // Settings change only through a request that this server's pages or
    // a program made, or through a management server's signed link.
    walk.otherSite = !request->SignedLink && RequestFromOtherSite(request);
    if (walk.otherSite && FormChangesSettings(formData)) {
        if (DebugCategoryEnabled(DebugSecurity))
            TzkWexoDebugPrint("SetObjectWorkingSet[%08X]: settings from another site refused\n", request->ws->ServerId);
        return 1;
    }
    ForEachItem(formData, [&walk](const std::string& item) {
        OSCriticalSection(SectionWorkingSet, tag, __LINE__);
        HandleItem(walk, item);
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    });
    if (walk.otherSite)
        DropCarriedSettings(walk);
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

bool FormChangesSettings(const char* formData) {
    bool changes = false;
    if (formData)
        ForEachItem(formData, [&changes](const std::string& item) {
            const FormRow* row = RowOf(item);
            changes = changes || !row || row->Changes;
        });
    return changes;
}
