#include "webserver/core/RingFile.h"

#include "webserver/os/BuildDirectory.h"
#include "webserver/os/OSFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How far behind the write offset a torn record's end is looked for; more
// than the longest record.
constexpr size_t TornRecordMost = 16384;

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

// Blanks the rest of the older record that a write ending at `reached` ran
// into, up to the start of the next record, or cuts the file there when no
// record follows. The text behind the write offset, the oldest of the ring,
// then begins with a whole record.
void ClearTornRecord(int fd, long reached, const std::vector<std::string>& recordStarts) {
    struct stat information;
    if (fstat(fd, &information) != 0 || information.st_size <= reached)
        return;
    size_t left = static_cast<size_t>(information.st_size - reached);
    std::string old(left < TornRecordMost ? left : TornRecordMost, '\0');
    ssize_t got = pread(fd, &old[0], old.size(), reached);
    if (got <= 0)
        return;
    old.resize(static_cast<size_t>(got));
    for (size_t at = old.find('\n'); at != std::string::npos; at = old.find('\n', at + 1))
        for (const std::string& start : recordStarts)
            if (old.compare(at + 1, start.size(), start) == 0) {
                if (at > 0)
                    WriteAll(fd, std::string(at, ' ').data(), at, reached);
                return;
            }
    if (old.size() == left)
        (void)ftruncate(fd, reached);
}

}  // namespace

int WriteRingFile(const char* path, long limit, const char* text, size_t length,
                  const std::vector<std::string>* recordStarts) {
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
    struct stat before;
    long size = fstat(fd, &before) == 0 ? static_cast<long>(before.st_size) : position;
    int written = WriteAll(fd, text, length, position) ? static_cast<int>(length) : -1;
    if (written < 0) {
        // A write that stopped part way (a full disk) leaves no part of its
        // text: the file is cut back to its length before, or, where the
        // text went over older text, at the write offset, so that no torn
        // line stands behind it. The error stays the write's.
        int error = errno;
        (void)ftruncate(fd, position < size ? position : size);
        close(fd);
        errno = error;
        return -1;
    }
    if (written > 0) {
        long reached = position + written;
        if (reached > limit)
            (void)ftruncate(fd, reached);
        else if (recordStarts)
            ClearTornRecord(fd, reached, *recordStarts);
        WriteHeader(fd, reached);
    }
    close(fd);
    return written;
}
