#include "webserver/roles/Scheduler.h"

#include "webserver/roles/CachePurges.h"
#include "webserver/http/ConnectionLimits.h"
#include "webserver/core/DebugLog.h"
#include "webserver/core/EventLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/Listeners.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSThreadIdle.h"
#include "webserver/os/OSThreads.h"
#include "webserver/os/OSWaitSet.h"
#include "webserver/roles/ServerConfiguration.h"
#include "webserver/core/UniqueNames.h"
#include "webserver/core/UserOptions.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <malloc.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

const char* const tag = "scheduler";
constexpr int PassMilliseconds = 1000;
constexpr int SleepSlice = 50;
constexpr int CleanUpTicks = 30;
constexpr unsigned ListenerCheckTicks = 10;
constexpr unsigned WbemHolderCheckTicks = 10;
constexpr int BusyRequestCount = 30;
constexpr int SoonReleaseSeconds = 10;

bool ShuttingDown(WorkingSet* ws) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool down = (ws->Flags & WsShuttingDown) != 0;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return down;
}

// The pause between passes, cut short by a shutdown.
void Pause(WorkingSet* ws) {
    for (int slept = 0; slept < PassMilliseconds && !ShuttingDown(ws); slept += SleepSlice)
        OSSleep(SleepSlice);
}

void TraceWakeUp(WorkingSet* ws, SchedulerState&) {
    if (DebugCategoryEnabled(DebugPort | DebugSSLServer))
        TzkWexoDebugPrint("In WEXOScheduler(), VEK wakes up, WorkingSet->Port:%d,%s---------->", CurrentPort(ws),
                          CurrentTimeText());
}

void BringBackOrphans(WorkingSet* ws, SchedulerState&) {
    if (IsMaster(ws) && ws->OrphanCountdown == 0)
        BringBackAnyOrphans(ws);
}

// An agent rereads a changed ACL file and takes the master's place once
// the WBEM port is free while its own listener still answers.
void WatchMaster(WorkingSet* ws, SchedulerState& state) {
    if (AgentOnly(ws) || IsMaster(ws))
        return;
    char path[300];
    struct stat information;
    if (TzkWexoGetAclFileName(ws, path, sizeof path) && stat(path, &information) == 0 &&
        information.st_mtime != state.aclTime) {
        if (state.tick != 0)
            TzkWexoReadACL(ws);
        state.aclTime = information.st_mtime;
    }
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool reconfiguring = (ws->Flags & WsReconfiguring) != 0;
    unsigned port = CurrentPort(ws);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (reconfiguring || TzkWexoIsPortBound(ws->WBEMPort, ws) || !AreWeListening(port, ws))
        return;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    ws->Port |= PortSearchAgain;
    ws->Flags |= WsReconfigurationRequested;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

// An agent that its start found with another program on the WBEM port
// asks the port's holder again every tenth pass (the start itself asked
// on the first): a master of this installation that was busy then is
// found, and the pass's registration goes to it.
void LookAgainAtWbemPort(WorkingSet* ws, SchedulerState& state) {
    // A holder that never answers holds the pass up to its 5 s cap: asked
    // only every tenth pass, the late connections are still closed in time.
    if (state.tick != 0 && state.tick % WbemHolderCheckTicks == 0 && !IsMaster(ws))
        LookAgainAtWbemPortHolder(ws);
}

// With SleepModeCheck on, every tenth tick: a listener that no longer
// answers (after the machine slept, say) is bound again on the same port.
void CheckOwnListener(WorkingSet* ws, SchedulerState& state) {
    if (state.tick % ListenerCheckTicks != 0)
        return;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool check = (ws->Flags & WsOptionSleepModeCheck) && !(ws->Flags & (WsReconfiguring | WsShutdownBegun)) &&
                 ws->ListenSocket != -1;
    unsigned port = CurrentPort(ws);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (!check || AreWeListening(port, ws))
        return;
    TzkWexoDebugPrint("%s: %d not listening\n", ws->Name, static_cast<int>(port));
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    ws->Port |= PortHold;
    ws->Flags |= WsRebindSamePort | WsReconfigurationRequested;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

void CarryOutReconfiguration(WorkingSet* ws, SchedulerState&) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool reconfigure = (ws->Flags & WsReconfigurationRequested) != 0;
    ws->Flags &= ~WsReconfigurationRequested;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (reconfigure)
        ReconfigureHttpServer(ws);
}

void RegisterWithMaster(WorkingSet* ws, SchedulerState&) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool registration = ws->RegistrationDone == 0;
    if (registration)
        ws->Flags |= WsRegistrationRequested;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (registration) {
        if (DebugCategoryEnabled(DebugConfiguration))
            TzkWexoDebugPrint("%s: notify proxy\n", ws->Name);
        RegisterWithProxy(ws);
    }
}

// A repeat count or a sum of the event log that has waited its minute.
void FlushEvents(WorkingSet*, SchedulerState&) { FlushEventLog(); }

void PurgeUserCaches(WorkingSet* ws, SchedulerState& state) { PurgeUserCachesOnTick(ws, state.tick); }

// Pools that requests gave back go to the system once idle for
// ReleaseFreeMemoryMinutes; after an accept thread found too many pools,
// or while many requests are active, once idle for 10 s. With no request
// active, and threads gone idle since the last time (giving back what they
// kept), the heap's free memory goes back to the system too.
void ReleaseIdlePools(WorkingSet* ws, SchedulerState& state) {
    int minutes = GetProcessOptionValues().ReleaseFreeMemoryMinutes;
    if (minutes == 0)
        return;
    int idle = minutes * 60;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (ws->Flags & WsReleaseMemoryNow) {
        ws->Flags &= ~WsReleaseMemoryNow;
        idle = SoonReleaseSeconds;
    }
    int active = static_cast<int>(ws->ActiveRequestCount);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (active > BusyRequestCount) {
        TzkWexoDebugPrint("%s: Too many active requests(%d), release memory now!\n", ws->Name, active);
        idle = SoonReleaseSeconds;
    }
    TzkWexoReleaseIdlePools(static_cast<int64_t>(state.now) - idle, tag, __LINE__);
    unsigned long worksEnded = OSThreadWorksEnded();
    if (active == 0 && worksEnded != state.trimmedWorks) {
        state.trimmedWorks = worksEnded;
        malloc_trim(0);
    }
}

