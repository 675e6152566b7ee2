/*
 * Holds the process-wide side of the server's exported interface: the function pointers, the
 * instance and unload-block counts, and the stack size setting. The counts live in one shared
 * ServerProcessState, and dropping the last unload block stops the debug output.
 */
#include "webserver/core/DebugLog.h"
#include "webserver/core/EventLog.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/ServerApi.h"
#include "webserver/core/ServerProcessState.h"
#include "webserver/core/WebServicesSeam.h"

// Null until the application assigns them, so a call through one before that fails.
PWEXOStartupHTTPServer pWEXOStartupHTTPServer = nullptr;
PWEXOShutdownHTTPServer pWEXOShutdownHTTPServer = nullptr;
PWEXOBlockUnload pWEXOBlockUnload = nullptr;
PWEXOAllowUnload pWEXOAllowUnload = nullptr;
PWEXORegisterIsapiExtension pWEXORegisterIsapiExtension = nullptr;
PWEXOSetIsapiStackSize pWEXOSetIsapiStackSize = nullptr;

ServerProcessState& TheServerProcessState() {
    // Built on the first call, so code running during static initialization can use it as well.
    static ServerProcessState state;
    return state;
}

int WexoInstanceCount() { return TheServerProcessState().instanceCount; }

int WexoUnloadBlockCount() { return TheServerProcessState().unloadBlockCount; }

void WEXOBlockUnload() { ++TheServerProcessState().unloadBlockCount; }

void WEXOAllowUnload() {
    ServerProcessState& state = TheServerProcessState();
    int count = state.unloadBlockCount;
    // An allow without a matching block ends here and leaves the debug output running.
    if (count <= 0)
        return;
    // With two blocks, the first allow leaves 1 and returns; the second reaches 0 and goes on.
    if (--state.unloadBlockCount > 0)
        return;
    StopDebugOutput();
    // The last shutdown left the event log open for the block's holder.
    if (state.instanceCount == 0)
        TzkWexoSetEventLogPath(nullptr);
}

void WEXOSetIsapiStackSize(WorkingSet* ws, uint32_t size) {
    if (!ws || size <= 65536)
        return;
    // ConnectPort holds the same section, so this call can wait for a port search to finish.
    OSCriticalSection(SectionWorkingSet, "stacksize", __LINE__);
    ws->IsapiStackSize = size;
    OSEndCriticalSection(SectionWorkingSet, "stacksize", __LINE__);
}
