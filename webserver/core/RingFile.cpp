#include "webserver/core/RingFile.h"

#include "webserver/os/BuildDirectory.h"
#include "webserver/os/OSFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

long ReadOffset(int fd) {
    char header[RingFileHeaderSize + 1] = {};
    if (pread(fd, header, RingFileHeaderSize, 0) != RingFileHeaderSize || header[8] != '\n')
        return 0;
    header[8] = '\0';
    char* end = nullptr;
    long offset = std::strtol(header, &end, 16);
    return end == header + 8 ? offset : 0;
}

void WriteHeader(int fd, long offset) {
    char header[RingFileHeaderSize + 1];
    std::snprintf(header, sizeof header, "%08X\n", static_cast<unsigned>(offset));
    WriteAll(fd, header, RingFileHeaderSize, 0);
}

}  // namespace

int WriteRingFile(const char* path, long limit, const char* text, size_t length) {
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        TzkWexoUnsafeBuildDirectoryEx(path, 0);
        fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0664);
        if (fd < 0)
            return -1;
    }
    long position = ReadOffset(fd);
    // An offset inside the header would overwrite it: start again as well.
    if (position < RingFileHeaderSize || position > limit) {
        WriteHeader(fd, RingFileHeaderSize);
        position = RingFileHeaderSize;
    }
    int written = WriteAll(fd, text, length, position) ? static_cast<int>(length) : -1;
    if (written > 0) {
        long reached = position + written;
        if (reached > limit)
            (void)ftruncate(fd, reached);
        WriteHeader(fd, reached);
    }
    close(fd);
    return written;
}
