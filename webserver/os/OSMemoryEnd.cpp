// The line that tells the program's end for want of memory, written
// without allocating.
#include "webserver/os/OSMemoryEnd.h"

#include <cerrno>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

// Formats into a stack buffer and uses write directly, because stdio output might allocate a
// buffer.
void TellMemoryEnd(const char* what) {
    char line[256];
    rlimit limit{};
    int size;
    // The soft limit is in bytes: 1048576 is printed as 1024 KiB.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        size = std::snprintf(line, sizeof line,
                             "%s ends: no memory is left (%s); its address space is limited to %llu KiB "
                             "(ulimit -v)\n",
                             program_invocation_short_name, what,
                             static_cast<unsigned long long>(limit.rlim_cur / 1024));
    else
        size = std::snprintf(line, sizeof line, "%s ends: no memory is left (%s)\n", program_invocation_short_name,
                             what);
    if (size <= 0)
        return;
    // snprintf returns the length of the uncut text: for 300, only 255 characters are in the
    // buffer.
    size_t length = static_cast<size_t>(size) < sizeof line ? static_cast<size_t>(size) : sizeof line - 1;
    // write may take only a part; the loop goes on after it and gives up on an error or a count of
    // 0.
    for (size_t written = 0; written < length;) {
        ssize_t put = write(STDERR_FILENO, line + written, length - written);
        if (put <= 0)
            break;
        written += static_cast<size_t>(put);
    }
}
