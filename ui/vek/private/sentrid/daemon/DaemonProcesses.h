// Finding the running web daemon and ending it: the process list read from
// /proc, the daemon's pid file in the web server's base directory, and the
// wait for a daemon that was asked to stop.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Processes of this program's daemon: those of the caller's effective user
// whose argument 0 names this program (its file name) and that have an
// argument "-w" exactly as written; never this process.
std::vector<pid_t> FindDaemonProcesses();
bool IsDaemonRunning();
// Whether the process is one FindDaemonProcesses would list.
bool IsDaemonProcess(pid_t pid);

// "<base directory>/<program name>.pid".
std::string DaemonPidFile();
// Writes this process's id to the pid file (a temporary file renamed over
// it); false when it cannot.
bool WriteDaemonPidFile();
// Removes the pid file when it names this process.
void RemoveDaemonPidFile();
// The process the pid file names, or 0 when there is none or it is no
// longer this program's daemon.
pid_t DaemonFromPidFile();

// Waits up to `graceMilliseconds` for the processes to end, then sends
// SIGTERM to those still running this program's daemon, waits up to
// `termMilliseconds`, and only then sends SIGKILL. True when none runs any
// more.
bool EndDaemonProcesses(const std::vector<pid_t>& processes, int graceMilliseconds, int termMilliseconds);
