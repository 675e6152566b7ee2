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
#include "webserver/http/RequestSource.h"
#include "webserver/http/RequestText.h"
#include "webserver/roles/Scheduler.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "webserver/core/UserOptions.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <optional>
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
    bool otherSite = false;  // the request may not act (RequestMayAct): a plain view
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

// The login requirement: changed only by an administrator (as the option
// AnonymousAccess, which the ini files keep); everybody else is sent to
// log in. The administrator who changes it keeps the session
// and the page, whichever way it goes: a logged-in administrator, or the
// local one, needs no login for it.
void LoginRequired(FormWalk& walk, bool required) {
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool administrator = IsAdministrator(walk.request);
    if (!administrator)
        SetLoginInProgress(walk.request);
    // The switch is the option AnonymousAccess: stored with the other
    // options, and in force only once the ini files hold it.
    if (administrator) {
        TzkWexoConfigureUserOptions(walk.ws, "AnonymousAccess", required ? "false" : "true");
        walk.optionsChanged = true;
    }
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    SetLoginPage(walk);
    if (!administrator)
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

// What the login page hands on, for the browser to take along once the
// user has logged in, is the return address's path and never a query,
// whatever request opened the page: the browser follows the login's
// redirect as the server's own navigation, so a query handed on would act
// as if the server's own page had sent it. Whether a query acts depends on
// the page it is for (a setting, a rediscovery, a purge ...), which the
// login page cannot judge, while a path alone only shows its page; making
// the first request after the login a plain view instead would need a mark
// in the address that every page honours. So the query of the return
// address is cut off, and the query to take along is left empty, also
// where the page would take the request's own query along.
void DropCarriedQuery(FormWalk& walk) {
    HTTPRequest* request = walk.request;
    bool dropped = false;
    if (request->RedirectUrl) {
        std::string url = FullyDecoded(request->RedirectUrl);
        size_t query = url.find('?');
        if (query != std::string::npos) {
            SetRequestText(request, &request->RedirectUrl, url.substr(0, query).c_str(), tag, __LINE__);
            FilterCharacters(request->RedirectUrl, FilterUriClass);
            dropped = true;
        }
    }
    dropped = dropped || (request->RedirectQueryString && *request->RedirectQueryString);
    SetRequestText(request, &request->RedirectQueryString, "", tag, __LINE__);
    if (dropped && DebugCategoryEnabled(DebugSecurity))
        TzkWexoDebugPrint("SetObjectWorkingSet[%08X]: query left out of the login's return address\n",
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
    walk.optionsChanged = walk.optionsChanged ||
                          CheckUserOption(name.c_str(), value.c_str(), ws) == OptionCheck::Accepted;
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

// An item whose name a row takes but whose value is none the row accepts
// ("LoginRequired=no?RedirectUrl=..."): refused whole, nothing stored.
void RefusedValue(FormWalk& walk, const std::string& item) {
    if (DebugCategoryEnabled(DebugSecurity))
        TzkWexoDebugPrint("SetObjectWorkingSet[%08X]: item refused '%.40s'\n", walk.ws->ServerId, item.c_str());
}

// The items by their name (the start of their text up to and with '=',
// case ignored), first match first; a row with a value takes only that
// whole value (case ignored). `Changes`: the item changes a setting or
// registers a management server, as every item that no row takes does; the
// others only lead the browser (to the login page, and where to go after
// it) or are traced.
struct FormRow {
    const char* Name;
    const char* Value;  // the one value taken, or none for any
    bool Changes;
    void (*Handle)(FormWalk& walk, const std::string& item);
};
const FormRow formRows[] = {
    {"LoginRequired=", "yes", true, [](FormWalk& walk, const std::string&) { LoginRequired(walk, true); }},
    {"LoginRequired=", "no", true, [](FormWalk& walk, const std::string&) { LoginRequired(walk, false); }},
    {"Login=", "yes", false, Login},
    {"RedirectUrl=", nullptr, false,
     [](FormWalk& walk, const std::string& item) { RedirectUrl(walk, ValueOf(item, "RedirectUrl=")); }},
    {"RedirectQueryString=", nullptr, false,
     [](FormWalk& walk, const std::string& item) { RedirectQueryString(walk, ValueOf(item, "RedirectQueryString=")); }},
    // Only while the device id may still be set; else the item goes on.
    {"DeviceId=", nullptr, true, nullptr},
    {"IPAddress=", nullptr, true, IpAddress},
    {"Port=", nullptr, true, Port},
    {"Certificate=", nullptr, false, Certificate},
    {"HostName=", nullptr, true, HostName},
};
const FormRow refusedRow = {"", nullptr, true, RefusedValue};

const FormRow* RowOf(const std::string& item) {
    const FormRow* named = nullptr;
    for (const FormRow& row : formRows) {
        if (!Begins(item, row.Name))
            continue;
        if (!row.Value || strcasecmp(ValueOf(item, row.Name).c_str(), row.Value) == 0)
            return &row;
        named = &refusedRow;
    }
    return named;
}

// Whether the item's text as received decodes to more than its decoded
// text shows: a control byte (a NUL would cut the value short) or a '&'
// that would split it into a second item.
bool DecodesToHiddenText(const std::string& received) {
    for (size_t at = received.find('%'); at != std::string::npos; at = received.find('%', at + 1)) {
        if (at + 2 >= received.size() || !std::isxdigit(static_cast<unsigned char>(received[at + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(received[at + 2])))
            continue;
        unsigned byte = static_cast<unsigned>(std::stoul(received.substr(at + 1, 2), nullptr, 16));
        if (byte < 0x20 || byte == 0x7F || byte == '&')
            return true;
    }
    return false;
}

// The first item of an administrator's form that refuses it whole: a
// value that no row takes, an option that its type refuses (an option of
// no table is ignored, not refused), or an option whose text as received
// (`received`, when known) hides a control byte or a second item. Empty
// when there is none.
std::string FirstRefusedItem(const char* formData, const char* received, const WorkingSet* ws) {
    std::string refused;
    ForEachItem(formData, [&refused, ws](const std::string& item) {
        if (!refused.empty() || Begins(item, "Server:"))
            return;
        const FormRow* row = RowOf(item);
        if (row == &refusedRow) {
            refused = item;
        } else if (!row) {
            size_t equals = item.find('=');
            std::string name = item.substr(0, equals);
            std::string value = equals == std::string::npos ? std::string() : item.substr(equals + 1);
            if (CheckUserOption(name.c_str(), value.c_str(), ws) == OptionCheck::Refused)
                refused = item;
        }
    });
    if (refused.empty() && received)
        ForEachItem(received, [&refused](const std::string& item) {
            if (refused.empty() && !Begins(item, "Server:") && !RowOf(item) && DecodesToHiddenText(item))
                refused = item;
        });
    return refused;
}

// One item; the caller holds section 2.
void HandleItem(FormWalk& walk, const std::string& item) {
    const FormRow* row = RowOf(item);
    // From another site only what leads the browser is taken; the page
    // says that the rest was left out.
    if (walk.otherSite && (!row || row->Changes)) {
        MarkQueryLeftOut(walk.ecb);
        return;
    }
    if (row && row->Handle) {
        row->Handle(walk, item);
    } else if (row && DeviceId(walk, ValueOf(item, row->Name))) {
    } else if (IsAdministrator(walk.request)) {
        AdministratorItem(walk, item);
    }
}

// The options as they were before the form, when the ini files could not
// take the new ones: the defaults, then every item of the option string
// that was in force, applied again.
void RestoreOptions(WorkingSet* ws, const std::string& before) {
    OptionsReload reload(ws);
    ResetUserOptions(ws);
    for (size_t at = 0; at < before.size();) {
        size_t end = before.find(';', at);
        if (end == std::string::npos)
            end = before.size();
        std::string item = before.substr(at, end - at);
        at = end + 1;
        size_t equals = item.find('=');
        if (!item.empty())
            TzkWexoConfigureUserOptions(ws, item.substr(0, equals).c_str(),
                                        equals == std::string::npos ? "" : item.c_str() + equals + 1);
    }
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    TzkWexoReplaceString(&ws->OptionString, before.c_str(), &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

// The options' change, from the copy of those in force to their store (or
// their return), is one step for a reconfiguration, which sets the
// defaults and reads the files again: neither sees the other half-way.
struct OptionsChangeHeld {
    OptionsChangeHeld() { OSCriticalSection(SectionReconfiguration, tag, __LINE__); }
    ~OptionsChangeHeld() { OSEndCriticalSection(SectionReconfiguration, tag, __LINE__); }
    OptionsChangeHeld(const OptionsChangeHeld&) = delete;
    OptionsChangeHeld& operator=(const OptionsChangeHeld&) = delete;
};

void Notify(WorkingSet* ws, uint32_t adapter) {
    TzkWexoBroadcastAndNotifyServer(ws, nullptr, nullptr, nullptr, nullptr, AnnounceFull, adapter, 1);
}

}  // namespace

int SetObjectWorkingSet(EXTENSION_CONTROL_BLOCK* ecb, const char* formData, char* page, size_t pageSize,
                        std::string* refused, std::string* unstored) {
    if (page && pageSize)
        page[0] = '\0';
    HTTPRequest* request = ecb ? static_cast<HTTPRequest*>(ecb->ConnID) : nullptr;
    if (!formData || !request || !request->ws)
        return 1;
    // The request's own form is applied once, its settings stored once: the
    // settings page applies it, and the settings tag of the page it serves
    // then finds it done.
    if (formData == request->FormDataText) {
        if (request->FormApplied)
            return 1;
        request->FormApplied = 1;
    }
    FormWalk walk;
    walk.ecb = ecb;
    walk.request = request;
    walk.ws = request->ws;
    walk.page = page;
    walk.pageSize = pageSize;
    // Settings change only through a request that may act (this server's
    // pages, a program, a signed link, the local key): any other is a plain
    // view of the page, whose items only lead the browser.
    walk.otherSite = !RequestMayAct(ecb);
    if (walk.otherSite && FormChangesSettings(formData) && DebugCategoryEnabled(DebugSecurity))
        TzkWexoDebugPrint("SetObjectWorkingSet[%08X]: settings from another site refused\n", request->ws->ServerId);
    // Every option is checked before any item is applied: one refused
    // value leaves everything as it was.
    if (!walk.otherSite && IsAdministrator(request)) {
        // The form's text as received, when formData is its decoding.
        const char* received = request->FormDataText == formData ? request->RawFormData : nullptr;
        std::string item = FirstRefusedItem(formData, received, request->ws);
        if (!item.empty()) {
            if (DebugCategoryEnabled(DebugSecurity | DebugConfiguration))
                TzkWexoDebugPrint("SetObjectWorkingSet[%08X]: form refused for '%.80s'\n", request->ws->ServerId,
                                  item.c_str());
            if (refused)
                *refused = item;
            return walk.result;
        }
    }
    std::optional<OptionsChangeHeld> optionsChange;
    optionsChange.emplace();
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    std::string optionsBefore = walk.ws->OptionString ? walk.ws->OptionString : "";
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    ForEachItem(formData, [&walk](const std::string& item) {
        OSCriticalSection(SectionWorkingSet, tag, __LINE__);
        HandleItem(walk, item);
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    });
    DropCarriedQuery(walk);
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
        // Options that cannot be stored are not kept in force either: the
        // next start would lose them without a word.
        std::string file;
        if (!TzkWexoSaveTzkwexdIniFile(ws, &file)) {
            int cause = errno;
            RestoreOptions(ws, optionsBefore);
            if (unstored)
                *unstored = file + ": " + std::strerror(cause ? cause : EIO);
        }
        optionsChange.reset();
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