// A request that has not come whole in time: nothing of it within the idle
// time-out (a TLS handshake included), or its head not whole within the
// head time-out, both from the accept or the last reply. Its own thread
// ends it at that deadline, a TLS session with its close_notify; the
// scheduler only steps in LateConnectionMarginMilliseconds later, for a
// thread that did not (a read that bytes trickling in keep alive), so that
// a thread slow to run on a loaded machine is not cut off under its own
// time-out.
bool RequestLate(const HTTPRequest* request, const ConnectionLimits& limits, int64_t now) {
    uint32_t phase = request->ReadPhase;
    int64_t waited = now - request->WaitStart - LateConnectionMarginMilliseconds;
    return (phase == ReadWaiting && waited > limits.IdleMilliseconds) ||
           (phase != ReadNone && waited > limits.HeadMilliseconds);
}

void ShutDownLateConnectionsNow(WorkingSet* ws, SchedulerState&) {
    ShutDownLateConnections(ws, OSMonotonicMilliseconds());
}

// The tick count, the countdown to the master's search for orphans, and
// the master's registry clean-up every 30 ticks.
void CountTick(WorkingSet* ws, SchedulerState& state) {
    ++state.tick;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool counting = ws->OrphanCountdown >= 0;
    if (counting)
        --ws->OrphanCountdown;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (!counting && IsMaster(ws) && state.tick % CleanUpTicks == 0) {
        if (DebugCategoryEnabled(DebugIsapi))
            TzkWexoDebugPrint("Scheduler calling cleanupIsapiList() with timer = %d\n", static_cast<int>(state.tick));
        if (cleanUpIsapiList(ws))
            SetupAgentConfiguration(ws);
    }
}

typedef void (*SchedulerStep)(WorkingSet* ws, SchedulerState& state);

// The steps of one pass, in order.
const SchedulerStep passSteps[] = {
    TraceWakeUp,                 // the wake-up line
    BringBackOrphans,            // the master's one search for orphaned agents
    WatchMaster,                 // an agent takes the master's place
    LookAgainAtWbemPort,         // an agent asks again what holds the WBEM port
    CheckOwnListener,            // sleep-mode check: rebind a dead listener
    CarryOutReconfiguration,     // a reconfiguration asked for
    RegisterWithMaster,          // registration with the master
    PurgeUserCaches,             // per-user cache purges, first pass and each period
    ReleaseIdlePools,            // idle pool memory back to the system
    ShutDownLateConnectionsNow,  // connections whose request is late
    FlushEvents,                 // event log counts and sums that are due
    CountTick,                   // tick count, orphan countdown, registry clean-up
};

}  // namespace

void SchedulerPass(WorkingSet* ws, SchedulerState& state) {
    for (SchedulerStep step : passSteps)
        step(ws, state);
}

void StartSchedulerThread(WorkingSet* ws) {
    if (!ws)
        return;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool start = !ws->SchedulerThread && !(ws->Flags & WsOptionScheduler) && !(ws->Flags & WsShuttingDown);
    if (start)
        ws->SchedulerThread = OSThreadStarting;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (start)
        OSStartThreadFor(&ws->SchedulerThread, SectionWorkingSet, "WEXOScheduler", WEXOScheduler,
                         static_cast<int>(ws->IsapiStackSize), ws);
}

void WEXOScheduler(void* workingSet) {
    WorkingSet* ws = static_cast<WorkingSet*>(workingSet);
    SchedulerState state;
    for (;;) {
        if (state.tick != 0)
            Pause(ws);
        if (ShuttingDown(ws))
            break;
        state.now = time(nullptr);
        SchedulerPass(ws, state);
    }
    TzkWexoDebugPrint("%s: shutdown\n", ws->Name);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    ws->SchedulerThread = nullptr;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

// Shuts down the connections whose request is late. Only shut down: the
// request thread, whose read then ends, closes its socket itself, so the
// number is never closed under it and given to another connection.
void ShutDownLateConnections(WorkingSet* ws, int64_t now) {
    ConnectionLimits limits = GetConnectionLimits();
    bool traced = DebugCategoryEnabled(DebugTiming) != 0;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (ws->ListenSocket != -1 || ws->SSLSocket != -1) {
        ++ws->BlockingCount;
        for (ActiveHTTPRequest* entry = ws->ActiveRequests; entry; entry = entry->Next) {
            HTTPRequest* request = entry->Request;
            if (traced) {
                char requestTime[32] = "";
                ctime_r(&entry->Time, requestTime);
                TzkWexoDebugPrint("WexoScheduler[-]: %s#%d currentTime='%.24s' requestTime='%.24s'\n",
                                  entry->File ? entry->File : "", entry->Line, CurrentTimeText(), requestTime);
            }
            if (request->Socket == -1 || !RequestLate(request, limits, now))
                continue;
            TzkWexoDebugPrint("%s: %d timeout, closing\n", ws->Name, request->SocketCopy);
            shutdown(request->SocketCopy, SHUT_RDWR);
        }
        if (ws->BlockingCount > 0 && --ws->BlockingCount == 0)
            OSWakeCriticalSectionWaiters(SectionWorkingSet);
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}
