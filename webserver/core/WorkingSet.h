// The record of one web-server instance. Every server function takes it
// first; fields that threads share change under critical section 2.
#pragma once

#include "webserver/core/IsapiReference.h"
#include "webserver/core/OSEvents.h"
#include "webserver/core/WexoStartupInfo.h"

#include <cstdint>
#include <ctime>
#include <openssl/types.h>

struct HTTPRequest;
struct WexoConfiguration;
struct AgentRecord;
struct ManagementServer;
struct BufferedStream;
struct AclGroup;
struct HttpSession;
struct SequenceSlot;
struct UsedLink;
struct TurnWaiter;

// WorkingSet::Flags. The option bits are set and cleared by the user
// options, whose table gives their sense.
enum : uint32_t {
    WsOptionsReloading = 0x1,  // the options are set anew (the defaults, then the files): deciders wait
    WsRegistrationRequested = 0x2,
    WsOptionActiveDiscovery = 0x4,
    WsClientRequestMade = 0x8,
    WsOptionAnonymousAccess = 0x10,
    WsOptionIpSecurity = 0x20,
    WsShuttingDown = 0x40,
    WsOptionUrlSynchronization = 0x80,
    WsOptionRequestLogging = 0x100,
    WsOptionDiscoveryMaster = 0x400,
    WsShutdownBegun = 0x1000,
    WsLocalAccessNotAdministrator = 0x2000,
    WsOptionAutoDisableServer = 0x4000,
    WsLoopbackHostEntity = 0x10000,
    WsRebindSamePort = 0x20000,
    WsRetainOutputFiles = 0x8000,  // expanded pages stay in the user cache (a debug setting)
    WsOptionSleepModeCheck = 0x40000,
    WsOptionLocalAccessEnabled = 0x80000,
    WsReconfiguring = 0x100000,
    WsOptionScheduler = 0x200000,
    WsDeleteOwnRecordAtShutdown = 0x400000,  // the shutdown drops the instance's configuration record
    WsOwnRecordDropped = 0x800000,           // the instance writes no configuration record of its own
    WsPurgeBaseOnClose = 0x1000000,          // with WsOwnRecordDropped: the base directory goes at the close
    WsOptionTargetFileDelete = 0x2000000,
    WsReconfigurationRequested = 0x4000000,
    WsReleaseMemoryNow = 0x8000000,
    WsSearchAgainFlag = 0x20000000,  // cleared when a configuration is done
    WsOptionSecureSocketLayer = 0x40000000,
    WsOptionKeyExpiration = 0x80000000,
};

// Requests to the port chooser carried in WorkingSet::Port beside the port.
enum : uint32_t {
    PortHold = 0x80000000,
    PortBindWithRetries = 0x40000000,
    PortSearchAgain = 0x20000000,
    PortNumberMask = 0xFFFF,
};

// One live request (newest first in WorkingSet::ActiveRequests).
struct ActiveHTTPRequest {
    ActiveHTTPRequest* Next;
    HTTPRequest* Request;
    const char* File;  // source tag of the last state update
    int Line;
    time_t Time;
};

// One client address in use (appended to WorkingSet::Connections).
struct ConnectionData {
    ConnectionData* Next;
    uint32_t Address;  // IPv4, network order
    uint32_t Port;
    time_t FirstConnection;
    time_t LastConnection;
    HTTPRequest* Request;  // the request now using it, or none
    uint32_t Flags;
    char* Url;  // pooled
};

// One slot of an adapter's discovery table; its first 212 bytes are an
// announcement as received.
#pragma pack(push, 1)
struct DiscoveryEntry {
    uint32_t Flags;  // 0: a free slot
    uint32_t StartTime;
    uint32_t Interval;
    char DeviceId[64];
    char SystemName[64];
    char ServerName[64];
    uint32_t ServerAddress;
    uint32_t ServerPort;
    uint32_t LastSeen;
    uint32_t LastCheck;
    int8_t MissLimit;
    uint8_t State;
};
#pragma pack(pop)
constexpr int DiscoveryTableSize = 256;

struct IPRangeEntry {
    IPRangeEntry* Next;
    uint32_t Low;  // IPv4 as the address parser stores it: first byte lowest
    uint32_t High;
};

struct IPRangeSet {
    IPRangeEntry* List;
    uint32_t Count;
};

enum { IPRangeExclude = 0, IPRangeInclude = 1 };
enum { UserTypeAdministrator = 0, UserTypeOperator = 1, UserTypeUser = 2, UserTypeCount = 3 };

// A home-page copy that a newer source file supersedes.
struct SupersededFile {
    SupersededFile* Next;
    uint32_t Length;  // of the path
    char* Path;
    time_t ModificationTime;
};

struct HomePageFile {
    HomePageFile* Next;
    char* Directory;
    char* FileName;
};

// A URL held for memory examination: its request threads wait.
struct HeldUrl {
    HeldUrl* Next;
    char* Text;
};

