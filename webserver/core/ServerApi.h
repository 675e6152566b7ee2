// The exported interface of the web server: starting and stopping server
// instances, and the pointer variables through which the diagnostics
// application calls it.
#pragma once

#include "webserver/core/WexoStartupInfo.h"
#include "webserver/core/WorkingSet.h"

#include <cstdint>
#include <string>

// Start statuses; any other value is the error number of a failed socket call.
enum : int {
    WexoStarted = 0,
    WexoOutOfMemory = 1,
    WexoBadStartRecord = 3,
    WexoTlsLibraryFailed = 4,
    WexoAlreadyRunning = 5,
    WexoNoHostEntity = 9,
    WexoPlatformFailed = 13,
    WexoClockNegative = 15,
    WexoBaseDirectoryUnusable = 20,  // told on the standard error (TellStartProblem)
};

// Makes an instance from the start record (up to five tries 1000 ms apart;
// one only when its base directory cannot be used); *ws receives it, or
// none when the status is not 0.
int WEXOStartupHTTPServer(WEXOStartupInfo* info, WorkingSet** ws);
// Ends the tries of a start at once, the last try's status standing: what
// SIGTERM and SIGINT ask for while the server starts. Async-signal-safe.
void WEXOAbandonStartup();

// A process that starts an instance only to ask the running server (the
// command line's requests) keeps the standard error for its own lines from
// then on: what that instance cannot use (a base directory that takes no
// write, its event log) is the running server's to tell. The lines still go
// to the debug output and the security log, and the last few are kept for
// the process to tell should the instance not start.
void KeepServerProblemsOffStandardError();
bool ServerProblemsOnStandardError();
// The start problems kept since the last call, one a line (the newest
// few); they are then forgotten.
std::string TakeKeptServerProblems();

// Stops the instance; without one, or a second time, it does nothing.
void WEXOShutdownHTTPServer(WorkingSet* ws);
void WEXOBlockUnload();
// When the block count drops to 0 the debug output is switched off.
void WEXOAllowUnload();
// Sizes above 65536 bytes are stored in IsapiStackSize.
void WEXOSetIsapiStackSize(WorkingSet* ws, uint32_t size);

typedef int (*PWEXOStartupHTTPServer)(WEXOStartupInfo*, WorkingSet**);
typedef void (*PWEXOShutdownHTTPServer)(WorkingSet*);
typedef void (*PWEXOBlockUnload)();
typedef void (*PWEXOAllowUnload)();
typedef int (*PWEXORegisterIsapiExtension)(WorkingSet*, const WEXOIsapiExtension*);
typedef void (*PWEXOSetIsapiStackSize)(WorkingSet*, uint32_t);

// Set by the application to the functions above before it starts a server.
extern PWEXOStartupHTTPServer pWEXOStartupHTTPServer;
extern PWEXOShutdownHTTPServer pWEXOShutdownHTTPServer;
extern PWEXOBlockUnload pWEXOBlockUnload;
extern PWEXOAllowUnload pWEXOAllowUnload;
extern PWEXORegisterIsapiExtension pWEXORegisterIsapiExtension;
extern PWEXOSetIsapiStackSize pWEXOSetIsapiStackSize;

// Instances started and not yet shut down, and the unload-block count.
int WexoInstanceCount();
int WexoUnloadBlockCount();
