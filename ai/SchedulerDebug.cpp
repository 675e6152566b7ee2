#include "ai/SchedulerDebug.h"

#include "xml/DebugOutput.h"
#include "ai/DiagConfig.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "framework/Mutex.h"

#include <cstdarg>
#include <cstdio>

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
    std::string text = vstrprintf(format, arguments);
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
