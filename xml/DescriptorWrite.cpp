/*
 * Writes a buffer with repeated write() calls, moving past each partial write until nothing is
 * left; a return of zero counts as failure.
 */
#include "xml/DescriptorWrite.h"

#include <cerrno>
#include <unistd.h>

bool WriteAll(int fd, const void* data, std::size_t length) {
    const char* at = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t done = ::write(fd, at, length);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        at += done;
        length -= static_cast<std::size_t>(done);
    }
    return true;
}
