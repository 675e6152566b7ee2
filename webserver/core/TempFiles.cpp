#include "TempFiles.h"

#include "UniqueNames.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int Tries = 100;
constexpr int Flags = O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC;
}  // namespace

int CreateUniqueFile(const char* directory, const char* suffix, std::string* path) {
    for (int n = 0; n < Tries; ++n) {
        char name[16];
        std::string candidate = std::string(directory ? directory : ".") + "/" + UniqueName(name) + (suffix ? suffix : "");
        int fd = open(candidate.c_str(), Flags, 0600);
        if (fd >= 0) {
            if (path)
                *path = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

int CreateExclusiveFile(const char* path) {
    for (int n = 0; n < Tries; ++n) {
        int fd = open(path, Flags, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
        if (unlink(path) != 0 && errno != ENOENT)
            return -1;
    }
    errno = EEXIST;
    return -1;
}
