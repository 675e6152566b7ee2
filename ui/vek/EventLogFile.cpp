// The event-log writer of the diagnostics pages.
#include "EventLogFile.h"

#include "XmlToJavaScript.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <shared_mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char lineFormat[] = "WriteEventLog('%04d-%02d-%02d %02d:%02d:%02d','%ld','%s','%s','%s');\n";

// Writes the whole text (a write interrupted by a signal goes on).
void WriteLine(int fd, const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += static_cast<size_t>(n);
    }
}

// Copies the rest of `from` to `to` unchanged; false on a read or write
// error.
bool CopyRest(std::FILE* from, std::FILE* to) {
    char piece[4096];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, from)) > 0)
        if (std::fwrite(piece, 1, n, to) != n)
            return false;
    return !std::ferror(from);
}

// A new temporary file beside `path` with the given mode, open for
// writing and reading; null when it cannot be made. Its name goes to
// `name`.
std::FILE* TemporaryBeside(const std::string& path, mode_t mode, std::string& name) {
    name = path + ".XXXXXX";
    int fd = mkstemp(&name[0]);
    if (fd < 0)
        return nullptr;
    fchmod(fd, mode);
    std::FILE* file = fdopen(fd, "w+b");
    if (!file) {
        close(fd);
        unlink(name.c_str());
    }
    return file;
}

// Closes the temporary file and renames it over `path`; false (and the
// temporary file gone) when either fails.
bool CloseAndRename(std::FILE* file, const std::string& name, const std::string& path) {
    bool ok = std::fflush(file) == 0;
    ok = std::fclose(file) == 0 && ok;
    if (ok && std::rename(name.c_str(), path.c_str()) == 0)
        return true;
    unlink(name.c_str());
    return false;
}

}  // namespace

EventLogFile::EventLogFile(const std::string& path, int maximumSize)
    : path(path), backupPath(path + ".bak"), maximumSize(maximumSize) {}

bool EventLogFile::Cut() {
    std::FILE* old = std::fopen(path.c_str(), "rb");
    if (!old)
        return false;
    struct stat information {};
    mode_t mode = fstat(fileno(old), &information) == 0 ? (information.st_mode & 0777) : 0644;

    // The whole log goes to the backup, which replaces the old one only
    // once it is complete.
    std::string backupName;
    std::FILE* backup = TemporaryBeside(backupPath, mode, backupName);
    if (!backup) {
        std::fclose(old);
        return false;
    }
    bool copied = CopyRest(old, backup);
    if (!copied) {
        std::fclose(backup);
        unlink(backupName.c_str());
    }
    if (!copied || !CloseAndRename(backup, backupName, backupPath)) {
        std::fclose(old);
        return false;
    }

    // The lines that begin after two thirds of the maximum size go to a new
    // log, which replaces the old one and stays open at its end.
    std::string keptName;
    std::FILE* kept = TemporaryBeside(path, mode, keptName);
    if (!kept) {
        std::fclose(old);
        return false;
    }
    long keepFrom = static_cast<long>((2LL * maximumSize) / 3);
    bool ok = true;
    if (std::fseek(old, keepFrom, SEEK_SET) == 0) {
        int c;
        while ((c = std::fgetc(old)) != EOF && c != '\n') {
        }
        ok = CopyRest(old, kept);
    }
    std::fclose(old);
    if (!ok) {
        std::fclose(kept);
        unlink(keptName.c_str());
        return false;
    }
    return CloseAndRename(kept, keptName, path);
}

void EventLogFile::Write(const std::string& component, const std::string& caption, const std::string& description) {
    // The line is made before the lock is taken (the time is that of the
    // call); only the file's work is serialised.
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    std::string texts[] = {JavaScriptStringText(component), JavaScriptStringText(caption),
                           JavaScriptStringText(description)};
    int length = std::snprintf(nullptr, 0, lineFormat, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                               local.tm_hour, local.tm_min, local.tm_sec, static_cast<long>(pthread_self()),
                               texts[0].c_str(), texts[1].c_str(), texts[2].c_str());
    if (length <= 0)
        return;
    std::string line(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(&line[0], line.size(), lineFormat, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec, static_cast<long>(pthread_self()), texts[0].c_str(),
                  texts[1].c_str(), texts[2].c_str());
    line.pop_back();

    // Appends run side by side (one write of a whole line each, which
    // O_APPEND keeps whole); a cut takes the lock alone, so no append holds
    // the file it replaces.
    for (;;) {
        std::shared_lock<std::shared_mutex> appending(writing);
        if (!enabled)
            return;
        int log = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (log < 0) {
            enabled = false;
            return;
        }
        struct stat information {};
        if (fstat(log, &information) != 0 || information.st_size < static_cast<off_t>(maximumSize)) {
            WriteLine(log, line);
            close(log);
            return;
        }
        close(log);
        appending.unlock();

        std::unique_lock<std::shared_mutex> cutting(writing);
        if (!enabled)
            return;
        // Another writer may have cut the log meanwhile.
        if (stat(path.c_str(), &information) == 0 && information.st_size >= static_cast<off_t>(maximumSize)) {
            if (!Cut())
                return;
            log = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (log < 0)
                return;
            WriteLine(log, line);
            close(log);
            return;
        }
    }
}
