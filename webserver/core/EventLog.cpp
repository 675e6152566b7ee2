#include "EventLog.h"

#include "DebugState.h"
#include "OSCriticalSections.h"
#include "RingFile.h"

#include <atomic>
#include <mutex>
#include <string>

namespace {

struct EventLogState {
    std::mutex pathLock;
    std::string path;
    std::atomic<uint32_t> loggingWord{0xFFFFFFFFu};
};

EventLogState& TheEventLog() {
    static EventLogState state;
    return state;
}

const char* CategoryText(int category) {
    switch (category) {
    case EventSecurityError: return "SECURITY ERROR";
    case EventSecurityInformation: return "SECURITY INFORMATION";
    case EventHelpFileError: return "HELPFILE ERROR";
    case EventHelpFileInformation: return "HELPFILE INFORMATION";
    default: return " ";
    }
}

}  // namespace

void TzkWexoSetEventLogPath(const char* path) {
    EventLogState& log = TheEventLog();
    std::lock_guard<std::mutex> hold(log.pathLock);
    log.path = path ? path : "";
}

void TzkWexoSetLoggingWord(uint32_t word) { TheEventLog().loggingWord = word; }

uint32_t TzkWexoGetLoggingWord() { return TheEventLog().loggingWord; }

int WriteEventLogEntry(int category, int severity, const char* format, va_list args) {
    EventLogState& log = TheEventLog();
    std::string path;
    {
        std::lock_guard<std::mutex> hold(log.pathLock);
        path = log.path;
    }
    if (path.empty())
        return 0;
    std::string entry = "\n" + std::string(CategoryText(category)) + "   Severity=" + std::to_string(severity) +
                        "   " + LocalTimeLine() + FormatText(format, args);
    int count = WriteRingFile(path.c_str(), EventLogLimit, entry.data(), entry.size());
    return count < 0 ? 0 : count;
}

int ReportEvent(int category, int severity, const char* format, ...) {
    uint32_t word = TheEventLog().loggingWord;
    if (!(word & LoggingEnabled) || !(word & static_cast<uint32_t>(category)))
        return 0;
    va_list args;
    va_start(args, format);
    OSCriticalSection(SectionDebugOutput, "event", __LINE__);
    int count = WriteEventLogEntry(category, severity, format, args);
    OSEndCriticalSection(SectionDebugOutput, "event", __LINE__);
    va_end(args);
    return count;
}
