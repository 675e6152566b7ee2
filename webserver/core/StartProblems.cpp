// Telling what the server cannot use at its start.
#include "webserver/core/StartProblems.h"

#include "webserver/core/EventLog.h"

#include <cstdarg>
#include <cstdio>

void TellStartProblem(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
    TzkWexoDebugPrint("%s\n", line);
    ReportEvent(EventSecurityError, 1, "%s\n", line);
}
