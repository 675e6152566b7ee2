#include "platform/jvrcommon/base/SystemException.h"

#include "platform/jvrcommon/base/JvrStrings.h"

#include <csignal>
#include <cstdio>
#include <mutex>

namespace {

const int faultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction previousActions[sizeof faultSignals / sizeof faultSignals[0]];
thread_local bool faultsAsExceptions = false;

void OnFault(int signalNumber, siginfo_t* info, void* context) {
    if (faultsAsExceptions)
        throw SystemException(signalNumber, info ? info->si_addr : nullptr);

    // Not our thread's fault: hand it to whoever handled it before (a
    // sanitizer, say), or restore the default action, which takes effect
    // when the faulting instruction runs again.
    for (size_t i = 0; i < sizeof faultSignals / sizeof faultSignals[0]; ++i) {
        if (faultSignals[i] != signalNumber)
            continue;
        const struct sigaction& previous = previousActions[i];
        if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
            previous.sa_sigaction(signalNumber, info, context);
        } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signalNumber);
        } else {
            signal(signalNumber, SIG_DFL);
            // A fault raised by kill() or raise() does not repeat by itself.
            if (info && info->si_code <= 0)
                raise(signalNumber);
        }
        return;
    }
}

void InstallHandlers() {
    struct sigaction action = {};
    action.sa_sigaction = OnFault;
    // SA_NODEFER: the handler leaves by a throw, never by returning, so the
    // signal must not stay blocked behind it.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof faultSignals / sizeof faultSignals[0]; ++i)
        sigaction(faultSignals[i], &action, &previousActions[i]);
}

const char* SignalText(int signalNumber) {
    switch (signalNumber) {
    case SIGSEGV: return "invalid memory access";
    case SIGBUS: return "bus error";
    case SIGFPE: return "arithmetic fault";
    case SIGILL: return "illegal instruction";
    default: return "fault";
    }
}

}  // namespace

SystemException::SystemException(int signal, const void* address) : signalNumber(signal), faultAddress(address) {}

std::string SystemException::GetDescription() const {
    return strprintf("%s (signal %d) at address %p", SignalText(signalNumber), signalNumber, faultAddress);
}

void InitializeSystemException() {
    static std::once_flag installed;
    std::call_once(installed, InstallHandlers);
    faultsAsExceptions = true;
}

void LogSystemException(void* exception) {
    std::string text = exception ? static_cast<const SystemException*>(exception)->GetDescription()
                                 : std::string("unknown fault");
    std::fprintf(stderr, "System exception: %s\n", text.c_str());
}
