#include "DebugOutput.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// A plain flag in spirit: relaxed loads and stores, no ordering.
std::atomic<bool> debugSwitch{false};

const char kConsole[] = "/dev/tty1";

}  // namespace

void EnableDebugOutput(bool on) { debugSwitch.store(on, std::memory_order_relaxed); }

bool SetDebugOutput(bool on) { return debugSwitch.exchange(on, std::memory_order_relaxed); }

bool DebugOutputEnabled() { return debugSwitch.load(std::memory_order_relaxed); }

int dbgprintf(const char* format, ...) {
    if (!DebugOutputEnabled())
        return 0;
    va_list args;
    va_start(args, format);
    va_list forLog;
    va_copy(forLog, args);
    va_list forConsole;
    va_copy(forConsole, args);

    int written = std::vfprintf(stderr, format, args);
    std::fflush(stderr);

    vsyslog(LOG_INFO, format, forLog);

    // The console only when it is there: never create the file, and never
    // let it become the controlling terminal of a daemon.
    int fd = ::open(kConsole, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        if (FILE* console = ::fdopen(fd, "w")) {
            std::vfprintf(console, format, forConsole);
            std::fclose(console);
        } else {
            ::close(fd);
        }
    }

    va_end(forConsole);
    va_end(forLog);
    va_end(args);
    return written;
}
