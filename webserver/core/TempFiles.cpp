#include "webserver/core/TempFiles.h"

#include "webserver/os/OSFiles.h"
#include "webserver/core/UniqueNames.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int Tries = 100;
constexpr int Flags = O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC;

// Creates "<directory>/<name><suffix>" with a new name from the function
// until one is free.
int CreateNamedFile(const char* directory, const char* suffix, std::string (*newName)(), std::string* path) {
    for (int n = 0; n < Tries; ++n) {
        std::string candidate = std::string(directory ? directory : ".") + "/" + newName() + (suffix ? suffix : "");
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

std::string Unique() {
    char name[16];
    return UniqueName(name);
}

}  // namespace

int CreateUniqueFile(const char* directory, const char* suffix, std::string* path) {
    return CreateNamedFile(directory, suffix, Unique, path);
}

std::string OwnedFileName() { return std::to_string(getpid()) + "-" + Unique(); }

int CreateOwnedFile(const char* directory, const char* suffix, std::string* path) {
    return CreateNamedFile(directory, suffix, OwnedFileName, path);
}

long OwnerOfFileName(const char* name) {
    if (!name)
        return 0;
    size_t digits = std::strspn(name, "0123456789");
    if (digits == 0 || digits > 9 || name[digits] != '-' || name[0] == '0')
        return 0;
    return std::atol(name);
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

bool ReplaceFileContents(const char* path, const void* data, size_t length, unsigned mode) {
    if (!path || !*path)
        return false;
    std::string target = path;
    size_t slash = target.find_last_of('/');
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::string temporary;
    int fd = CreateUniqueFile(directory.c_str(), ".tmp", &temporary);
    if (fd < 0)
        return false;
    bool written = WriteAll(fd, data, length) && fchmod(fd, static_cast<mode_t>(mode)) == 0 && fsync(fd) == 0;
    int cause = errno;
    if (close(fd) != 0 && written) {
        written = false;
        cause = errno;
    }
    if (written && rename(temporary.c_str(), path) != 0) {
        written = false;
        cause = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        errno = cause;
    }
    return written;
}