struct WorkingSet {
    uint32_t Size;
    uint32_t Verified;  // 5 verified by the master, else 0
    WexoConfiguration* Configuration;
    char Name[32];
    uint32_t MajorVersion, MinorVersion, Revision, ReleaseFinal;
    WEXOStartupInfo* StartupInfo;  // pooled copy
    WEXOIsapiReference* Extensions;
    int MemoryRoot, MemoryGroup;
    uint32_t LastUser;
    uint32_t ConfigurationId;  // names EX<id>.CFG
    uint32_t ServerId;
    uint32_t Flags;
    uint32_t Stamps[3];
    uint32_t StartTime;
    char Realm[32];
    char DeviceId[64];
    char SystemName[64];
    char HostName[260];
    uint32_t HostNetIp;          // network order
    struct hostent* HostEntity;  // pooled copy
    uint32_t HostEntitySize, HostAliasCount, HostAddressCount;
    uint32_t WBEMPort;
    uint32_t AgentRangeLow, AgentRangeHigh;
    uint32_t SpareRangeLow, SpareRangeHigh;
    uint32_t PreviousPort;
    uint32_t SSLPort;
    int SSLSocket;
    SSL_CTX* SSLServerContext;
    SSL_CTX* SSL_client_ctx;
    uint32_t Port;  // low 16 bits the port, high bits requests
    int ListenSocket;
    int Error;
    uint32_t AdapterCount;
    // Per adapter.
    int* UdpSockets;
    uint32_t* DiscoveryInterval;  // minutes
    uint32_t* DiscoveryGroup;
    uint32_t* DiscoveryMaster;
    uint8_t (*DiscoveryBitmap)[32];
    DiscoveryEntry** DiscoveryTables;
    ManagementServer** ManagementServers;
    int UdpMonitorSocket;
    uint32_t RegistrationDone;
    uint32_t IsapiStackSize;
    void* AcceptThread;
    void* SchedulerThread;
    void* SSLListenerThread;
    void* NotifierThread;
    void* ClientThread;
    SemaphoreEvent* StartEvent;
    SemaphoreEvent* StopEvent;
    uint32_t NotifierArguments[3];  // the smallest interval, unused, the adapter
    int* NotifierCountdown;         // the notifier's countdown, or none
    uint32_t ActiveRequestCount;
    // Of them, those of clients that did not prove themselves (Standing of
    // HTTPRequest.h).
    uint32_t UnprovedRequestCount;
    // Of them, those of logged-in users who are no administrator.
    uint32_t LowerRequestCount;
    ActiveHTTPRequest* ActiveRequests;
    // The requests that wait for their turn (RequestTurns.h).
    TurnWaiter* TurnWaiters;
    char* ClientCache;
    char* RequestLog;
    char* NotifierBuffer;
    ConnectionData* Connections;
    void* SearchThread;
    AgentRecord* AgentConfiguration;
    uint32_t BlockingCount;
    char* ClientProxy;  // in use
    char* ConfiguredProxy;
    uint8_t ClientProxySet;
    char* OptionString;
    // The ini services: the main ini file's text, held from a read to the
    // next save, and the home-page ini text being parsed (both pooled,
    // changed under section 2).
    char* MainIniText;
    char* HomePageIniText;
    char* DefaultLanguage;
    SupersededFile* SupersededFiles;
    HomePageFile* HomePageFiles;
    HeldUrl* HeldUrls;
    uint8_t IPRestriction;
    int OrphanCountdown;
    IPRangeSet IPRanges[2][UserTypeCount];  // [exclude or include][user type]
    char ForwardingSecret[65];              // see ForwardingSecret.h
    BufferedStream* Streams;                // every template stream of the instance, newest first
    // Users and sessions (under critical section 2 the ACL table, the
    // login URLs and the used links, under section 6 the sessions and
    // slots).
    AclGroup* AclTable;  // the records of TZKWEXD.ACL, or none
    uint32_t AclCount;
    char* LoginUrls;  // further login URL prefixes, ';'-separated
    HttpSession* Sessions;
    uint32_t SessionCount;  // the browsers' sessions, at most 100
    SequenceSlot* SequenceSlots;
    UsedLink* UsedLinks;           // single-login links already bound
    unsigned char SessionKey[32];  // see SessionKey.h
    uint32_t SessionKeyLoaded;
    // 1 while the WBEM port is held by a program that is no server of this
    // installation (found at the start), and 1 once the start told it;
    // both under critical section 2.
    uint32_t WbemPortForeign;
    uint32_t WbemPortHeldTold;
    // While WbemPortForeign: what the holder was found to be (a
    // WbemPortHolder value) and, for a program of another user, that user.
    uint32_t WbemPortHolderKind;
    uint32_t WbemPortHolderUser;
};

// What holds the WBEM port when this instance did not take it.
enum WbemPortHolder : uint32_t {
    WbemHolderOtherProgram = 0,  // a program of this installation's user that answers as no server of it
    WbemHolderBusyServer = 1,    // a process of this installation's user that does not answer (yet): a busy master
    WbemHolderOtherUser = 2,     // a program of another user (WbemPortHolderUser), sent nothing
};

// The low 16 bits of Port.
inline unsigned CurrentPort(const WorkingSet* ws) { return ws->Port & PortNumberMask; }
// The instance is the master while it holds the WBEM port.
inline bool IsMaster(const WorkingSet* ws) { return CurrentPort(ws) == ws->WBEMPort; }
