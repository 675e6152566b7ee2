// The signal handlers of the web daemon and the foreground server, and the
// pipe through which signals and stop requests reach the main thread.
#include "ui/vek/private/sentrid/daemon/DaemonSignals.h"

#include "webserver/core/ServerApi.h"
#include "xml/DebugOutput.h"
#include "xml/Translator.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

constexpr char StopByte = 0;

struct SignalRow {
    int number;
    const char* text;
};

const SignalRow signalRows[] = {
    {SIGHUP, "Hangup or end of controlling process"},
    {SIGINT, "Interrupt from keyboard"},
    {SIGILL, "Illegal instruction"},
    {SIGABRT, "Abort signal or uncaught exception"},
    {SIGFPE, "Floating point exception"},
    {SIGSEGV, "Segmentation violation"},
    {SIGPIPE, "Broken pipe"},
    {SIGALRM, "Timer signal from alarm"},
    {SIGTERM, "Termination signal"},
};
constexpr int faultSignals[] = {SIGILL, SIGABRT, SIGFPE, SIGSEGV, SIGPIPE, SIGALRM};
constexpr int faultCount = sizeof faultSignals / sizeof faultSignals[0];
// What each fault signal did before ours: the default action, or a
// sanitizer's report in a sanitizer build.
struct sigaction earlierActions[faultCount];

// The translated lines "SIGNAL(n): text\n", made before any handler runs, so
// that a handler only copies bytes.
constexpr int SignalLimit = 65;
char signalLines[SignalLimit][160];
char signalTexts[SignalLimit][128];

int wakePipe[2] = {-1, -1};
volatile sig_atomic_t daemonChild = 0;
std::function<void()> orderlyEnd;

void WriteText(int fd, const char* text) {
    size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// Fault signals: the trace and the line, then the action there was before
// (the default, or a sanitizer's report). A fault of the program itself
// returns and happens again under that action, with its own address and
// stack; a signal sent from outside is raised again with its default action.
void FaultHandler(int signalNumber, siginfo_t* info, void*) {
    struct sigaction earlier = {};
    earlier.sa_handler = SIG_DFL;
    for (int n = 0; n < faultCount; ++n)
        if (faultSignals[n] == signalNumber)
            earlier = earlierActions[n];
    sigaction(signalNumber, &earlier, nullptr);
    if (DebugOutputEnabled()) {
        dbgprinttrace_signalsafe();
        if (signalNumber > 0 && signalNumber < SignalLimit)
            WriteText(STDERR_FILENO, signalLines[signalNumber]);
    }
    bool ownFault = (signalNumber == SIGSEGV || signalNumber == SIGILL || signalNumber == SIGFPE) && info &&
                    info->si_code > 0;
    if (!ownFault) {
        // Sent from outside: it ends the process as the signal does, never
        // through a sanitizer's fault report.
        struct sigaction standard = {};
        standard.sa_handler = SIG_DFL;
        sigaction(signalNumber, &standard, nullptr);
        raise(signalNumber);
    }
}

// SIGINT, SIGTERM and SIGHUP: the number goes to the main thread. While
// the server starts, the main thread is in the start's tries: SIGINT and
// SIGTERM end them.
void WakeHandler(int signalNumber) {
    int saved = errno;
    if (signalNumber == SIGINT || signalNumber == SIGTERM)
        WEXOAbandonStartup();
    char byte = static_cast<char>(signalNumber);
    ssize_t ignored = write(wakePipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

void Handle(int signalNumber, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

void PrepareTexts() {
    for (int n = 1; n < SignalLimit; ++n) {
        std::string text = Translate("Signal received") + ": " + std::to_string(n);
        for (const SignalRow& row : signalRows)
            if (row.number == n)
                text = Translate(row.text);
        std::snprintf(signalTexts[n], sizeof signalTexts[n], "%s", text.c_str());
        std::snprintf(signalLines[n], sizeof signalLines[n], "SIGNAL(%d): %s\n", n, signalTexts[n]);
    }
}

// The main thread's part of a signal: log, end in order, act.
[[noreturn]] void ActOnSignal(int signalNumber) {
    dbgprintf("SIGNAL(%d): %s\n", signalNumber, SignalText(signalNumber));
    if (orderlyEnd)
        orderlyEnd();
    if (daemonChild && signalNumber == SIGINT)
        std::exit(1);
    signal(signalNumber, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signalNumber);
    std::_Exit(128 + signalNumber);
}

}  // namespace

void InstallSignalHandlers(bool foreground) {
    PrepareTexts();
    // The first backtrace loads the unwinder; done now, not in a handler.
    void* frames[4];
    backtrace(frames, 4);
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wakePipe[0] = wakePipe[1] = -1;
    for (int n = 0; n < faultCount; ++n) {
        struct sigaction action = {};
        action.sa_sigaction = FaultHandler;
        sigemptyset(&action.sa_mask);
        // On the thread's alternate stack where it has one (a sanitizer
        // gives every thread one), so that a stack overflow reaches the
        // handler and the sanitizer's report after it.
        action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
        struct sigaction earlier = {};
        sigaction(faultSignals[n], &action, &earlier);
        // Installed twice: the first installation's action stays the one
        // to chain to.
        if (earlier.sa_sigaction != FaultHandler)
            earlierActions[n] = earlier;
    }
    Handle(SIGHUP, WakeHandler);
    Handle(SIGTERM, WakeHandler);
    if (foreground)
        Handle(SIGINT, WakeHandler);
}

void UseDaemonSignalActions() {
    daemonChild = 1;
    signal(SIGHUP, SIG_IGN);
    Handle(SIGINT, WakeHandler);
}

void SetOrderlyEnd(std::function<void()> end) { orderlyEnd = std::move(end); }

bool WaitForDaemonEvent(int milliseconds) {
    if (wakePipe[0] < 0) {
        usleep(static_cast<useconds_t>(milliseconds) * 1000);
        return false;
    }
    pollfd wait = {wakePipe[0], POLLIN, 0};
    int ready = poll(&wait, 1, milliseconds);
    if (ready <= 0)
        return false;
    bool stop = false;
    char bytes[16];
    ssize_t n;
    while ((n = read(wakePipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] != StopByte)
                ActOnSignal(bytes[i]);
            stop = true;
        }
    return stop;
}

void WakeDaemon() {
    if (wakePipe[1] < 0)
        return;
    char byte = StopByte;
    ssize_t ignored = write(wakePipe[1], &byte, 1);
    (void)ignored;
}

const char* SignalText(int signalNumber) {
    if (signalNumber > 0 && signalNumber < SignalLimit && signalTexts[signalNumber][0])
        return signalTexts[signalNumber];
    return "";
}
