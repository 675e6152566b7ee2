/*
 * Keeps the base directory behind a mutex and wraps the POSIX file calls. Readers of the setting
 * take a copy of the path under the lock and work on the copy, so a change at run time never
 * alters a path in use. The read and write helpers loop until everything is moved, and sopen joins
 * opening, locking and truncating into one step that either yields a locked descriptor or leaves
 * none open.
 */
#include "webserver/os/OSFiles.h"

#include "webserver/os/OSDebugOutput.h"
#include "platform/outside/FixedPath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct BaseDirectorySetting {
    std::mutex lock;
    std::string path;
    BaseDirectorySetting() { Reset(); }
    // Reads the environment anew at each call, so a reset returns to the variable's value when
    // that is set and not empty, and to the built-in default otherwise.
    void Reset() {
        const char* fromEnvironment = std::getenv(OSBaseDirectoryVariable);
        path = fromEnvironment && *fromEnvironment ? fromEnvironment : FixedPath(OSDefaultBaseDirectory);
    }
};

BaseDirectorySetting& TheBaseDirectory() {
    static BaseDirectorySetting setting;
    return setting;
}

std::string BaseDirectory() {
    BaseDirectorySetting& setting = TheBaseDirectory();
    std::lock_guard<std::mutex> hold(setting.lock);
    // The returned copy is made before the lock is released.
    return setting.path;
}

// On entry *size is the buffer's room, on return the text's full length, even when it was cut.
// With room 4, "/var/x" leaves "/va" and a terminator, and *size becomes 6. A null buffer or a
// room of 0 or less changes nothing.
void CopyCut(const std::string& text, char* buffer, int* size) {
    if (!buffer || !size || *size <= 0)
        return;
    size_t room = static_cast<size_t>(*size) - 1;
    size_t n = text.size() < room ? text.size() : room;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    *size = static_cast<int>(text.size());
}

}  // namespace

bool WriteAll(int descriptor, const void* data, size_t length, off_t position) {
    const char* at = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = position < 0 ? write(descriptor, at, length) : pwrite(descriptor, at, length, position);
        if (n < 0 && errno == EINTR)
            continue;
        // A count of 0 ends the loop too, since retrying without progress might never finish.
        if (n <= 0)
            return false;
        at += n;
        length -= static_cast<size_t>(n);
        if (position >= 0)
            position += n;
    }
    return true;
}

bool ReadAll(int descriptor, std::string* text) {
    // Server threads have small stacks: the block lives on the heap.
    std::vector<char> block(16384);
    for (;;) {
        ssize_t n = read(descriptor, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text->append(block.data(), static_cast<size_t>(n));
    }
}

void OSSetBaseDirectory(const char* path) {
    BaseDirectorySetting& setting = TheBaseDirectory();
    std::lock_guard<std::mutex> hold(setting.lock);
    if (path && *path)
        setting.path = path;
    else
        setting.Reset();
}

char* OSGetBaseDirectory(char* buffer, int size) {
    // CopyCut overwrites the size it is given with the full length; the copy takes that value and
    // it is dropped here, so the caller gets no sign of a cut.
    int room = size;
    CopyCut(BaseDirectory(), buffer, &room);
    return buffer;
}

char* OSGetBaseDirectory(char* buffer, int size, const char* /*requested*/) { return OSGetBaseDirectory(buffer, size); }

void OSWriteConsoleBug(const char* text) {
    if (!text)
        return;
    std::string path = BaseDirectory() + "/console.bug";
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0664);
    if (fd < 0)
        return;
    ssize_t ignored = write(fd, text, std::strlen(text));
    (void)ignored;
    close(fd);
}

int OSMakeDirectory(const char* path) {
    int result = mkdir(path, 0775);
    if (result == 0)
        chmod(path, 0775);
    return result;
}

int sopen(const char* path, int flags, int lockType, int mode) {
    // The system refuses a write lock on a descriptor that is not open for writing. Only the
    // access bits are exchanged; the other flags stay.
    if (lockType == OSLockWrite && (flags & O_ACCMODE) == O_RDONLY)
        flags = (flags & ~O_ACCMODE) | O_RDWR;
    // Truncating before the lock is held would destroy a file that another
    // process has locked: cut it only once the lock is ours.
    bool truncate = (flags & O_TRUNC) != 0;
    int fd = open(path, (flags & ~O_TRUNC) | O_CLOEXEC, mode);
    if (OSDebugEnabled(OSDebugInformation))
        OSDebugPrint("sopen: opening %s, fileDes=%X\n", path, static_cast<unsigned>(fd));
    if (fd < 0)
        return -1;
    // Sets the permissions on the descriptor itself, so neither the umask nor the `mode` argument
    // decides the result.
    if (flags & O_CREAT)
        fchmod(fd, 0664);
    struct flock lock = {};
    lock.l_type = static_cast<short>(lockType == OSLockRead ? F_RDLCK : lockType == OSLockWrite ? F_WRLCK : F_UNLCK);
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // A length of 0 from offset 0 reaches to the end of the file however far it grows.
    lock.l_len = 0;
    // F_SETLK fails at once where another process holds a conflicting lock. Such a lock belongs to
    // the process, not the descriptor: closing any other descriptor of the same file in this
    // process drops it.
    if (fcntl(fd, F_SETLK, &lock) != 0 || (truncate && ftruncate(fd, 0) != 0)) {
        // close may change errno, and the caller needs the reason the lock or the truncation
        // failed.
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int OSClose(int descriptor) { return close(descriptor); }

int OSStat(const char* path, struct stat* information) { return stat(path, information); }

long OSFileLength(int descriptor) {
    struct stat information;
    if (fstat(descriptor, &information) != 0)
        return -1;
    return static_cast<long>(information.st_size);
}

// Moving by 0 from the current position changes nothing and returns the offset.
long OSTell(int descriptor) { return static_cast<long>(lseek(descriptor, 0, SEEK_CUR)); }

int OSTruncateFile(int descriptor, long length) { return ftruncate(descriptor, length); }

char* OSGetCurrentDirectory(char* buffer, int size) {
    return getcwd(buffer, static_cast<size_t>(size)) ? buffer : nullptr;
}

int OSSetCurrentDirectory(const char* path) { return chdir(path); }
