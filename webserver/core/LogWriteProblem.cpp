// Telling on the standard error that a log cannot be written, and that it
// is written again.
#include "webserver/core/LogWriteProblem.h"

#include "webserver/core/ServerApi.h"

#include <cstdio>
#include <cstring>

void LogWriteProblem::After(bool written, const std::string& path, int error) {
    // Written straight to the standard error: the debug output may be the
    // very log that fails.
    if (serversOwn_ && !ServerProblemsOnStandardError()) {
        failing_ = !written;
        return;
    }
    if (!written && !failing_.exchange(true)) {
        std::fprintf(stderr, "%s %s cannot be written (%s): what it would hold is lost until it can.\n", what_,
                     path.c_str(), std::strerror(error));
        std::fflush(stderr);
    } else if (written && failing_.load(std::memory_order_relaxed) && failing_.exchange(false)) {
        std::fprintf(stderr, "%s %s is written again.\n", what_, path.c_str());
        std::fflush(stderr);
    }
}
