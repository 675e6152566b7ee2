// The event-log writer of the diagnostics pages.
#include "EventLogFile.h"

#include "XmlToJavaScript.h"

#include <cstdio>
#include <ctime>
#include <pthread.h>

namespace {

// Copies the rest of `from` to `to` unchanged.
void CopyRest(std::FILE* from, std::FILE* to) {
    char piece[256];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, from)) > 0)
        std::fwrite(piece, 1, n, to);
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
    std::FILE* backup = std::fopen(backupPath.c_str(), "wb");
    if (!backup) {
        std::fclose(old);
        return false;
    }
    CopyRest(old, backup);
    std::fclose(old);
    if (std::fclose(backup) != 0)
        return false;

    backup = std::fopen(backupPath.c_str(), "rb");
    if (!backup)
        return false;
    *log = std::fopen(path.c_str(), "wb");
    if (!*log) {
        std::fclose(backup);
        return false;
    }
    long keepFrom = static_cast<long>((2LL * maximumSize) / 3);
    if (std::fseek(backup, keepFrom, SEEK_SET) == 0) {
        int c;
        while ((c = std::fgetc(backup)) != EOF && c != '\n') {
        }
        CopyRest(backup, *log);
    }
    std::fclose(backup);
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
