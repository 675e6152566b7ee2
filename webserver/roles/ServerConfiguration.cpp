#include "webserver/roles/ServerConfiguration.h"

#include "webserver/roles/ClientRequestSeam.h"
#include "webserver/client/ClientTimeouts.h"
#include "webserver/core/DebugLog.h"
#include "webserver/http/Listeners.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSSockets.h"
#include "webserver/core/PoolText.h"
#include "webserver/core/StartProblems.h"
#include "webserver/roles/Scheduler.h"
#include "webserver/tls/TlsContexts.h"
#include "webserver/core/UniqueNames.h"
#include "webserver/core/UserOptions.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

const char* const tag = "configure";
// How long a start waits for what holds the WBEM port to answer as a
// server of this installation, which answers at once: a program that
// takes the connection and never answers is told within seconds.
constexpr int WbemHolderAnswerMilliseconds = 5000;

// Configuration records copied aside during one configuration.
struct PushedRecords {
    std::vector<WEXORecord> records;
    size_t next = 0;

    void Push(const WorkingSet* ws, const WEXORecord& record) {
        records.push_back(record);
        if (DebugCategoryEnabled(DebugConfiguration))
            TzkWexoDebugPrint("%s: pushed %s\n", ws->Name, record.WEXOName);
    }
    const WEXORecord* Pop(const WorkingSet* ws) {
        if (next >= records.size())
            return nullptr;
        const WEXORecord* record = &records[next++];
        if (DebugCategoryEnabled(DebugConfiguration))
            TzkWexoDebugPrint("%s: pop %s\n", ws->Name, record->WEXOName);
        return record;
    }
};

// Every byte but letters, digits and "-._~" written as %XX: the name stays
// one query value, and blanks or controls in it cannot end the request
// line early (the other instance would then compare a cut name and never
// find this one its own).
std::string EncodeQueryValue(const char* text) {
    std::string encoded;
    for (const char* c = text; *c; ++c) {
        unsigned char byte = static_cast<unsigned char>(*c);
        if (std::isalnum(byte) || std::strchr("-._~", byte)) {
            encoded += *c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            encoded += escape;
        }
    }
    return encoded;
}

std::string ForwardingPath(const WorkingSet* ws, unsigned port) {
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(&ws->HostNetIp);
    char text[64];
    std::snprintf(text, sizeof text, "/Proxy/%d_%d_%d_%d/%d", ip[0], ip[1], ip[2], ip[3], static_cast<int>(port));
    return text;
}

// Reads the configuration file and pushes its records; takes this
// instance's EX id and recorded port. Then writes the file back.
void LoadConfiguration(WorkingSet* ws, PushedRecords& pushed) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    TzkWexoReadConfiguration(ws);
    const ConfigurationBuffer* buffer = ws->Configuration ? ws->Configuration->Buffer : nullptr;
    if (buffer && SameTextIgnoringCase(buffer->Header.SystemName, ws->SystemName)) {
        for (const ConfigurationRecordNode* node = buffer->Records; node; node = node->Next) {
            const WEXORecord& record = node->Record;
            pushed.Push(ws, record);
            if (SameTextIgnoringCase(record.WEXOName, ws->StartupInfo->WEXOName)) {
                ws->ConfigurationId = record.ConfigurationId;
                if (record.Port)
                    ws->Port = record.Port & PortNumberMask;
            }
        }
    }
    TzkWexoWriteConfiguration(ws);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

// Asks a master on 2301 to reconnect; true when it asked this instance to
// bind with retries (the master answered, or the request went out).
bool ReconnectWithMaster(WorkingSet* ws) {
    char path[96];
    std::snprintf(path, sizeof path, "/Proxy/Reconnect?Version=%u.%u.%u.%u", ws->MajorVersion, ws->MinorVersion,
                  ws->Revision, ws->ReleaseFinal);
    int status = 0;
    int flag = 1;
    if (!WexoProxyGet(ws, ws->WBEMPort, path, &status))
        flag = 0;
    else if (status == HttpOk)
        flag = 1;
    return flag == 1;
}

