// The HTTPS accept thread on port 2381 (the master only).
#include "webserver/core/DebugLog.h"
#include "webserver/core/EventLog.h"
#include "webserver/http/Listeners.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/core/StartProblems.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSSockets.h"
#include "webserver/os/OSThreads.h"
#include "webserver/tls/TlsContexts.h"
#include "webserver/core/UniqueNames.h"
#include "webserver/http/WaitingConnections.h"
#include "webserver/core/WorkingSet.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <unistd.h>

namespace {

const char* const tag = "ssllistener";
constexpr int ProbeTries = 3;
// How often a waiting accept looks at the stop mark.
constexpr int StopCheckMilliseconds = 250;
constexpr int StoppingWaitMilliseconds = 4 * StopCheckMilliseconds;

// Process-wide: tells the TLS accept thread to end.
std::atomic<bool> tlsStopMark{false};

sockaddr_in AnyAddress(unsigned port) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = OSHostToNetworkShort(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = OSHostToNetworkLong(INADDR_ANY);
    return address;
}

// Whether a listener thread that could not be started has been told.
std::atomic<bool> listenerThreadTold{false};
// Whether the port that another program holds has been told.
std::atomic<bool> sslPortHeldTold{false};

bool StopAsked(const WorkingSet* ws) { return tlsStopMark || (ws->Flags & WsShuttingDown); }

// A new TLS session; none ends the thread.
SSL* NewTlsSession(WorkingSet* ws) {
    SSL* tls = SSL_new(ws->SSLServerContext);
    if (!tls) {
        ReportEvent(EventSecurityError, 1,
                    "Insufficient memory to allocate structure needed for SSL Server Session.\n");
        TzkWexoDebugPrint("Log message: Insufficient memory to allocate structure needed for SSL session\n");
    }
    return tls;
}

// A connection that has sent something: its TLS session (the one its
// handshake and head went through, else a new one), then its request
// thread, or the refusal at the limits. False when no session could be
// had: the thread ends.
bool AdmitTls(WorkingSet* ws, int socket, const sockaddr_in& peer, int64_t acceptedAt, const std::string& head,
              SSL* tls) {
    if (!tls)
        tls = NewTlsSession(ws);
    if (!tls) {
        OSCloseSocket(socket);
        return false;
    }
    return AdmitConnection(ws, socket, peer, acceptedAt, head, tls);
}

void ReportListenFailure() {
    ReportEvent(EventSecurityError, 1, "SSL Server thread unable to accept requests for the SSL socket.\n");
    TzkWexoDebugPrint("Log message: SSL Server thread unable to accept requests for the SSL socket\n");
}

}  // namespace

int ProbeSSLPort() {
    int s = OSSocket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        int error = errno;
        TzkWexoDebugPrint("SSL Server 'socket()' call failed at init\n");
        errno = error;
        return 0;
    }
    sockaddr_in address = AnyAddress(SSLPortNumber);
    bool bound = false;
    int error = 0;
    for (int attempt = 1; attempt <= ProbeTries && !bound; ++attempt) {
        bound = OSBind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (!bound) {
            error = errno;
            TzkWexoDebugPrint("Bind of the SSL Port failed, retry # %d\n", attempt);
            if (attempt < ProbeTries)
                OSSleep(1000);
        }
    }
    int result = 0;
    if (!bound) {
        TzkWexoDebugPrint("SSL Server Initialization Error, unable to Bind the SSL port to socket\n");
    } else if (OSListen(s, ListenBacklog) != 0) {
        error = errno;
        TzkWexoDebugPrint("SSL Server Initialization Error, the Socket 'listen()' call failed\n");
    } else {
        result = 1;
    }
    close(s);
    // The caller tells why the port could not be had.
    if (!result)
        errno = error;
    return result;
}

