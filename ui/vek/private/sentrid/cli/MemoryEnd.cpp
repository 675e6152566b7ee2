// The program's end for want of memory: told once on the standard error,
// with the address-space limit that caused it, and exit code 1.
#include "ui/vek/private/sentrid/cli/MemoryEnd.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::terminate_handler earlierHandler = nullptr;

[[noreturn]] void EndOnMemoryException() {
    if (std::exception_ptr thrown = std::current_exception()) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::bad_alloc& error) {
            TellMemoryEnd(error.what());
            std::_Exit(1);
        } catch (...) {
        }
    }
    if (earlierHandler)
        earlierHandler();
    std::abort();
}

}  // namespace

void TellMemoryEnd(const char* what) {
    char line[256];
    rlimit limit{};
    int size;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        size = std::snprintf(line, sizeof line,
                             "sentrid ends: no memory is left (%s); its address space is limited to %llu KiB "
                             "(ulimit -v)\n",
                             what, static_cast<unsigned long long>(limit.rlim_cur / 1024));
    else
        size = std::snprintf(line, sizeof line, "sentrid ends: no memory is left (%s)\n", what);
    if (size <= 0)
        return;
    size_t length = static_cast<size_t>(size) < sizeof line ? static_cast<size_t>(size) : sizeof line - 1;
    for (size_t written = 0; written < length;) {
        ssize_t put = write(STDERR_FILENO, line + written, length - written);
        if (put <= 0)
            break;
        written += static_cast<size_t>(put);
    }
}

void EndOnUncaughtMemoryException() {
    std::terminate_handler previous = std::set_terminate(EndOnMemoryException);
    if (previous != EndOnMemoryException)
        earlierHandler = previous;
}
