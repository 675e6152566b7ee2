// The plain HTTP accept thread, the admission of connections that have
// sent something (request record and thread, or a refusal at the limits
// and the unproved clients' share), and shutting the sockets.
#include "webserver/http/ConnectionLimits.h"
#include "webserver/http/ConnectionRefusal.h"
#include "webserver/core/DebugLog.h"
#include "webserver/core/EventLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpReceive.h"
#include "webserver/http/Listeners.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSSockets.h"
#include "webserver/os/OSThreads.h"
#include "webserver/os/OSWaitSet.h"
#include "webserver/core/PoolText.h"
#include "webserver/http/RequestLimits.h"
#include "webserver/http/RequestUpcalls.h"
#include "webserver/core/UniqueNames.h"
#include "webserver/http/WaitingConnections.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <strings.h>

namespace {

const char* const tag = "accept";

// Requests the server has no memory or thread for are refused (503); the
// standard error and the security log tell once, with the cause, that
// requests are refused, and once that one starts again, so that a server
// that listens without serving (a limit on its memory) never does so
// unsaid.
std::atomic<bool> refusingRequests{false};

void TellRequestStart(bool started, const char* want, int error) {
    if (!started && !refusingRequests.exchange(true)) {
        std::fprintf(stderr, "The server cannot start requests (no %s: %s): each is answered 503 until it can.\n",
                     want, std::strerror(error));
        std::fflush(stderr);
        ReportEvent(EventSecurityError, 1, "The server cannot start requests (no %s: %s).\n", want,
                    std::strerror(error));
    } else if (started && refusingRequests.load(std::memory_order_relaxed) && refusingRequests.exchange(false)) {
        std::fprintf(stderr, "The server starts requests again.\n");
        std::fflush(stderr);
    }
}

// The first entry of the address that no request uses, else a new one at
// the end; the caller holds section 2. An entry lives only as long as its
// request (EndConnection), so that the list holds the addresses in use and
// no more: a client of ever-new addresses leaves nothing behind.
ConnectionData* ConnectionFor(WorkingSet* ws, uint32_t address, uint32_t port) {
    ConnectionData** link = &ws->Connections;
    for (; *link; link = &(*link)->Next)
        if ((*link)->Address == address && !(*link)->Request)
            return *link;
    ConnectionData* entry = static_cast<ConnectionData*>(
        TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(ConnectionData), tag, __LINE__));
    entry->Address = address;
    entry->Port = port;
    entry->FirstConnection = time(nullptr);
    *link = entry;
    return entry;
}

// Unlinks the entry and gives back its memory; the caller holds section 2.
void DropConnection(WorkingSet* ws, ConnectionData* entry) {
    for (ConnectionData** link = &ws->Connections; *link; link = &(*link)->Next)
        if (*link == entry) {
            *link = entry->Next;
            FreeAndClear(&entry->Url, tag, __LINE__);
            TzkWexoFreeMemory(entry, tag, __LINE__);
            return;
        }
}

// Requests that run for the address; the caller holds section 2.
uint32_t AddressRequests(const WorkingSet* ws, uint32_t address) {
    uint32_t count = 0;
    for (const ConnectionData* entry = ws->Connections; entry; entry = entry->Next)
        if (entry->Address == address && entry->Request)
            ++count;
    return count;
}

bool ShouldReconfigure(const WorkingSet* ws) {
    if (ws->Flags & WsShuttingDown)
        return false;
    return (ws->Port & (PortHold | PortSearchAgain)) || (ws->Flags & WsReconfiguring);
}

// How long the accept thread waits at most before it looks at its
// listener again.
constexpr int ListenerCheckMilliseconds = 250;

// The count of the requests of a standing that has a share of its own
// (the unproved clients' or the lower logins'), or none.
uint32_t* ShareCount(WorkingSet* ws, uint32_t standing) {
    return standing == ClientUnproved ? &ws->UnprovedRequestCount
           : standing == ClientLower  ? &ws->LowerRequestCount
                                      : nullptr;
}

