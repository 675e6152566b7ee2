// A log the server writes as it goes (the event log, the debug file, the
// request log) that cannot be written, a full disk say: the failure is told
// in one line on the standard error, once while it lasts, and so is the
// first write that succeeds after it, so that the gap in the log shows.
#pragma once

#include <atomic>
#include <string>

class LogWriteProblem {
public:
    // `what` names the log in the lines ("The event log"); a log of the
    // server's own is told only where its problems are
    // (ServerProblemsOnStandardError, ServerApi.h).
    explicit LogWriteProblem(const char* what, bool serversOwn = false) : what_(what), serversOwn_(serversOwn) {}
    LogWriteProblem(const LogWriteProblem&) = delete;
    LogWriteProblem& operator=(const LogWriteProblem&) = delete;

    // After each write of the log at `path`: whether it was written whole,
    // and the error (errno) when not.
    void After(bool written, const std::string& path, int error);

private:
    const char* what_;
    bool serversOwn_;
    std::atomic<bool> failing_{false};
};
