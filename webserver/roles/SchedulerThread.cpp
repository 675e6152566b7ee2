#include "Scheduler.h"

#include "CachePurges.h"
#include "DebugLog.h"
#include "Listeners.h"
#include "OSCriticalSections.h"
#include "OSThreads.h"
#include "ServerConfiguration.h"
#include "UniqueNames.h"
#include "WebServicesSeam.h"
#include "WorkingSet.h"

#include <sys/stat.h>

namespace {

const char* const tag = "scheduler";
constexpr int PassMilliseconds = 1000;
constexpr int SleepSlice = 50;
constexpr int CleanUpTicks = 30;

struct SchedulerState {
    unsigned tick = 0;
    time_t aclTime = 0;
};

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

bool AgentOnly(const WorkingSet* ws) { return ws->StartupInfo && (ws->StartupInfo->Flags & StartupAgentOnly); }

// An agent rereads a changed ACL file and takes the master's place once
// the WBEM port is free while its own listener still answers.
void WatchMaster(WorkingSet* ws, SchedulerState& state) {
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

void Pass(WorkingSet* ws, SchedulerState& state) {
    if (DebugCategoryEnabled(DebugPort | DebugSSLServer))
        TzkWexoDebugPrint("In WEXOScheduler(), VEK wakes up, WorkingSet->Port:%d,%s---------->", CurrentPort(ws),
                          CurrentTimeText());
    if (IsMaster(ws) && ws->OrphanCountdown == 0)
        BringBackAnyOrphans(ws);
    if (!AgentOnly(ws) && !IsMaster(ws))
        WatchMaster(ws, state);

    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool reconfigure = (ws->Flags & WsReconfigurationRequested) != 0;
    ws->Flags &= ~WsReconfigurationRequested;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (reconfigure)
        ReconfigureHttpServer(ws);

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
    PurgeUserCachesOnTick(ws, state.tick);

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

}  // namespace

void StartSchedulerThread(WorkingSet* ws) {
    if (!ws)
        return;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (!ws->SchedulerThread && !(ws->Flags & WsOptionScheduler) && !(ws->Flags & WsShuttingDown))
        ws->SchedulerThread =
            OSStartThread("WEXOScheduler", WEXOScheduler, static_cast<int>(ws->IsapiStackSize), ws);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

void WEXOScheduler(void* workingSet) {
    WorkingSet* ws = static_cast<WorkingSet*>(workingSet);
    SchedulerState state;
    for (;;) {
        if (state.tick != 0)
            Pause(ws);
        if (ShuttingDown(ws))
            break;
        Pass(ws, state);
    }
    TzkWexoDebugPrint("%s: shutdown\n", ws->Name);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    ws->SchedulerThread = nullptr;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}