// What holds the WBEM port, asked the version request of the built-in
// extension: this installation's master answers it with 200 within
// WbemHolderAnswerMilliseconds. Only a peer the kernel shows is a process
// of this installation's user is asked at all (the request carries the
// forwarding key); one of this user that does not answer in time, or
// answers that it is busy, is a busy master.
struct WbemHolderFound {
    bool master = false;
    uint32_t kind = WbemHolderOtherProgram;
    uint32_t user = 0;
};

WbemHolderFound AskWbemPortHolder(WorkingSet* ws) {
    ClientTimeoutsCap quick({WbemHolderAnswerMilliseconds, WbemHolderAnswerMilliseconds});
    ProxyAnswer answer = WexoProxyAsk(ws, ws->WBEMPort, "/Proxy/Version");
    WbemHolderFound found;
    found.master = answer.started && !answer.notOwnUser && answer.status == HttpOk;
    if (answer.notOwnUser && answer.ownerShown) {
        found.kind = WbemHolderOtherUser;
        found.user = answer.owner;
    } else if (answer.started && !answer.notOwnUser && (answer.status == 0 || answer.status == 503)) {
        found.kind = WbemHolderBusyServer;
    }
    return found;
}

bool WbemPortAnswersAsServer(WorkingSet* ws) { return AskWbemPortHolder(ws).master; }

// At a start: what holds the WBEM port is another program when it does
// not answer as a server of this installation. Nothing forwards to this
// instance then, so that nothing is asked of that port at this start.
void FindWbemPortHolder(WorkingSet* ws) {
    WbemHolderFound found;
    bool foreign = false;
    if (!AgentOnly(ws) && TzkWexoIsPortBound(ws->WBEMPort, ws)) {
        found = AskWbemPortHolder(ws);
        foreign = !found.master;
    }
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    ws->WbemPortForeign = foreign ? 1 : 0;
    ws->WbemPortHolderKind = found.kind;
    ws->WbemPortHolderUser = found.user;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

bool WbemPortForeign(WorkingSet* ws) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool foreign = ws->WbemPortForeign != 0;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return foreign;
}

// A master that the start told to wait for the WBEM port says once that
// it serves there now (configurations run one at a time).
void TellWbemPortFreeAgain(WorkingSet* ws) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool told = ws->WbemPortHeldTold != 0;
    bool https = ws->SSLListenerThread != nullptr;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (told && https)
        TellStartProblem("Port %u is free again: the pages are served there, and HTTPS on port %u.", ws->WBEMPort,
                         SSLPortNumber);
    else if (told)
        TellStartProblem("Port %u is free again: the pages are served there.", ws->WBEMPort);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    ws->WbemPortHeldTold = 0;
    ws->WbemPortForeign = 0;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

void ReloadRecords(WorkingSet* ws, PushedRecords& pushed) {
    bool agent = !IsMaster(ws);
    while (const WEXORecord* record = pushed.Pop(ws)) {
        if (agent && record->ConfigurationId != ws->ConfigurationId)
            continue;
        if (record->Port) {
            char id[8];
            if (DebugCategoryEnabled(DebugConfiguration))
                TzkWexoDebugPrint("%s[%dw]: load EX%s '%s' %08X\n", ws->Name, CurrentPort(ws),
                                  EncodeBase32(record->ConfigurationId, id, 6), record->WEXOName, record->Port);
            bool oldWriter = record->RecordMagic != ConfigurationMagic ||
                             (record->MajorVersion == 1 && (record->MinorVersion == 21 || record->MinorVersion == 31));
            if (oldWriter || VerifyWithProxy(ws, record->Port, record->WEXOName) == 5)
                TzkWexoReloadIsapiExtension(ws, record->ConfigurationId,
                                            static_cast<int>(record->Port & PortNumberMask));
        }
        if (agent)
            UpdateIsapiPort(ws, record->Port);
    }
}

}  // namespace