// Takes a place in the share of the standing; false when none is left.
bool TakeSharePlace(WorkingSet* ws, uint32_t standing) {
    uint32_t most = standing == ClientLower ? LowerRequestsMost() : UnprovedRequestsMost();
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    uint32_t* count = ShareCount(ws, standing);
    bool taken = *count < most;
    if (taken)
        ++*count;
    uint32_t now = *count;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (!taken && DebugCategoryEnabled(DebugSocket | DebugThreads))
        TzkWexoDebugPrint("%s[%dw]: %u %s requests, refusing\n", ws->Name, CurrentPort(ws), now,
                          standing == ClientLower ? "lower logins'" : "unproved");
    return taken;
}

bool TakeUnprovedRequest(WorkingSet* ws) { return TakeSharePlace(ws, ClientUnproved); }

// Gives back a place in the share of the standing, if it has one; the
// working set's section is held.
void DropUnprovedPlace(WorkingSet* ws, uint32_t standing) {
    uint32_t* count = ShareCount(ws, standing);
    if (count && *count > 0)
        --*count;
}

// Gives back the request's place in its share, if it has one: the client
// has proved itself.
void LeaveShare(HTTPRequest* request) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    DropUnprovedPlace(request->ws, request->Standing);
    request->Standing = ClientProved;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

// A request that could not start: its place, pool, socket and TLS given
// back, and the working set's section (held on entry) left.
bool AbandonStart(WorkingSet* ws, uint32_t standing, int root, int group, int socket, void* tls, bool headRead) {
    TellRequestStart(false, "memory", ENOMEM);
    DropUnprovedPlace(ws, standing);
    if (group != MemoryGroupNew)
        TzkWexoClearPool(root, group, tag, __LINE__);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    // No memory for the request: refused as at a limit (503), not reset.
    RefuseConnection(socket, static_cast<SSL*>(tls), headRead);
    return false;
}

}  // namespace

bool IsOwnAddress(const WorkingSet* ws, uint32_t address) {
    return address == htonl(INADDR_LOOPBACK) || (ws->HostNetIp != 0 && address == ws->HostNetIp);
}

uint32_t UnprovedRequestsMost() {
    uint32_t threads = GetConnectionLimits().RequestThreadMost;
    uint32_t most = std::min<uint32_t>(threads, static_cast<uint32_t>(AcceptPoolLimit)) / 2;
    return std::max<uint32_t>(most, 1);
}

uint32_t LowerRequestsMost() {
    uint32_t threads = GetConnectionLimits().RequestThreadMost;
    uint32_t most = std::min<uint32_t>(threads, static_cast<uint32_t>(AcceptPoolLimit)) / 4;
    return std::max<uint32_t>(most, 1);
}

bool SettleClientStanding(HTTPRequest* request) {
    // Every request of a kept-alive connection proves itself anew: a
    // session that was logged out, expired or taken over since the last
    // one proves nothing, and one whose user changed has its share anew.
    if (IsOwnAddress(request->ws, request->ClientAddress))
        return true;
    bool lower = false;
    uint32_t standing = ClientUnproved;
    if (SessionTokenNamesUser(request, &lower))
        standing = lower ? ClientLower : ClientProved;
    if (request->Standing == standing)
        return true;
    LeaveShare(request);
    if (standing == ClientProved)
        return true;
    if (!TakeSharePlace(request->ws, standing))
        return false;
    request->Standing = standing;
    return true;
}

void LeaveUnprovedRequests(HTTPRequest* request) {
    if (request->Standing == ClientProved)
        return;
    LeaveShare(request);
}

bool AdmitConnection(WorkingSet* ws, int socket, const sockaddr_in& peer, int64_t acceptedAt, const std::string& head,
                     SSL* tls) {
    uint32_t address = peer.sin_addr.s_addr;
    uint32_t standing = IsOwnAddress(ws, address) || RequestHeadHasCookie(head) ? ClientProved : ClientUnproved;
    bool within = WithinLimits(ws, address);
    if (within && standing == ClientUnproved)
        within = TakeUnprovedRequest(ws);
    if (!within) {
        RefuseConnection(socket, tls, !head.empty());
        return true;
    }
    return StartRequest(ws, socket, &peer, tls, acceptedAt, head, standing);
}

