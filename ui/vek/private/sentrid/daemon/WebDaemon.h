// The web side of sentrid as a process: the foreground server of
// "sentrid -w now", the discovery passes that fill the identification
// result, and the stop that ends the server.
#pragma once

#include "ui/vek/private/sentrid/cli/SentridExport.h"

#include <atomic>
#include <string>

// Set once the server has started; the server's main loop runs while it
// holds. StopDaemon clears it.
SENTRID_EXPORT extern std::atomic<bool> serverActive;

// Runs the diagnostics server in this process: starts the extension (a
// failure raises std::runtime_error "Unable to start DiagVekServer"), sets
// the language, starts the engine (a failure raises JvrError "Unable to
// Initialize Diagnostics"), identifies the hardware, then serves until
// StopDaemon. Returns the exit code, 0.
int RunForegroundServer(const std::string& language, const std::string& commandLine);

// Under diagWEXOMutex: the pages' and the engine's language, the boot
// environment's language under QUILLON, and the translator with "vqt".
void SetUpServerLanguage(const std::string& language);

// Sends "<diagID/>" pass after pass, each under diagWEXOMutex, keeping the
// reply as the identification result, until it reports 100 percent or the
// server is stopped; waits `pauseMilliseconds` after each pass. A complete
// result already held (a page took it meanwhile) ends the passes as it is.
void RunDiscoveryPasses(unsigned pauseMilliseconds);

// Ends the server (the exit page's killDiags): its main loop sees
// serverActive cleared and shuts down in order (RequestDaemonStop).
SENTRID_EXPORT void StopDaemon();
// Whether a stop of this process's server was asked for (StopDaemon, a
// signal): a request that waits a long time (an unattended test) ends its
// wait then, so that the server's end never waits for it.
SENTRID_EXPORT bool DaemonStopAsked();
// Marks the stop as asked (RequestDaemonStop and the signals' end do);
// a server's start clears the mark.
void MarkDaemonStopAsked();
void ClearDaemonStopAsked();
