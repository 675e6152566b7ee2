// The interrupt of a command-line test that the daemon does: its watcher
// thread, the cancel it sends and what it says.
#include "ui/vek/private/sentrid/cli/DaemonJobInterrupt.h"

#include "ui/vek/private/sentrid/cli/LocalDaemonClient.h"
#include "xml/Translator.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <system_error>

namespace {

// The pages' Cancel Testing: the Status page's form field.
constexpr const char* CancelPage = "/diagnostics/status.htm";
constexpr const char* CancelForm = "cancelTesting=";
// The exit code of a program ended by Ctrl-C.
constexpr int InterruptedExitCode = 130;
// How long the daemon may take to answer the cancel: a daemon that serves
// no page while the job runs never does, and the user hears so then.
constexpr int CancelAnswerSeconds = 15;

}  // namespace

DaemonJobInterrupt::DaemonJobInterrupt(std::string jobName) : job(std::move(jobName)) {
    sigemptyset(&signals);
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, number);
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    // Both threads are there before the job starts: an interrupt needs no
    // thread that the process could not start then.
    try {
        canceller = std::thread([this] { Cancel(); });
        watcher = std::thread([this] { Watch(); });
    } catch (const std::system_error&) {
        // Without them an interrupt ends the program as it would have.
        Stop();
    }
}

DaemonJobInterrupt::~DaemonJobInterrupt() { Stop(); }

void DaemonJobInterrupt::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock);
        ending = true;
        changed.notify_all();
    }
    for (std::thread* thread : {&watcher, &canceller})
        if (thread->joinable())
            thread->join();
    // An interrupt that came after the job's end acts as it would have
    // without the job.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void DaemonJobInterrupt::Cancel() {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return ending || cancelAsked; });
    if (!cancelAsked)
        return;
    hold.unlock();
    std::string failure = VekPostBeside(CancelPage, CancelForm);
    hold.lock();
    cancelFailure = failure;
    cancelAnswered = true;
    changed.notify_all();
}

std::string DaemonJobInterrupt::SendCancel() {
    std::unique_lock<std::mutex> hold(lock);
    cancelAsked = true;
    changed.notify_all();
    if (!changed.wait_for(hold, std::chrono::seconds(CancelAnswerSeconds), [this] { return cancelAnswered; }))
        return Translate("the daemon did not answer it within") + " " + std::to_string(CancelAnswerSeconds) + " s";
    return cancelFailure;
}

void DaemonJobInterrupt::Watch() {
    const timespec slice = {0, 100 * 1000 * 1000};
    const std::string goesOn = Translate(
        "its result goes to the test log and the Status page of the daemon, not to the output of this program");
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (ending)
                return;
        }
        siginfo_t information;
        if (sigtimedwait(&signals, &information, &slice) < 0)
            continue;
        if (cancelled) {
            std::cerr << Translate("Interrupted again: this program ends; the") << " " << job << " "
                      << Translate("was cancelled in the daemon and ends there") << ", " << goesOn << ".\n";
            std::cerr.flush();
            _exit(InterruptedExitCode);
        }
        std::cerr << Translate("Interrupted: cancelling the") << " " << job << " "
                  << Translate("in the daemon (as Cancel Testing on the Status page does)") << "...\n";
        std::cerr.flush();
        std::string failure = SendCancel();
        if (!failure.empty()) {
            std::cerr << Translate("The cancel could not be sent") << " (" << failure << "): " << Translate("the")
                      << " " << job << " " << Translate("goes on in the daemon") << ", " << goesOn << ".\n";
            std::cerr.flush();
            _exit(InterruptedExitCode);
        }
        cancelled = true;
        // The daemon took the cancel; whether it stopped the job, or the
        // job had ended first, only the job's result tells.
        std::cerr << Translate("The daemon took the cancel of the") << " " << job << "; "
                  << Translate("its result is written when the daemon has stopped it") << ".\n";
        std::cerr.flush();
    }
}
