// Telling what the server cannot use at its start.
#include "webserver/core/StartProblems.h"

#include "webserver/core/EventLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>

namespace {

void Tell(const char* format, va_list args) {
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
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
        std::lock_guard<std::mutex> hold(toldLock);
        if (!Told().insert(key).second)
            return;
    }
    va_list args;
    va_start(args, format);
    Tell(format, args);
    va_end(args);
}

void StartProblemGone(const std::string& key) {
    std::lock_guard<std::mutex> hold(toldLock);
    Told().erase(key);
}
