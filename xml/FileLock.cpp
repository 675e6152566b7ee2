#include "xml/FileLock.h"

#include <unistd.h>

namespace {

// The file's length, with the position left where it was; -1 when the
// position cannot be read or restored.
off_t FileLength(int fd) {
    off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0)
        return -1;
    off_t length = ::lseek(fd, 0, SEEK_END);
    if (::lseek(fd, position, SEEK_SET) < 0)
        return -1;
    return length;
}

}  // namespace

int lockfile(int fd) { return ::lockf(fd, F_LOCK, FileLength(fd)); }

int unlockfile(int fd) { return ::lockf(fd, F_ULOCK, FileLength(fd)); }
