#include "xml/DebugOutput.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// A plain flag in spirit: relaxed loads and stores, no ordering.
std::atomic<bool> debugSwitch{false};

// The console that debug output also goes to: "/dev/tty1", or what the
// setting SENTRID_DEBUG_CONSOLE names (empty: no console). Read once at
// load, so the signal-safe trace can use it too.
std::string ReadConsoleSetting() {
    const char* configured = std::getenv("SENTRID_DEBUG_CONSOLE");
    return configured ? configured : "/dev/tty1";
}

const std::string consolePath = ReadConsoleSetting();

}  // namespace

int OpenDebugConsole() {
    if (consolePath.empty())
        return -1;
    return ::open(consolePath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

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
    int fd = OpenDebugConsole();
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
