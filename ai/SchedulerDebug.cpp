#include "SchedulerDebug.h"

#include "DebugOutput.h"
#include "DiagConfig.h"
#include "Mutex.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

Mutex DebugDumpMutex;
Mutex DebugLogMutex;
Mutex SupEventLogMutex;

void WriteFile(Mutex& lock, const char* fileName, const char* mode, const std::string& text) {
    MutexLock hold(lock, LockTries, __LINE__);
    if (FILE* file = std::fopen(fileName, mode)) {
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
}

}  // namespace

void WriteDebugDump(const char* fileName, const XmlObject& element) {
    if (!DebugOutputEnabled())
        return;
    WriteFile(DebugDumpMutex, fileName, "w", element.GetXmlString());
}

void WriteDebugLog(const char* format, ...) {
    if (!DebugOutputEnabled())
        return;
    va_list arguments;
    va_start(arguments, format);
    va_list counting;
    va_copy(counting, arguments);
    int length = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(arguments);
    WriteFile(DebugLogMutex, "ExecuteNextTest.log", "w+", text);
}

void WriteDebugLogText(const std::string& text) {
    if (!DebugOutputEnabled())
        return;
    WriteFile(DebugLogMutex, "ExecuteNextTest.log", "w+", text);
}

void WriteSupEventLog(const char* text) {
    if (!DebugOutputEnabled())
        return;
    WriteFile(SupEventLogMutex, "supevent.log", "w+", text ? text : "");
    WriteDebugLogText(text ? text : "");
}