bool LookAgainAtWbemPortHolder(WorkingSet* ws) {
    if (!ws || AgentOnly(ws) || !WbemPortForeign(ws) || !TzkWexoIsPortBound(ws->WBEMPort, ws) ||
        !WbemPortAnswersAsServer(ws))
        return false;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    // A configuration in the meantime asked the holder itself.
    bool found = ws->WbemPortForeign != 0;
    bool told = found && ws->WbemPortHeldTold != 0;
    ws->WbemPortForeign = 0;
    if (found)
        ws->WbemPortHeldTold = 0;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (!found)
        return false;
    if (told)
        TellStartProblem("Port %u answers as this installation's server: this instance registers with it.",
                         ws->WBEMPort);
    // As at a start: a master of an older version gives the port up, and
    // the scheduler takes it once it is free.
    ReconnectWithMaster(ws);
    return true;
}

bool AgentOnly(const WorkingSet* ws) { return ws->StartupInfo && (ws->StartupInfo->Flags & StartupAgentOnly); }

int VerifyWithProxy(WorkingSet* ws, unsigned port, const char* name) {
    if (!ws)
        return 0;
    if (port == 0)
        port = CurrentPort(ws);
    if (port == 0 || !TzkWexoIsPortBound(port, ws))
        return 0;
    std::string path = "/Proxy/Verify?Name=" + EncodeQueryValue(name ? name : ws->StartupInfo->WEXOName);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    ws->Verified = 0;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    int status = 0;
    if (WexoProxyGet(ws, port, path.c_str(), &status) && status == HttpOk) {
        OSCriticalSection(SectionWorkingSet, tag, __LINE__);
        ws->Verified = 5;
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    }
    return static_cast<int>(ws->Verified);
}

void UpdateIsapiPort(WorkingSet* ws, unsigned oldPort) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    std::string oldPath = ForwardingPath(ws, oldPort);
    std::string newPath = ForwardingPath(ws, CurrentPort(ws));
    for (WEXOIsapiReference* r = ws->Extensions; r; r = r->Next) {
        if (oldPort != 0 && strcasecmp(r->Redirect, oldPath.c_str()) != 0)
            continue;
        if (DebugCategoryEnabled(DebugIsapi | DebugBasic))
            TzkWexoDebugPrint("%s[%dw]: '%s' -> '%s'\n", ws->Name, CurrentPort(ws), r->Redirect, newPath.c_str());
        CopyCut(r->Redirect, newPath.c_str(), sizeof r->Redirect);
        std::snprintf(r->HostInetPort, sizeof r->HostInetPort, "%u", CurrentPort(ws));
    }
    TzkWexoSaveIsapiExtension(ws);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

