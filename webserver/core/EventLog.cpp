#include "webserver/core/EventLog.h"

#include "webserver/core/DebugState.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/RingFile.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

// An event equal to the one before (category, severity and text) is
// written RepeatsWritten times in a row; further repeats are counted, not
// written, for up to RepeatWindowSeconds after the last one written, and
// the count goes out as an entry of its own before the next event that is
// written. So a flood of one event cannot push the older events out of the
// ring.
constexpr uint32_t RepeatsWritten = 4;
constexpr int64_t RepeatWindowSeconds = 600;

struct LastEvent {
    int category = 0;
    int severity = 0;
    std::string message;
    int64_t writtenAt = 0;  // steady seconds
    uint32_t written = 0;   // times in a row
    uint32_t repeats = 0;   // counted since
};

struct EventLogState {
    std::mutex pathLock;  // also guards last
    std::string path;
    LastEvent last;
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

int64_t SteadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int WriteEntry(const std::string& path, int category, int severity, const std::string& message) {
    std::string entry = "\n" + std::string(CategoryText(category)) + "   Severity=" + std::to_string(severity) + "   " +
                        LocalTimeLine() + message;
    int count = WriteRingFile(path.c_str(), EventLogLimit, entry.data(), entry.size());
    return count < 0 ? 0 : count;
}

// The count of the last event's repeats, when it has any; the caller holds
// the path lock.
int WriteRepeats(const std::string& path, LastEvent* last) {
    if (!last->repeats)
        return 0;
    char text[96];
    std::snprintf(text, sizeof text, "Previous event repeated %u more times.\n", last->repeats);
    last->repeats = 0;
    return WriteEntry(path, last->category, last->severity, text);
}

}  // namespace

std::string EventSafeText(const std::string& text) {
    std::string out;
    size_t taken = 0;
    for (; taken < text.size() && out.size() < EventClientTextMost; ++taken) {
        unsigned char c = static_cast<unsigned char>(text[taken]);
        if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (taken < text.size())
        out += "...[cut]";
    return out;
}

void TzkWexoSetEventLogPath(const char* path) {
    EventLogState& log = TheEventLog();
    std::lock_guard<std::mutex> hold(log.pathLock);
    if (!log.path.empty())
        WriteRepeats(log.path, &log.last);
    log.last = LastEvent();
    log.path = path ? path : "";
}

void TzkWexoSetLoggingWord(uint32_t word) { TheEventLog().loggingWord = word; }

uint32_t TzkWexoGetLoggingWord() { return TheEventLog().loggingWord; }

int WriteEventLogEntry(int category, int severity, const char* format, va_list args) {
    EventLogState& log = TheEventLog();
    std::lock_guard<std::mutex> hold(log.pathLock);
    if (log.path.empty())
        return 0;
    std::string message = FormatText(format, args);
    if (message.size() > EventMessageMost)
        message = message.substr(0, EventMessageMost) + "...[cut]\n";
    LastEvent& last = log.last;
    int64_t now = SteadySeconds();
    bool same = category == last.category && severity == last.severity && message == last.message;
    if (same && last.written >= RepeatsWritten && now - last.writtenAt < RepeatWindowSeconds) {
        ++last.repeats;
        return 0;
    }
    int count = WriteRepeats(log.path, &last);
    count += WriteEntry(log.path, category, severity, message);
    last.written = same ? last.written + 1 : 1;
    last.category = category;
    last.severity = severity;
    last.message = message;
    last.writtenAt = now;
    return count;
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
