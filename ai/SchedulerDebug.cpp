#include "ai/SchedulerDebug.h"

#include "xml/DebugOutput.h"
#include "ai/DiagConfig.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "framework/Mutex.h"
#include "xml/FileLock.h"

#include <cstdarg>

namespace {

Mutex DebugDumpMutex;
Mutex DebugLogMutex;
Mutex SupEventLogMutex;

// The whole file is replaced at once: a dump the disk cannot hold leaves
// the one before it whole, never a cut or empty file.
void WriteFile(Mutex& lock, const char* fileName, const std::string& text) {
    MutexLock hold(lock, LockTries, __LINE__);
    ReplaceWholeFile(fileName, text);
}

}  // namespace

void WriteDebugDump(const char* fileName, const XmlObject& element) {
    if (!DebugOutputEnabled())
        return;
    WriteFile(DebugDumpMutex, fileName, element.GetXmlString());
}

void WriteDebugLog(const char* format, ...) {
    if (!DebugOutputEnabled())
        return;
    va_list arguments;
    va_start(arguments, format);
    std::string text = vstrprintf(format, arguments);
    va_end(arguments);
    WriteFile(DebugLogMutex, "ExecuteNextTest.log", text);
}

void WriteDebugLogText(const std::string& text) {
    if (!DebugOutputEnabled())
        return;
    WriteFile(DebugLogMutex, "ExecuteNextTest.log", text);
}

void WriteSupEventLog(const char* text) {
    if (!DebugOutputEnabled())
        return;
    WriteFile(SupEventLogMutex, "supevent.log", text ? text : "");
    WriteDebugLogText(text ? text : "");
}
