// Ctrl-C of a command-line test that the running daemon does for it: the
// interrupt (SIGINT, and SIGTERM and SIGHUP alike) ends the job it started
// in the daemon as the Status page's Cancel Testing does, and says so; the
// daemon then answers with the job's status as it stopped, which the
// program writes as ever (the result of a cancelled job). Where the cancel
// cannot be sent, or at a second interrupt, the program ends at once with
// 130 and says that the job goes on in the daemon and where its result
// goes. The job's name is the one the messages use.
#pragma once

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>

class DaemonJobInterrupt {
public:
    // Takes the three signals from this thread and the threads it starts
    // from now on, until the destructor gives them back.
    explicit DaemonJobInterrupt(std::string jobName);
    ~DaemonJobInterrupt();
    DaemonJobInterrupt(const DaemonJobInterrupt&) = delete;
    DaemonJobInterrupt& operator=(const DaemonJobInterrupt&) = delete;

    // Whether the job was cancelled by an interrupt.
    bool Cancelled() const { return cancelled.load(); }

private:
    void Stop();
    // The watcher: waits for the signals and says what they did.
    void Watch();
    // The canceller: posts the cancel once the watcher asks for it.
    void Cancel();
    // Asks the canceller and waits for the daemon's answer, for a while:
    // empty once the daemon took the cancel, else what failed.
    std::string SendCancel();

    std::string job;
    sigset_t signals;
    sigset_t previous;
    std::atomic<bool> cancelled{false};
    std::mutex lock;
    std::condition_variable changed;
    bool ending = false;
    bool cancelAsked = false;
    bool cancelAnswered = false;
    std::string cancelFailure;
    std::thread watcher;
    std::thread canceller;
};
