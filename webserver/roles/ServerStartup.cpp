// Making a server instance from its start record.
#include "webserver/os/BuildDirectory.h"
#include "webserver/roles/CachePurges.h"
#include "webserver/roles/ClientRequestSeam.h"
#include "webserver/core/DebugFile.h"
#include "webserver/core/ConfigurationFile.h"
#include "webserver/core/DebugLog.h"
#include "webserver/core/ForwardingSecret.h"
#include "webserver/core/SessionKey.h"
#include "webserver/core/EventLog.h"
#include "webserver/core/ExtensionRegistry.h"
#include "webserver/http/HomePageFiles.h"
#include "webserver/roles/LayerCalls.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/OSEvents.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSPlatformHooks.h"
#include "webserver/core/OSServerHooks.h"
#include "webserver/os/OSSockets.h"
#include "webserver/os/OSText.h"
#include "webserver/os/OSThreads.h"
#include "webserver/os/OSTls.h"
#include "webserver/os/OSWaitSet.h"
#include "webserver/http/Listeners.h"
#include "webserver/core/PoolText.h"
#include "webserver/core/PortSelection.h"
#include "webserver/core/ServerApi.h"
#include "webserver/roles/ServerConfiguration.h"
#include "webserver/core/ServerProcessState.h"
#include "webserver/core/SharedFileOpen.h"
#include "webserver/core/StartProblems.h"
#include "webserver/tls/TlsContexts.h"
#include "webserver/core/UniqueNames.h"
#include "webserver/core/WebServicesSeam.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const tag = "startup";
constexpr int StartTries = 5;
constexpr int StartPauseMilliseconds = 1000;
constexpr int StartPauseStep = 50;

std::atomic<bool> startAbandoned{false};

bool StartAbandoned() { return startAbandoned.load(); }

uint32_t RandomNumber() {
    uint32_t value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1)
        value = static_cast<uint32_t>(clock());
    return value;
}

template <typename T>
T* PoolArray(WorkingSet* ws, size_t count) {
    return static_cast<T*>(
        TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, count ? count : 1, sizeof(T), tag, __LINE__));
}