void TzkWexoConfigureHTTPServer(WorkingSet* ws, int mode, int* statusWord) {
    if (!ws)
        return;
    int status = statusWord ? *statusWord : 0;
    OSCriticalSection(SectionReconfiguration, tag, __LINE__);
    PushedRecords pushed;
    bool rebindOnly = status != 0 || (mode & ConfigureRebindOnly);
    if (rebindOnly) {
        if (status == 0) {
            OSCriticalSection(SectionWorkingSet, tag, __LINE__);
            if (CurrentPort(ws))
                ws->Port |= PortHold;
            OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
            status = ConnectPort(ws);
        }
    } else {
        {
            OptionsReload reload(ws);
            ResetUserOptions(ws);
            ReadServerIniFiles(ws);
        }
        TzkWexoSaveTzkwexdIniFile(ws);
        OSCriticalSection(SectionUserTokens, tag, __LINE__);
        OSEndCriticalSection(SectionUserTokens, tag, __LINE__);
        TzkWexoReadACL(ws);

        LoadConfiguration(ws, pushed);

        if (mode & ConfigureVerifyPort) {
            FindWbemPortHolder(ws);
            // An agent-only instance is one process's own client: the same
            // name answering on its recorded port is another process's
            // client, no reason to refuse this start (the bind below takes
            // the next free port). No instance answers on a port that
            // another program holds.
            bool foreignPort = WbemPortForeign(ws) && CurrentPort(ws) == ws->WBEMPort;
            status = AgentOnly(ws) || foreignPort ? 0 : VerifyWithProxy(ws, 0, nullptr);
            if (status == 0 && CurrentPort(ws) != ws->WBEMPort && !TzkWexoIsPortBound(ws->WBEMPort, ws)) {
                OSCriticalSection(SectionWorkingSet, tag, __LINE__);
                ws->Port = 0;
                OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
                if (DebugCategoryEnabled(DebugPort))
                    TzkWexoDebugPrint("ConfigureHTTPServer:Port=0;start from scratch\n");
            }
        }
        if ((mode & ConfigureBind) && status == 0) {
            if (!AgentOnly(ws) && !WbemPortForeign(ws) && TzkWexoIsPortBound(ws->WBEMPort, ws) &&
                ReconnectWithMaster(ws)) {
                OSCriticalSection(SectionWorkingSet, tag, __LINE__);
                ws->Port |= PortBindWithRetries;
                OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
            }
            OSCriticalSection(SectionWorkingSet, tag, __LINE__);
            if (CurrentPort(ws))
                ws->Port |= PortHold;
            OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
            status = ConnectPort(ws);
            if (ws->PreviousPort) {
                UpdateIsapiPort(ws, ws->PreviousPort & PortNumberMask);
                if (DebugCategoryEnabled(DebugConfiguration))
                    TzkWexoDebugPrint("%s[%dw]: UpdateConfiguration to have correct port #'s()\n", ws->Name,
                                      CurrentPort(ws));
                StampConfiguration(ws, 0);
            }
        }
        if (status == 0 && CurrentPort(ws) == 0)
            TzkWexoDebugPrint("%s[%dw]: port not defined\n", ws->Name, CurrentPort(ws));
        if (!(mode & ConfigureKeepRegistry) && !(ws->Flags & WsRebindSamePort) && status == 0)
            ReloadRecords(ws, pushed);
    }

    if (status == 0 && ws->Extensions)
        SetupAgentConfiguration(ws);
    if (status == 0) {
        StartSchedulerThread(ws);
        if (IsMaster(ws)) {
            StartSSLServerListener(ws);
            TellWbemPortFreeAgain(ws);
        } else {
            // A running TLS thread closes its own socket when it stops.
            OSCriticalSection(SectionWorkingSet, tag, __LINE__);
            int listener = ws->SSLListenerThread ? -1 : ws->SSLSocket;
            if (!ws->SSLListenerThread)
                ws->SSLSocket = -1;
            bool threadRuns = ws->SSLListenerThread != nullptr;
            OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
            if (threadRuns)
                StopSSLListener();
            OSCloseSocket(listener);
        }
        OSCriticalSection(SectionWorkingSet, tag, __LINE__);
        if ((ws->Flags & WsReconfiguring) && !(ws->Flags & WsRebindSamePort))
            ws->RegistrationDone = 0;
        ws->Flags &= ~(WsReconfiguring | WsRebindSamePort | WsSearchAgainFlag);
        if (DebugCategoryEnabled(DebugConfiguration | DebugStartup))
            TzkWexoDebugPrint("%s[%d]: done %s", ws->Name, CurrentPort(ws), CurrentTimeText());
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    }
    OSEndCriticalSection(SectionReconfiguration, tag, __LINE__);
    if (statusWord)
        *statusWord = status;
}

void ReconfigureHttpServer(WorkingSet* ws) {
    if (!ws)
        return;
    OSCriticalSection(SectionReconfiguration, tag, __LINE__);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    ws->PreviousPort = CurrentPort(ws);
    bool chosen = SelectNextPort(ws) != 0;
    if (chosen)
        ws->Port |= PortHold;
    StampConfiguration(ws, 0);
    if (chosen || (ws->Flags & WsRebindSamePort)) {
        TzkWexoDebugPrint("%s: reconnect %d\n", ws->Name, CurrentPort(ws));
        ws->Flags |= WsReconfiguring;
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
        ShutdownCommunications(ws);
    } else {
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    }
    OSEndCriticalSection(SectionReconfiguration, tag, __LINE__);
}
