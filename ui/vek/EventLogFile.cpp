// The event-log writer of the diagnostics pages.
#include "ui/vek/EventLogFile.h"

#include "ui/vek/XmlToJavaScript.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <shared_mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char lineFormat[] = "WriteEventLog('%04d-%02d-%02d %02d:%02d:%02d','%ld','%s','%s','%s');\n";

// Writes the whole buffer (a write interrupted by a signal goes on); false
// on a write error.
bool WriteAll(int fd, const char* data, size_t size) {
    for (size_t at = 0; at < size;) {
        ssize_t n = write(fd, data + at, size - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

bool ReplaceWith(const std::string& path, const char* data, size_t size, mode_t mode);

// Puts the file named `from` in the place of the regular file `to`, in one
// step, as rename does. Where both exist, the two names are exchanged and
// the old file then unlinked: a rename over an existing file makes some
// file systems write the renamed file's data out at once, which costs
// milliseconds per cut of a busy log. False, and `from` still there, when
// neither works.
bool MoveOver(const std::string& from, const std::string& to) {
    struct stat target {};
    if (lstat(to.c_str(), &target) == 0 && S_ISREG(target.st_mode) &&
        renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        unlink(from.c_str());
        return true;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// The bytes of the file from `from` to its end, its size and its
// permissions; false when it cannot be read.
bool ReadFrom(const std::string& path, size_t from, std::string& text, size_t& size, mode_t& mode) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat information {};
    bool ok = fstat(fd, &information) == 0;
    mode = ok ? (information.st_mode & 0777) : 0644;
    size = ok ? static_cast<size_t>(information.st_size) : 0;
    text.clear();
    char piece[65536];
    for (off_t at = static_cast<off_t>(from); ok;) {
        ssize_t n = pread(fd, piece, sizeof piece, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        text.append(piece, static_cast<size_t>(n));
        at += n;
    }
    close(fd);
    return ok;
}

// Makes `backup` a copy of `path` as it stands: a second name for the same
// file where the file system allows it (the caller replaces `path` next,
// so the backup keeps the old bytes), otherwise a copy written beside it.
// Either way the backup appears whole, in one step. False, and the backup
// as it was, when that fails.
bool Backup(const std::string& path, const std::string& backup) {
    std::string name = backup + ".XXXXXX";
    int fd = mkstemp(&name[0]);
    if (fd < 0)
        return false;
    close(fd);
    unlink(name.c_str());
    if (link(path.c_str(), name.c_str()) == 0) {
        if (MoveOver(name, backup))
            return true;
        unlink(name.c_str());
        return false;
    }
    std::string whole;
    size_t size = 0;
    mode_t mode = 0644;
    return ReadFrom(path, 0, whole, size, mode) && ReplaceWith(backup, whole.data(), whole.size(), mode);
}

// Replaces the file with the bytes: written to a temporary file beside it
// (with the given permissions) that is then renamed over it. False, and the
// file as it was, when either fails.
bool ReplaceWith(const std::string& path, const char* data, size_t size, mode_t mode) {
    std::string name = path + ".XXXXXX";
    int fd = mkstemp(&name[0]);
    if (fd < 0)
        return false;
    fchmod(fd, mode);
    bool ok = WriteAll(fd, data, size);
    ok = close(fd) == 0 && ok;
    if (ok && MoveOver(name, path))
        return true;
    unlink(name.c_str());
    return false;
}

// Cuts the file back to the end of its last whole line: the bytes of an
// append that could not be written whole (a full disk) go, so that the next
// event starts a line of its own. A file without any line end is emptied.
// False when the file cannot be read or cut.
bool CutTornTail(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT;
    struct stat information {};
    bool ok = fstat(fd, &information) == 0;
    off_t end = ok ? information.st_size : 0;
    char piece[4096];
    while (ok && end > 0) {
        off_t from = end > static_cast<off_t>(sizeof piece) ? end - static_cast<off_t>(sizeof piece) : 0;
        ssize_t n = pread(fd, piece, static_cast<size_t>(end - from), from);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != end - from) {
            ok = false;
            break;
        }
        const char* last = static_cast<const char*>(memrchr(piece, '\n', static_cast<size_t>(n)));
        if (last) {
            end = from + (last - piece) + 1;
            break;
        }
        end = from;
    }
    if (ok && end < information.st_size)
        ok = ftruncate(fd, end) == 0;
    close(fd);
    return ok;
}

}  // namespace

EventLogFile::EventLogFile(const std::string& path, int maximumSize)
    : path(path), backupPath(path + ".bak"), maximumSize(maximumSize) {
    // A line torn by an earlier life (a full disk, a crash) is not continued.
    torn = !CutTornTail(path);
}

bool EventLogFile::Append(const std::string& line) {
    int log = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (log < 0)
        return false;
    bool whole = WriteAll(log, line.data(), line.size());
    int error = errno;
    close(log);
    errno = error;
    return whole;
}

void EventLogFile::MendTornTail() {
    std::unique_lock<std::shared_mutex> mending(writing);
    if (torn)
        torn = !CutTornTail(path);
}

bool EventLogFile::Cut() {
    // The whole log goes to the backup, then the lines that begin after
    // two thirds of the maximum size become the log. Only that last part
    // is read; the log itself is never copied where a link can stand for it.
    size_t keepFrom = static_cast<size_t>((2LL * maximumSize) / 3);
    std::string tail;
    size_t size = 0;
    mode_t mode = 0644;
    if (!ReadFrom(path, keepFrom, tail, size, mode) || !Backup(path, backupPath))
        return false;
    size_t start = tail.size();
    if (keepFrom < size) {
        size_t lineEnd = tail.find('\n');
        start = lineEnd == std::string::npos ? tail.size() : lineEnd + 1;
    }
    return ReplaceWith(path, tail.data() + start, tail.size() - start, mode);
}

void EventLogFile::Write(const std::string& component, const std::string& caption, const std::string& description) {
    // The line is made before any lock is taken (the time is that of the
    // call).
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    std::string texts[] = {JavaScriptStringText(component), JavaScriptStringText(caption),
                           JavaScriptStringText(description)};
    char buffer[1024];
    int length = std::snprintf(buffer, sizeof buffer, lineFormat, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                               local.tm_hour, local.tm_min, local.tm_sec, static_cast<long>(pthread_self()),
                               texts[0].c_str(), texts[1].c_str(), texts[2].c_str());
    if (length <= 0)
        return;
    std::string line;
    if (static_cast<size_t>(length) < sizeof buffer) {
        line.assign(buffer, static_cast<size_t>(length));
    } else {
        line.assign(static_cast<size_t>(length) + 1, '\0');
        std::snprintf(&line[0], line.size(), lineFormat, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                      local.tm_hour, local.tm_min, local.tm_sec, static_cast<long>(pthread_self()), texts[0].c_str(),
                      texts[1].c_str(), texts[2].c_str());
        line.pop_back();
    }

    // Appends run side by side (one write of a whole line each, which
    // O_APPEND keeps whole); a cut takes the lock alone, so no append holds
    // the file it replaces.
    // An append that could not be written whole is cut back before any
    // other goes on; until that succeeds (the disk still full), events are
    // dropped rather than joined to the torn line.
    if (torn)
        MendTornTail();
    for (;;) {
        std::shared_lock<std::shared_mutex> appending(writing);
        if (torn)
            return;
        // Opened anew for every event: a log that could not be opened (a
        // read-only moment) is tried again by the next one.
        int log = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (log < 0) {
            problem.After(false, path, errno);
            return;
        }
        struct stat information {};
        if (fstat(log, &information) != 0 || information.st_size < static_cast<off_t>(maximumSize)) {
            bool whole = WriteAll(log, line.data(), line.size());
            int error = errno;
            close(log);
            problem.After(whole, path, error);
            if (!whole) {
                torn = true;
                appending.unlock();
                MendTornTail();
            }
            return;
        }
        close(log);
        appending.unlock();

        std::unique_lock<std::shared_mutex> cutting(writing);
        // Another writer may have cut the log meanwhile.
        if (stat(path.c_str(), &information) == 0 && information.st_size >= static_cast<off_t>(maximumSize)) {
            if (!Cut()) {
                problem.After(false, path, errno);
                return;
            }
            bool whole = Append(line);
            problem.After(whole, path, errno);
            if (!whole)
                torn = !CutTornTail(path);
            return;
        }
    }
}