// A pooled copy of the host entity with its name, aliases and IPv4 addresses.
bool CopyHostEntity(WorkingSet* ws, const hostent* source) {
    uint32_t aliases = 0, addresses = 0;
    while (source->h_aliases && source->h_aliases[aliases])
        ++aliases;
    while (source->h_addr_list && source->h_addr_list[addresses])
        ++addresses;
    hostent* copy = PoolArray<hostent>(ws, 1);
    copy->h_name =
        TzkWexoDuplicateString(source->h_name ? source->h_name : "", &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
    copy->h_aliases = PoolArray<char*>(ws, aliases + 1);
    for (uint32_t n = 0; n < aliases; ++n)
        copy->h_aliases[n] =
            TzkWexoDuplicateString(source->h_aliases[n], &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
    copy->h_addrtype = AF_INET;
    copy->h_length = sizeof(in_addr);
    copy->h_addr_list = PoolArray<char*>(ws, addresses + 1);
    for (uint32_t n = 0; n < addresses; ++n) {
        copy->h_addr_list[n] = reinterpret_cast<char*>(PoolArray<in_addr>(ws, 1));
        std::memcpy(copy->h_addr_list[n], source->h_addr_list[n], sizeof(in_addr));
    }
    ws->HostEntity = copy;
    ws->HostAliasCount = aliases;
    ws->HostAddressCount = addresses;
    ws->HostEntitySize = static_cast<uint32_t>(sizeof(hostent) + (aliases + addresses + 2) * sizeof(char*) +
                                               addresses * sizeof(in_addr));
    return true;
}

void FillDefaults(WorkingSet* ws, const WEXOStartupInfo* info) {
    ws->Size = sizeof(WorkingSet);
    CopyCut(ws->Name, "TreskoHTTPServer", sizeof ws->Name);
    ws->MajorVersion = 5;
    ws->MinorVersion = 94;
    ws->Revision = 0;
    ws->ReleaseFinal = 1;
    ws->StartTime = static_cast<uint32_t>(time(nullptr));
    ws->ServerId = ws->StartTime + RandomNumber();
    CopyCut(ws->Realm, "TreskoWEXDRealm", sizeof ws->Realm);
    ws->WBEMPort = 2301;
    ws->AgentRangeLow = 49400;
    ws->AgentRangeHigh = 49500;
    ws->SpareRangeLow = 49501;
    ws->SpareRangeHigh = 49600;
    ws->SSLPort = 2381;
    ws->SSLSocket = -1;
    ws->ListenSocket = -1;
    ws->UdpMonitorSocket = -1;
    ws->RegistrationDone = 1;
    ws->IsapiStackSize = 65536;
    ws->OrphanCountdown = -1;
    bool fromRecord = (info->Flags & StartupUseHostAndAddress) != 0;
    if (fromRecord && info->HostName[0]) {
        CopyCut(ws->SystemName, info->HostName, sizeof ws->SystemName);
        CopyCut(ws->HostName, info->HostName, sizeof ws->HostName);
    } else {
        OSGetNodeName(ws->SystemName, sizeof ws->SystemName);
        if (OSGetHostName(ws->HostName, sizeof ws->HostName) != 0)
            ws->HostName[0] = '\0';
        ws->HostName[sizeof ws->HostName - 1] = '\0';
    }
    CopyCut(ws->DeviceId, ws->SystemName, sizeof ws->DeviceId);
    ws->HostNetIp = fromRecord ? OSInetAddr(info->IpAddress) : OSHostToNetworkLong(INADDR_LOOPBACK);
}

const char* const baseSubdirectories[] = {"/", "/ini/", "/cache/", "/certs/", "/homepage/", "/log/"};

// Why the base directory or one of its subdirectories is no directory the
// server can use (an error number), or 0. The first unusable one goes to
// `where`.
int UnusableBaseDirectory(const std::string& base, std::string* where) {
    for (const char* sub : baseSubdirectories) {
        *where = base + sub;
        struct stat information;
        if (stat(where->c_str(), &information) != 0)
            return errno;
        if (!S_ISDIR(information.st_mode))
            return ENOTDIR;
        if (access(where->c_str(), R_OK | X_OK) != 0)
            return errno;
    }
    return 0;
}

// The base directory and its subdirectories; the caller's record is copied
// into the pool first. A base the server cannot use (a plain file, a
// directory it cannot enter) ends the start; one it cannot write to is
// told with what it keeps from being kept: the sessions and the secrets
// already there are held in memory, so that the pages and logins still
// work.
int PrepareDirectories(WorkingSet* ws) {
    WEXOStartupInfo* info = ws->StartupInfo;
    if (!info->WBEMDirectory[0])
        OSGetBaseDirectory(info->WBEMDirectory, sizeof info->WBEMDirectory);
    StripTrailingSlashes(info->WBEMDirectory);
    StripTrailingSlashes(info->ExtensionBase);
    OSFixPath(info->WBEMDirectory);
    OSFixPath(info->ExtensionBase);
    std::string base = info->WBEMDirectory;
    for (const char* sub : baseSubdirectories)
        BuildDirectory((base + sub).c_str());
    std::string where;
    if (int error = UnusableBaseDirectory(base, &where)) {
        TellStartProblem("The web base directory %s cannot be used (%s: %s): the server does not start.", base.c_str(),
                         where.c_str(), std::strerror(error));
        return WexoBaseDirectoryUnusable;
    }
    if (access(base.c_str(), W_OK) != 0) {
        int error = errno;
        TellStartProblem(
            "The web base directory %s cannot be written (%s): the pages are served and logins work, but no "
            "change of the settings, accounts or passwords is kept.",
            base.c_str(), std::strerror(error));
    }
    ws->ClientCache =
        TzkWexoDuplicateString((base + "/cache").c_str(), &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
    // Bodies and answers that processes ended by a crash left behind.
    RemoveOrphanedCacheFiles(ws->ClientCache);
    ws->RequestLog = TzkWexoDuplicateString((base + "/log").c_str(), &ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
    TzkWexoSetEventLogPath((base + "/log/TZKWEXD.LOG").c_str());
    if (DebugCategoryEnabled(DebugStartup | DebugBasic)) {
        TzkWexoDebugPrint(
            "%s: %s %d.%d.%d (%s)\nWEXOName: %s\nWBEMDirectory: %s\nExtensionBase: %s\nClientCache:   "
            "%s\nHomePage:      %s\n",
            "WEXOStartupHTTPServer", ws->Name, ws->MajorVersion, ws->MinorVersion, ws->Revision,
            ws->ReleaseFinal ? "final" : "pre-release", info->WEXOName, info->WBEMDirectory, info->ExtensionBase,
            ws->ClientCache, (base + "/homepage").c_str());
        TzkWexoDebugPrint("RequestLog:    %s\n", ws->RequestLog);
    }
    return WexoStarted;
}

// Reads the configuration file; a header of this system gives the ids.
// Draws a new EX id when the file holds none for this instance.
void TakeConfiguration(WorkingSet* ws) {
    TzkWexoReadConfiguration(ws);
    const ConfigurationBuffer* buffer = ws->Configuration ? ws->Configuration->Buffer : nullptr;
    if (buffer && SameTextIgnoringCase(buffer->Header.SystemName, ws->SystemName)) {
        ws->ServerId = buffer->Header.WexdId;
        ws->LastUser = buffer->Header.LastUser;
        CopyCut(ws->DeviceId, buffer->Header.DeviceId, sizeof ws->DeviceId);
        if (DebugCategoryEnabled(DebugStartup))
            TzkWexoDebugPrint("%s: %s WEXD %08X users %08X\n", ws->Name, ws->DeviceId, ws->ServerId, ws->LastUser);
        for (const ConfigurationRecordNode* node = buffer->Records; node; node = node->Next)
            if (SameTextIgnoringCase(node->Record.WEXOName, ws->StartupInfo->WEXOName))
                ws->ConfigurationId = node->Record.ConfigurationId;
    }
    while (ws->ConfigurationId == 0) {
        uint32_t id = static_cast<uint32_t>(time(nullptr)) - RandomNumber();
        if (id == 0)
            continue;
        std::string path = ExtensionFilePath(ws, id);
        int fd = TzkWexoOpenSharedFileWithWait(&path[0], O_CREAT | O_EXCL | O_TRUNC | O_RDWR, OSLockWrite, 0664, 0);
        int error = errno;
        if (fd < 0 && error == EEXIST)
            continue;
        // Any other failure keeps the id: drawing again would not help.
        if (fd >= 0)
            OSClose(fd);
        ws->ConfigurationId = id;
    }
    TzkWexoWriteConfiguration(ws);
}

void MakeAdapterTables(WorkingSet* ws) {
    uint32_t count = ws->HostAddressCount;
    ws->AdapterCount = count;
    ws->UdpSockets = PoolArray<int>(ws, count);
    ws->DiscoveryInterval = PoolArray<uint32_t>(ws, count);
    ws->DiscoveryGroup = PoolArray<uint32_t>(ws, count);
    ws->DiscoveryMaster = PoolArray<uint32_t>(ws, count);
    ws->DiscoveryBitmap = static_cast<uint8_t(*)[32]>(
        TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, count ? count : 1, 32, tag, __LINE__));
    ws->DiscoveryTables = PoolArray<DiscoveryEntry*>(ws, count);
    ws->ManagementServers = PoolArray<ManagementServer*>(ws, count);
    for (uint32_t n = 0; n < count; ++n) {
        ws->UdpSockets[n] = -1;
        ws->DiscoveryInterval[n] = 15;
        ws->DiscoveryTables[n] = PoolArray<DiscoveryEntry>(ws, DiscoveryTableSize);
        for (int slot = 0; slot < DiscoveryTableSize; ++slot)
            ws->DiscoveryTables[n][slot].MissLimit = 5;
    }
}

// Steps up to the host entity and the tables; the new instance goes to *out
// as soon as it exists, so that a failure can shut it down.
int CreateWorkingSet(WEXOStartupInfo* info, WorkingSet** out) {
    int root = 0;
    int group = MemoryGroupNew;
    WorkingSet* ws = static_cast<WorkingSet*>(TzkWexoCallocMemory(&root, &group, 1, sizeof(WorkingSet), tag, __LINE__));
    if (!ws)
        return WexoOutOfMemory;
    *out = ws;
    TheServerProcessState().Add(ws);
    ws->MemoryRoot = root;
    ws->MemoryGroup = group;
    FillDefaults(ws, info);
    TzkWexoNamePool(root, group, ws->Name, tag, __LINE__);
    if (!TLSLibraryInit())
        return WexoTlsLibraryFailed;

    const hostent* entity = ws->HostName[0] ? OSGetHostByName(ws->HostName) : nullptr;
    if (!entity) {
        ws->Flags |= WsLoopbackHostEntity;
        in_addr loopback;
        loopback.s_addr = OSHostToNetworkLong(INADDR_LOOPBACK);
        entity = OSGetHostByAddr(&loopback, sizeof loopback, AF_INET);
    }
    if (!entity)
        return WexoNoHostEntity;
    CopyHostEntity(ws, entity);

    ws->StartupInfo = PoolArray<WEXOStartupInfo>(ws, 1);
    std::memcpy(ws->StartupInfo, info, sizeof *info);
    if (int status = PrepareDirectories(ws))
        return status;
    LoadForwardingSecret(ws);
    LoadSessionKey(ws);
    TakeConfiguration(ws);
    MakeAdapterTables(ws);
    return WexoStarted;
}

int StartAcceptThread(WorkingSet* ws) {
    ws->StartEvent = OSCreateSemaphoreEvent(&ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
    ws->StopEvent = OSCreateSemaphoreEvent(&ws->MemoryRoot, &ws->MemoryGroup, tag, __LINE__);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    ws->AcceptThread = OSThreadStarting;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (!OSStartThreadFor(&ws->AcceptThread, SectionWorkingSet, "WEXOConnection", WEXOConnection,
                          static_cast<int>(ws->IsapiStackSize), ws)) {
        OSCloseSemaphoreEvent(&ws->StartEvent, tag, __LINE__);
        return EAGAIN;
    }
    OSWaitForSemaphoreEvent(ws->StartEvent, tag, __LINE__);
    OSCloseSemaphoreEvent(&ws->StartEvent, tag, __LINE__);
    if (DebugCategoryEnabled(DebugStartup))
        TzkWexoDebugPrint("%s[%dw]: started\n", ws->Name, CurrentPort(ws));
    return 0;
}

char english[] = "ENG";
char shutdownName[] = "Shutdown";
char debugName[] = "Debug";
char purgeName[] = "Purge";
char homePageText[] = "<A HREF=/><!=HomePage=tzkpdmsg>Web-Based Management Home Page<!/HomePage></A>";
char shutdownText[] = "<!=Shutdown=tzkpdmsg>Allow Shutdown of the local HTTP Server<!/Shutdown>";
char debugText[] = "<!=Debug=tzkpdmsg>Allow debug bootstrap of the local HTTP Server<!/Debug>";
char purgeText[] = "<!=Purge=tzkpdmsg>Allow purge of information from the local HTTP Server cache<!/Purge>";

void RegisterBuiltInExtension(WorkingSet* ws) {
    ExamineHomePageFiles(ws);
    AddHomePageFile(ws, "/", "homepage.zip");
    WEXOMessage descriptions[2] = {{sizeof(WEXOMessage), english, homePageText}, {}};
    WEXOMessage shutdown[2] = {{sizeof(WEXOMessage), english, shutdownText}, {}};
    WEXOMessage debug[2] = {{sizeof(WEXOMessage), english, debugText}, {}};
    WEXOMessage purge[2] = {{sizeof(WEXOMessage), english, purgeText}, {}};
    WEXOIsapiProperty properties[4] = {{sizeof(WEXOIsapiProperty), shutdownName, 2, shutdown, 2, 4},
                                       {sizeof(WEXOIsapiProperty), debugName, 2, debug, 2, 4},
                                       {sizeof(WEXOIsapiProperty), purgeName, 2, purge, 2, 4},
                                       {}};
    WEXOIsapiExtension* extension = new WEXOIsapiExtension();
    extension->Size = sizeof(WEXOIsapiExtension);
    CopyCut(extension->Name, "/", sizeof extension->Name);
    CopyCut(extension->UrlBase, ws->StartupInfo->ExtensionBase, sizeof extension->UrlBase);
    extension->GetExtensionVersion = ProxyGetExtensionVersion;
    extension->HttpExtensionProc = TzkWexoGenericProxyServer;
    extension->TerminateExtension = ProxyTerminateExtension;
    extension->DescriptionCount = 2;
    extension->Description = descriptions;
    extension->PropertiesCount = 4;
    extension->Properties = properties;
    WEXORegisterIsapiExtension(ws, extension);
    delete extension;
    // With an extension registered the instance has its agent configuration
    // and trusted certificates.
    SetupAgentConfiguration(ws);
}

// An instance that meant to take the WBEM port and runs on an agent port
// instead: when what holds the WBEM port is no server of this
// installation (the configuration found it at once), nothing forwards to
// this instance, and an agent serves only what its master forwards: no
// page is served until the port is free, and the start says so. The
// scheduler takes the port once it is free, and the configuration then
// says so too. The line names what holds the port: a program of another
// user (sent nothing: only a process of this installation's user gets the
// forwarding key), a server of this installation that does not answer
// (busy), or another program. An agent of a master that answers is what
// the roles are made for, and says nothing.
void TellWbemPortHeld(WorkingSet* ws) {
    const WEXOStartupInfo* info = ws->StartupInfo;
    bool meantForWbemPort = (info->Flags & StartupTryWbemPort) || info->Port == ws->WBEMPort ||
                            (!info->Port && !info->PortRangeLow && !info->PortRangeHigh);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    unsigned port = CurrentPort(ws);
    bool tell = !AgentOnly(ws) && meantForWbemPort && port != 0 && port != ws->WBEMPort && ws->WbemPortForeign;
    if (tell)
        ws->WbemPortHeldTold = 1;
    uint32_t kind = ws->WbemPortHolderKind;
    uint32_t user = ws->WbemPortHolderUser;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (!tell)
        return;
    if (kind == WbemHolderOtherUser)
        TellStartProblem(
            "Port %u is held by a program of user %u: no page is served (neither HTTP nor HTTPS on port %u) until it "
            "is free; the server waits on port %u and takes port %u then.",
            ws->WBEMPort, user, SSLPortNumber, port, ws->WBEMPort);
    else if (kind == WbemHolderBusyServer)
        TellStartProblem(
            "Port %u is held by a server of this installation that does not answer: no page is served (neither HTTP "
            "nor HTTPS on port %u) until it answers or the port is free; the server waits on port %u and registers "
            "with it or takes port %u then.",
            ws->WBEMPort, SSLPortNumber, port, ws->WBEMPort);
    else
        TellStartProblem(
            "Port %u is held by another program: no page is served (neither HTTP nor HTTPS on port %u) until it is "
            "free; the server waits on port %u and takes port %u then.",
            ws->WBEMPort, SSLPortNumber, port, ws->WBEMPort);
}

int StartupTry(WEXOStartupInfo* info, WorkingSet** out) {
    *out = nullptr;
    if (!OSPlatformReady())
        return WexoPlatformFailed;
    if (!OSClockAvailable())
        return WexoClockNegative;
    if (!info || info->Size != WEXOStartupInfoSize || !info->WEXOName[0])
        return WexoBadStartRecord;
    void* startupMutex = OSCreateNamedMutex(0, "VekStartupMutex");
    if (startupMutex)
        OSWaitNamedMutex(startupMutex, 20000);
    OSCreateSSLCryptoLocks(tag, __LINE__);

    ServerProcessState& process = TheServerProcessState();
    if (++process.instanceCount == 1) {
        // Connections that wait for their first bytes hold descriptors only.
        OSRaiseOpenFileLimit();
        OSStartupInitialize(info, tag, __LINE__);
        OSSleep(process.firstStartPauseMilliseconds);
        TzkWexoDebugPrint("%s: debugfile '%s'\n", "WEXOStartupHTTPServer", TzkWexoDebugFilePath().c_str());
    }

    WorkingSet* ws = nullptr;
    int status = OSIgnoreBrokenPipe();
    if (status != 0) {
        // No instance exists to shut down: the count is given back here.
        --process.instanceCount;
    } else {
        status = CreateWorkingSet(info, &ws);
        if (status == 0)
            TzkWexoConfigureHTTPServer(ws, ConfigureVerifyPort | ConfigureBind | ConfigureKeepRegistry, &status);
        if (status == 0) {
            InitializeClientSSLContext(ws);
            if (ws->ListenSocket != -1)
                status = StartAcceptThread(ws);
        }
        if (status == 0) {
            TellWbemPortHeld(ws);
            RegisterBuiltInExtension(ws);
        }
    }
    if (status != 0 && ws) {
        WEXOShutdownHTTPServer(ws);
        ws = nullptr;
    }
    if (ws)
        DeleteOldDebugFiles(ws);
    *out = ws;
    if (startupMutex)
        OSReleaseNamedMutex(startupMutex);
    return status;
}

}  // namespace

void WEXOAbandonStartup() { startAbandoned.store(true); }

int WEXOStartupHTTPServer(WEXOStartupInfo* info, WorkingSet** out) {
    HandDownLayerCalls();
    WorkingSet* ws = nullptr;
    int status = WexoStarted;
    for (int attempt = 0; attempt < StartTries; ++attempt) {
        // The pause between tries ends early once the start is abandoned.
        if (attempt > 0) {
            for (int waited = 0; waited < StartPauseMilliseconds && !StartAbandoned(); waited += StartPauseStep)
                OSSleep(StartPauseStep);
            if (StartAbandoned())
                break;
        }
        status = StartupTry(info, &ws);
        if (status == WexoStarted || status == WexoBadStartRecord || status == WexoPlatformFailed ||
            status == WexoClockNegative || status == WexoBaseDirectoryUnusable)
            break;
    }
    if (out)
        *out = status == WexoStarted ? ws : nullptr;
    return status;
}
