// The web daemon as the command line starts (-w) and stops (-k) it: the
// check for a running daemon, the daemon process with its parent waiting
// for the child's report, the stop that asks the daemon through its exit
// page and waits for it, and the stop inside the daemon.
#pragma once

#include <string>

// "-w": "already running" (exit code 0) when a daemon runs, after waiting
// up to 30 s for it to go under QUILLON; else the signal handlers, then the
// foreground server ("now") or the daemon. Returns the exit code of the
// foreground server or of the daemon's parent: 0 once the child reported
// its start, 1 when it reported a failure or ended without a report.
int StartDaemonRequest(bool foreground);
// "-k": "not running" (0), or asks the daemon's exit page to stop it,
// waits for its processes to end (SIGTERM after a time-out, SIGKILL only
// after another), and reports it stopped (0).
int StopDaemonRequest();

// The stop inside the server process (the exit page's killDiags): the
// server's main loop is told to end in order; under SENTRID_CD the CD is
// unmounted and ejected and the reboot script runs first.
void RequestDaemonStop();
