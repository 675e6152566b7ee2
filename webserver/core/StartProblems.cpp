// Telling what the server cannot use at its start.
#include "webserver/core/StartProblems.h"

#include "webserver/core/EventLog.h"
#include "webserver/core/ServerApi.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>

namespace {

std::atomic<bool> onStandardError{true};
constexpr size_t KeptMost = 8;
std::mutex keptLock;
// Built at the first call, so it can be used whatever the order in which static objects start.
// Callers hold keptLock.
std::deque<std::string>& Kept() {
    static std::deque<std::string> kept;
    return kept;
}

// A message over 1023 characters is cut. The line goes to the standard error or to the kept list,
// not to both; the other two outputs get it either way.
void Tell(const char* format, va_list args) {
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    if (ServerProblemsOnStandardError()) {
        std::fprintf(stderr, "%s\n", line);
        std::fflush(stderr);
    } else {
        std::lock_guard<std::mutex> hold(keptLock);
        // The ninth line pushes out the oldest, so the newest eight remain.
        if (Kept().size() == KeptMost)
            Kept().pop_front();
        Kept().push_back(line);
    }
    TzkWexoDebugPrint("%s\n", line);
    ReportEvent(EventSecurityError, 1, "%s\n", line);
}

std::mutex toldLock;
std::set<std::string>& Told() {
    static std::set<std::string> told;
    return told;
}

}  // namespace

void TellStartProblem(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Tell(format, args);
    va_end(args);
}

void TellStartProblemOnce(const std::string& key, const char* format, ...) {
    {
        // The key goes in before the line is told, so two threads with the same problem tell it
        // once. The block ends the lock before Tell does its output.
        std::lock_guard<std::mutex> hold(toldLock);
        if (!Told().insert(key).second)
            return;
    }
    va_list args;
    va_start(args, format);
    Tell(format, args);
    va_end(args);
}

void KeepServerProblemsOffStandardError() { onStandardError = false; }
bool ServerProblemsOnStandardError() { return onStandardError.load(std::memory_order_relaxed); }

// Empties the list as it reads it: a second call returns an empty text unless new lines came.
std::string TakeKeptServerProblems() {
    std::lock_guard<std::mutex> hold(keptLock);
    std::string lines;
    for (const std::string& line : Kept())
        lines += line + "\n";
    Kept().clear();
    return lines;
}

void StartProblemGone(const std::string& key) {
    std::lock_guard<std::mutex> hold(toldLock);
    Told().erase(key);
}