void StartSSLServerListener(WorkingSet* ws) {
    // A listener told to stop (a reconfiguration shut the sockets) is let
    // end first, so that the master listens again once it is bound.
    for (int waited = 0; tlsStopMark && ws->SSLListenerThread && waited < StoppingWaitMilliseconds; waited += 10)
        OSSleep(10);
    if (ws->SSLListenerThread || (ws->Flags & WsOptionSecureSocketLayer))
        return;
    if (!ProbeSSLPort()) {
        int error = errno;
        ReportEvent(EventSecurityError, 1, "Unable to acquire the SSL port needed for SSL Server capabilities.\n");
        TzkWexoDebugPrint("Log Message: Unable to acquire the SSL port needed for SSL Server capabilities.\n");
        // Told once while it lasts: every configuration of the master tries
        // the port again.
        if (!sslPortHeldTold.exchange(true)) {
            if (error == EADDRINUSE)
                TellStartProblem("Port %u is held by another program: HTTPS is not served, only HTTP on port %u.",
                                 SSLPortNumber, CurrentPort(ws));
            else
                TellStartProblem("Port %u cannot be bound (%s): HTTPS is not served, only HTTP on port %u.",
                                 SSLPortNumber, std::strerror(error), CurrentPort(ws));
        }
        return;
    }
    if (sslPortHeldTold.exchange(false))
        TellStartProblem("Port %u is free again: HTTPS is served there.", SSLPortNumber);
    if (!CreateServerSSLContext(ws)) {
        ReportEvent(EventSecurityError, 1, "Unable to initialize SSL Server capabilities.\n");
        TzkWexoDebugPrint("Log Message: Unable to initialize SSL Server capabilities.\n");
        SSL_CTX_free(ws->SSLServerContext);
        ws->SSLServerContext = nullptr;
        return;
    }
    // The thread's own end clears the handle under section 2.
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    ws->SSLListenerThread = OSThreadStarting;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool started = OSStartThreadFor(&ws->SSLListenerThread, SectionWorkingSet, "WEXOSSLServerListener",
                                    WEXOSSLServerListener, static_cast<int>(ws->IsapiStackSize), ws);
    // Told once while it lasts: the start is tried again.
    if (!started && !listenerThreadTold.exchange(true))
        TellStartProblem(
            "The HTTPS listener thread cannot be started (%s): HTTPS (port %u) is not served until it can.",
            std::strerror(errno), SSLPortNumber);
    if (started) {
        listenerThreadTold = false;
    } else {
        SSL_CTX_free(ws->SSLServerContext);
        ws->SSLServerContext = nullptr;
    }
}

void StopSSLListener() { tlsStopMark = true; }

void WakeSSLListener(WorkingSet* ws) {
    bool master = CurrentPort(ws) == ws->WBEMPort || (ws->PreviousPort & PortNumberMask) == ws->WBEMPort;
    if (!master || ws->SSLSocket == -1)
        return;
    tlsStopMark = true;
    AreWeListening(SSLPortNumber, ws);
}

void WEXOSSLServerListener(void* workingSet) {
    WorkingSet* ws = static_cast<WorkingSet*>(workingSet);
    tlsStopMark = false;
    bool traced = DebugCategoryEnabled(DebugThreads | DebugSSLServer) != 0;
    if (traced)
        TzkWexoDebugPrint("%s[%dw]: signaling\n", ws->Name, CurrentPort(ws));
    int listener = OSSocket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = AnyAddress(SSLPortNumber);
    bool bound = listener >= 0 && OSBind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    ws->SSLSocket = listener;
    ws->OrphanCountdown = 10;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (!bound || OSListen(listener, ListenBacklog) != 0) {
        ReportListenFailure();
    } else {
        WaitingConnections waiting(ws, AdmitTls, NewTlsSession);
        while (!StopAsked(ws)) {
            if (!waiting.Wait(listener, StopCheckMilliseconds)) {
                if (waiting.Ended())
                    break;
                continue;
            }
            sockaddr_in peer = {};
            int error = 0;
            int connection = waiting.Accept(listener, &peer, &error);
            if (connection < 0) {
                if (error > 0)
                    break;
                continue;
            }
            if (tlsStopMark) {
                OSCloseSocket(connection);
                break;
            }
            if (traced)
                TzkWexoDebugPrint("%s[%d]: opened %s", ws->Name, connection, CurrentTimeText());
            waiting.Add(connection, peer);
        }
    }
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    ws->SSLSocket = -1;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (listener >= 0)
        close(listener);
    SSL_CTX_free(ws->SSLServerContext);
    ws->SSLServerContext = nullptr;
    TzkWexoDebugPrint("%s[%dw]: shutdown\n", ws->Name, CurrentPort(ws));
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    OSSignalSemaphoreEvent(ws->StopEvent, tag, __LINE__);
    ws->SSLListenerThread = nullptr;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}