bool WithinLimits(WorkingSet* ws, uint32_t address) {
    ConnectionLimits limits = GetConnectionLimits();
    bool limited = !IsOwnAddress(ws, address);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    uint32_t active = ws->ActiveRequestCount;
    uint32_t client = limited ? AddressRequests(ws, address) : 0;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (active >= limits.RequestThreadMost) {
        if (DebugCategoryEnabled(DebugSocket | DebugThreads))
            TzkWexoDebugPrint("%s[%dw]: %u request threads, refusing\n", ws->Name, CurrentPort(ws), active);
        return false;
    }
    if (limited && client >= limits.AddressThreadMost) {
        if (DebugCategoryEnabled(DebugSocket | DebugThreads)) {
            char text[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &address, text, sizeof text);
            TzkWexoDebugPrint("%s[%dw]: %u request threads for %s, refusing\n", ws->Name, CurrentPort(ws), client,
                              text);
        }
        return false;
    }
    int pools = TzkWexoPoolCount(ws->MemoryRoot);
    if (pools <= AcceptPoolLimit)
        return true;
    TzkWexoDebugPrint("%s[%dw]: Lot of memory held (%d pools), release now\n", ws->Name, CurrentPort(ws), pools);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    ws->Flags |= WsReleaseMemoryNow;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    // Pools that requests gave back and nobody uses go at once, so that the
    // limit holds only while that many pools are in use.
    TzkWexoReleaseIdlePools(time(nullptr) + 1, tag, __LINE__);
    // The instance's own clients are bounded by the request threads alone:
    // the pools of the unproved clients' share leave them room, and a
    // local client at full load is not refused for the pools it holds.
    return !limited || TzkWexoPoolCount(ws->MemoryRoot) <= AcceptPoolLimit;
}

void EndConnection(HTTPRequest* request) {
    ConnectionData* connection = request->Connection;
    request->Connection = nullptr;
    if (connection && connection->Request == request)
        DropConnection(request->ws, connection);
}

bool StartRequest(WorkingSet* ws, int socket, const void* peer, void* tls, int64_t acceptedAt, const std::string& head,
                  uint32_t standing) {
    const sockaddr_in* client = static_cast<const sockaddr_in*>(peer);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    int root = ws->MemoryRoot;
    int group = MemoryGroupNew;
    HTTPRequest* request =
        static_cast<HTTPRequest*>(TzkWexoCallocMemory(&root, &group, 1, sizeof(HTTPRequest), tag, __LINE__));
    if (!request)
        return AbandonStart(ws, standing, root, MemoryGroupNew, socket, tls, !head.empty());
    request->Standing = standing;
    if (!head.empty()) {
        // The head read while the connection waited is the request
        // reader's first input, with room to go on when it is not whole.
        size_t size = head.size() + 1 + ReceiveGrowth;
        if (size > ReceiveBufferMost())
            size = head.size() + 1;
        request->DataInBuffer = static_cast<char*>(TzkWexoCallocMemory(&root, &group, 1, size, tag, __LINE__));
        // No memory for the head: this connection is refused, the server goes on.
        if (!request->DataInBuffer)
            return AbandonStart(ws, standing, root, group, socket, tls, !head.empty());
        std::memcpy(request->DataInBuffer, head.data(), head.size());
        request->DataInSize = static_cast<int>(size);
        request->BytesReceived = static_cast<int>(head.size());
    }
    request->Size = sizeof(HTTPRequest);
    request->MemoryGroup = group;
    request->Socket = socket;
    request->SocketCopy = socket;
    request->ReadPhase = head.empty() ? ReadWaiting : ReadHead;
    request->WaitStart = acceptedAt;
    request->ClientAddress = client->sin_addr.s_addr;
    request->ClientPort = ntohs(client->sin_port);
    inet_ntop(AF_INET, &client->sin_addr, request->ClientAddressText, sizeof request->ClientAddressText);
    TzkWexoNamePool(root, group, request->ClientAddressText, tag, __LINE__);
    request->ws = ws;
    request->Tls = static_cast<SSL*>(tls);
    request->CacheDescriptor = -1;

    ConnectionData* connection = ConnectionFor(ws, request->ClientAddress, request->ClientPort);
    connection->LastConnection = time(nullptr);
    connection->Request = request;
    connection->Flags = 0;
    FreeAndClear(&connection->Url, tag, __LINE__);
    request->Connection = connection;
    ++ws->ActiveRequestCount;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);

    // The thread starts outside the section; its handle is in the record
    // before the thread runs.
    if (OSStartThreadWithToken("HTTPRequestThread", HTTPRequestThread, static_cast<int>(ws->IsapiStackSize), request,
                               &request->Ready)) {
        TellRequestStart(true, nullptr, 0);
        return true;
    }
    TellRequestStart(false, "thread", errno);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    EndConnection(request);
    if (ws->ActiveRequestCount > 0)
        --ws->ActiveRequestCount;
    DropUnprovedPlace(ws, request->Standing);
    SSL* session = request->Tls;
    TzkWexoClearPool(root, group, tag, __LINE__);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    // No thread for the request: refused as at a limit (503), not reset.
    RefuseConnection(socket, session, !head.empty());
    return true;
}

