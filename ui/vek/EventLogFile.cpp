// The event-log writer of the diagnostics pages.
#include "EventLogFile.h"

#include "XmlToJavaScript.h"

#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    bool ok = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    ok = std::fclose(file) == 0 && ok;
    if (ok && std::rename(name.c_str(), path.c_str()) == 0)
        return true;
    unlink(name.c_str());
    return false;
}

}  // namespace

EventLogFile::EventLogFile(const std::string& path, int maximumSize)
    : path(path), backupPath(path + ".bak"), maximumSize(maximumSize) {}

bool EventLogFile::Cut(std::FILE** log) {
    std::fclose(*log);
    *log = nullptr;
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
    ok = ok && std::fflush(kept) == 0;
    if (!ok || std::rename(keptName.c_str(), path.c_str()) != 0) {
        std::fclose(kept);
        unlink(keptName.c_str());
        return false;
    }
    *log = kept;
    return true;
}

void EventLogFile::Write(const std::string& component, const std::string& caption, const std::string& description) {
    std::lock_guard<std::mutex> hold(writing);
    if (!enabled)
        return;
    std::FILE* log = std::fopen(path.c_str(), "ab");
    if (!log) {
        enabled = false;
        return;
    }
    std::fseek(log, 0, SEEK_END);
    long size = std::ftell(log);
    if (size >= static_cast<long>(maximumSize) && !Cut(&log)) {
        if (log)
            std::fclose(log);
        return;
    }
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    std::fprintf(log, "WriteEventLog('%04d-%02d-%02d %02d:%02d:%02d','%ld','%s','%s','%s');\n", local.tm_year + 1900,
                 local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                 static_cast<long>(pthread_self()), JavaScriptStringText(component).c_str(),
                 JavaScriptStringText(caption).c_str(), JavaScriptStringText(description).c_str());
    std::fclose(log);
}
