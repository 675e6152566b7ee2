// Stopping a server instance.
#include "webserver/core/ConfigurationFile.h"
#include "webserver/core/DebugLog.h"
#include "webserver/core/EventLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/Listeners.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/OSEvents.h"
#include "webserver/os/OSThreads.h"
#include "webserver/os/OSTls.h"
#include "webserver/os/OSWaitSet.h"
#include "webserver/core/ServerApi.h"
#include "webserver/core/ServerProcessState.h"
#include "webserver/tls/TlsContexts.h"
#include "webserver/core/WebServicesSeam.h"

#include <sys/socket.h>

namespace {

const char* const tag = "shutdown";
// The scheduler, notifier, client and search threads and the requests end
// soon after they are told: they are looked at every few milliseconds, for
// at most this long.
constexpr int64_t ThreadWaitMilliseconds = 3000;
constexpr int ThreadLookMilliseconds = 10;

bool ListenerThreadsGone(WorkingSet* ws) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool gone = !ws->AcceptThread && !ws->SSLListenerThread;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return gone;
}

// Both accept threads signal StopEvent as they end, under section 2 and
// after clearing their handles; the event is closed once both are gone.
void WaitForListenerThreads(WorkingSet* ws) {
    while (!ListenerThreadsGone(ws)) {
        if (ws->StopEvent)
            OSWaitForSemaphoreEvent(ws->StopEvent, tag, __LINE__);
        else
            OSSleep(10);
    }
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    OSCloseSemaphoreEvent(&ws->StopEvent, tag, __LINE__);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

// Wakes every request thread: its socket is shut down both ways, and the
// thread, which owns the socket, closes it as it ends. The socket as
// accepted stays open until the thread releases its record under section
// 2, so its number cannot belong to another connection here.
void ShutDownRequests(WorkingSet* ws) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    for (ConnectionData* connection = ws->Connections; connection; connection = connection->Next) {
        HTTPRequest* request = connection->Request;
        if (!request || request->Socket == -1)
            continue;
        TzkWexoDebugPrint("%s[%d]: shutdown request\n", ws->Name, request->SocketCopy);
        shutdown(request->SocketCopy, SHUT_RDWR);
        TzkWexoDebugPrint("%s[%d]: closed %s\n", ws->Name, request->SocketCopy, request->ClientAddressText);
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

bool ThreadsGone(WorkingSet* ws) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool gone = !ws->SchedulerThread && !ws->NotifierThread && !ws->ClientThread && !ws->SearchThread &&
                ws->ActiveRequestCount == 0;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return gone;
}

}  // namespace

void WEXOShutdownHTTPServer(WorkingSet* ws) {
    ServerProcessState& process = TheServerProcessState();
    if (!ws || !process.Exists(ws))
        return;
    TzkWexoDebugPrint("%s[%dw]: entering shutdown\n", ws->Name, CurrentPort(ws));
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool again = (ws->Flags & WsShutdownBegun) != 0;
    ws->Flags |= WsShuttingDown | WsShutdownBegun;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (again)
        return;
    DebugLabel(tag, __LINE__, "WEXOShutdownHTTPServer\n");
    TzkWexoDebugPrint("%s[%dw]: doing shutdown\n", ws->Name, CurrentPort(ws));
    if (IsMaster(ws) && ws->AgentConfiguration) {
        TzkWexoDebugPrint("%s[%dw]: Yes, Proxy shutting down..release agentconfiguration\n", ws->Name, CurrentPort(ws));
        DeleteAgentConfiguration(ws);
    }
    // An instance being removed takes its configuration record, and with it
    // its extension file and caches, along.
    if (ws->Flags & WsDeleteOwnRecordAtShutdown)
        DeleteConfigurationRecord(ws, ws->StartupInfo ? ws->StartupInfo->WEXOName : ws->Name);
    // Extensions are told outside section 2: they may call back into the server.
    for (WEXOIsapiReference* extension = ws->Extensions; extension; extension = extension->Next) {
        TzkWexoDebugPrint("%s[%dw]: %s->Termination\n", ws->Name, CurrentPort(ws), extension->Name);
        if (extension->TerminateExtension)
            extension->TerminateExtension(2);
    }

    ShutdownCommunications(ws);
    WaitForListenerThreads(ws);
    ShutDownRequests(ws);
    if (ws->SearchThread)
        TzkWexoSignalSearchThread(ws);
    // The TLS listener has ended already (WaitForListenerThreads); the stop
    // mark is not set again here, because it is the whole process's and
    // another instance may hold the listener by then.

    bool threadsGone = ThreadsGone(ws);
    const int64_t waitStart = OSMonotonicMilliseconds();
    for (int64_t waited = 0; !threadsGone && waited < ThreadWaitMilliseconds;
         waited = OSMonotonicMilliseconds() - waitStart) {
        if (waited == 0)
            TzkWexoDebugPrint("%s[%dw]: thread wait\n", ws->Name, CurrentPort(ws));
        OSSleep(ThreadLookMilliseconds);
        threadsGone = ThreadsGone(ws);
    }
    // No request is left to cause an event: what the event log holds back
    // (repeat counts, sums) is written now, whether or not this shutdown
    // is the last, since a process that holds an unload block may end
    // before it gives it back.
    WritePendingEvents();
    TzkWexoDebugPrint("%s[%dw]: release resources\n", ws->Name, CurrentPort(ws));
    FreeClientSSLContext(ws);

    TzkWexoDebugPrint("%s[-]: decrease instance\n", ws->Name);
    if (process.instanceCount > 0)
        --process.instanceCount;
    if (process.instanceCount > 0 || process.unloadBlockCount > 0)
        return;
    TzkWexoDebugPrint("%s[-]: debug off\n", ws->Name);
    StopDebugOutput();
    TzkWexoSetEventLogPath(nullptr);
    // A thread still alive may yet touch the instance: its pools stay then.
    if (threadsGone) {
        process.Remove(ws);
        TzkWexoFreePools(ws->MemoryRoot, tag, __LINE__);
    }
    OSFreeSSLCryptoLocks();
}
