// Signals of the web daemon and the foreground server. Fault signals write
// a stack trace and the signal's line to the debug output from the handler
// itself (async-signal-safely), then take the action they had before
// (the default, or a sanitizer's report in a sanitizer build). SIGINT,
// SIGTERM and SIGHUP only wake the main thread through a pipe; the main
// thread logs them, ends the server in order and then acts: the daemon
// exits with 1 after SIGINT, otherwise the signal's default action ends
// the process. The same pipe wakes the main thread when the server is
// asked to stop.
#pragma once

#include <functional>

// Installs the handlers: the fault signals (SIGILL, SIGABRT, SIGFPE,
// SIGSEGV, SIGPIPE, SIGALRM) and SIGHUP, SIGTERM, and SIGINT in the
// foreground; the texts are translated now. The web server's start later
// ignores SIGPIPE.
void InstallSignalHandlers(bool foreground);
// The daemon's child: SIGHUP ignored, SIGINT ends with exit code 1.
void UseDaemonSignalActions();

// What ends the server in order before a signal's action (deleting the
// extension, removing the daemon's files); set by the daemon and the
// foreground server.
void SetOrderlyEnd(std::function<void()> end);

// Waits up to the time for a stop request or a signal. A signal is handled
// here and never returns; true when a stop request woke the wait.
bool WaitForDaemonEvent(int milliseconds);
// Wakes the main thread's wait: called by the stop request, on any thread.
void WakeDaemon();

// The translated text of a signal: the table's, else "Signal received: N".
const char* SignalText(int signalNumber);