void WEXOConnection(void* workingSet) {
    WorkingSet* ws = static_cast<WorkingSet*>(workingSet);
    bool traced = DebugCategoryEnabled(DebugThreads | DebugSocket) != 0;
    if (traced)
        TzkWexoDebugPrint("%s[%dw]: signaling\n", ws->Name, CurrentPort(ws));
    OSSignalSemaphoreEvent(ws->StartEvent, tag, __LINE__);
    {
        WaitingConnections waiting(ws, AdmitConnection);
        do {
            int listener = ws->ListenSocket;
            if (listener != -1 && !waiting.Wait(listener, ListenerCheckMilliseconds)) {
                if (waiting.Ended())
                    break;
                continue;
            }
            if (traced)
                TzkWexoDebugPrint("%s[%dw]: waiting\n", ws->Name, CurrentPort(ws));
            sockaddr_in peer = {};
            int error = 0;
            int connection = waiting.Accept(listener, &peer, &error);
            if (connection < 0) {
                if (error < 0)
                    continue;
                if (error == 0) {
                    if (traced)
                        TzkWexoDebugPrint("%s[%dw]: ignore %d\n", ws->Name, CurrentPort(ws), error);
                    continue;
                }
                TzkWexoDebugPrint("%s[%dw]: error %d\n", ws->Name, CurrentPort(ws), error);
                OSCriticalSection(SectionWorkingSet, tag, __LINE__);
                int closing = ws->ListenSocket;
                ws->ListenSocket = -1;
                OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
                OSCloseSocket(closing);
                if (!ShouldReconfigure(ws)) {
                    TzkWexoDebugPrint("%s[%dw]: not reconfiguring\n", ws->Name, CurrentPort(ws));
                    break;
                }
                TzkWexoDebugPrint("%s[%dw]: reconfiguring\n", ws->Name, CurrentPort(ws));
                WaitTillNetworkUp(ws);
                int mode = ConfigureBind | ConfigureKeepRegistry |
                           ((ws->Flags & WsRebindSamePort) ? ConfigureRebindOnly : 0);
                if (RequestCalls().configureServer)
                    RequestCalls().configureServer(ws, mode, nullptr);
                continue;
            }
            if (traced)
                TzkWexoDebugPrint("%s[%d]: opened %s", ws->Name, connection, CurrentTimeText());
            waiting.Add(connection, peer);
        } while (ws->ListenSocket != -1 || (ws->Flags & WsReconfiguring));
    }

    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    StampConfiguration(ws, 0);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    TzkWexoDebugPrint("%s[%dw]: shutdown\n", ws->Name, CurrentPort(ws));
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    ws->AcceptThread = nullptr;
    OSSignalSemaphoreEvent(ws->StopEvent, tag, __LINE__);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

void ShutdownCommunications(WorkingSet* ws) {
    bool traced = DebugCategoryEnabled(DebugShutdown) != 0;
    if (traced)
        TzkWexoDebugPrint("%s[%dw]: shutdown TCP\n", ws->Name, CurrentPort(ws));
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    int listener = ws->ListenSocket;
    ws->ListenSocket = -1;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    OSCloseSocket(listener);
    AreWeListening(CurrentPort(ws), ws);
    WakeSSLListener(ws);
    if (traced)
        TzkWexoDebugPrint("%s[%dw]: shutdown UDP monitor\n", ws->Name, CurrentPort(ws));
    OSCloseSocket(ws->UdpMonitorSocket);
    ws->UdpMonitorSocket = -1;
    for (uint32_t n = ws->AdapterCount; n-- > 0 && ws->UdpSockets;) {
        if (traced)
            TzkWexoDebugPrint("%s[%dw]: shutdown UDP[%d]\n", ws->Name, CurrentPort(ws), static_cast<int>(n));
        OSCloseSocket(ws->UdpSockets[n]);
        ws->UdpSockets[n] = -1;
    }
}
