// The event log: entries in the ring file, repeats counted, and the sums of
// the events a client can cause at will.
#include "webserver/core/EventLog.h"

#include "webserver/core/DebugState.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/LogWriteProblem.h"
#include "webserver/core/RingFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// An event equal to the one before (category, severity and text) is
// written RepeatsWritten times in a row; further repeats are counted, not
// written, for up to RepeatWindow after the last one written, and the count
// goes out as an entry of its own before the next event that is written,
// or once PendingMost has passed since the last repeat. So a flood of one
// event cannot push the older events out of the ring.
constexpr uint32_t RepeatsWritten = 4;
constexpr int64_t RepeatWindow = 600000;  // milliseconds
constexpr int64_t PendingMost = 60000;    // milliseconds
// Addresses and user names told apart in one sum; more are counted as
// events only.
constexpr size_t SumAddressesMost = 65536;
constexpr size_t SumNamesMost = 65536;
// User names and addresses a sum's entry shows; it tells how many others
// there were.
constexpr size_t SumNamesShown = 3;
constexpr size_t SumAddressesShown = 3;

// The summed sorts of event. Each may write `lines` events one by one, and
// one more after each `refill` seconds; beyond that its events are counted
// into one entry, "<head> N more times from M addresses in S seconds \n",
// the user names and the reason, `period` seconds after the first one
// counted: soon, for whoever watches the log. While a run of them goes on
// (a sum begins within RunPeriod of the last one written), each later sum
// covers RunPeriod. At the most clients can cause (every sort at once, all
// day, every name long) that is under 1 MB a day, so that the ring still
// holds the whole day. Logins that succeed are summed too, beyond what
// people logging in write: a client with a password and two addresses
// could write one a request otherwise.
struct SumRow {
    EventSum sum;
    const char* head;
    const char* reason;
    int64_t lines;
    int64_t refill;  // seconds
    int64_t period;  // seconds
    bool addresses;  // the entry names its first addresses
};
const SumRow sumRows[] = {
    {EventSumLoginFailed, "Login Failed:", "", 10, 360, 60, true},
    {EventSumLoginBackoff, "Login Failed:", "Too many failed logins.\n", 3, 600, 60, true},
    {EventSumLoginBudget, "Login Failed:", "Too many logins to this server; refused for now.\n", 1, 600, 60, true},
    {EventSumSignedLink, "Invalid Secure Task Execution or Single Login request:", "", 3, 600, 600, false},
    {EventSumPasswordChangeFailed, "Password Change Failed:", "", 10, 600, 600, false},
    {EventSumLoginSucceeded, "Login Succeeded:", "", 20, 300, 600, true},
};
constexpr int64_t RunPeriod = 600;  // seconds
constexpr size_t SumCount = sizeof sumRows / sizeof sumRows[0];

struct LastEvent {
    int category = 0;
    int severity = 0;
    std::string message;
    int64_t writtenAt = 0;   // milliseconds
    int64_t repeatedAt = 0;  // milliseconds
    uint32_t written = 0;    // times in a row
    uint32_t repeats = 0;    // counted since
};

struct Sum {
    int64_t credit = -1;  // milliseconds of lines to spare; -1: all
    int64_t creditAt = 0;
    int category = 0;
    int severity = 0;
    uint32_t count = 0;
    int64_t since = 0;  // milliseconds, the first counted
    int64_t due = 0;    // milliseconds, when the sum is written
    bool summed = false;
    int64_t summedAt = 0;  // milliseconds, the last sum written
    std::unordered_set<uint32_t> addresses;
    std::unordered_set<size_t> names;                 // hashes of the names counted
    std::vector<std::string> shown;                   // the first names, cut
    uint32_t firstAddresses[SumAddressesShown] = {};  // network order
    size_t addressesShown = 0;
};

struct EventLogState {
    std::mutex pathLock;  // also guards last and sums
    std::string path;
    LastEvent last;
    Sum sums[SumCount];
    std::atomic<uint32_t> loggingWord{0xFFFFFFFFu};
};

std::atomic<EventLogClock> eventLogClock{nullptr};

EventLogState& TheEventLog() {
    static EventLogState state;
    return state;
}

int64_t Milliseconds() {
    EventLogClock clock = eventLogClock.load();
    if (clock)
        return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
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

// The beginnings of an entry behind its line feed, one per category text,
// by which the ring file finds where the next whole entry starts.
const std::vector<std::string>& EntryStarts() {
    static const std::vector<std::string> starts = [] {
        std::vector<std::string> texts;
        for (int category : std::initializer_list<int>{EventSecurityError, EventSecurityInformation, EventHelpFileError,
                                                       EventHelpFileInformation, 0})
            texts.push_back(std::string(CategoryText(category)) + "   Severity=");
        return texts;
    }();
    return starts;
}

int WriteEntry(const std::string& path, int category, int severity, const std::string& message) {
    std::string entry = "\n" + std::string(CategoryText(category)) + "   Severity=" + std::to_string(severity) + "   " +
                        LocalTimeLine() + message;
    int count = WriteRingFile(path.c_str(), EventLogLimit, entry.data(), entry.size(), &EntryStarts());
    static LogWriteProblem problem("The event log", true);
    problem.After(count >= 0, path, errno);
    return count < 0 ? 0 : count;
}

// The count of the last event's repeats, when it has any; the caller holds
// the path lock. The event is then written in full again when it comes
// next, so that the count refers to it alone.
int WriteRepeats(const std::string& path, LastEvent* last) {
    if (!last->repeats)
        return 0;
    char text[96];
    std::snprintf(text, sizeof text, "Previous event repeated %u more times.\n", last->repeats);
    int count = WriteEntry(path, last->category, last->severity, text);
    *last = LastEvent();
    return count;
}

void CountName(Sum& sum, const std::string* user) {
    if (!user || sum.names.size() >= SumNamesMost || !sum.names.insert(std::hash<std::string>()(*user)).second)
        return;
    if (sum.shown.size() < SumNamesShown)
        sum.shown.push_back(EventSafeText(*user));
}

void CountAddress(Sum& sum, uint32_t address) {
    if (sum.addresses.size() >= SumAddressesMost || !sum.addresses.insert(address).second)
        return;
    if (sum.addressesShown < SumAddressesShown)
        sum.firstAddresses[sum.addressesShown++] = address;
}

// "Addresses: 10.0.0.1, 10.0.0.2, 10.0.0.3 and N more.\n", the first
// addresses the sum counted.
std::string AddressesLine(const Sum& sum) {
    if (!sum.addressesShown)
        return "";
    std::string line = "Addresses: ";
    for (size_t n = 0; n < sum.addressesShown; ++n) {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&sum.firstAddresses[n]);
        char text[24];
        std::snprintf(text, sizeof text, "%s%d.%d.%d.%d", n ? ", " : "", bytes[0], bytes[1], bytes[2], bytes[3]);
        line += text;
    }
    if (sum.addresses.size() > sum.addressesShown)
        line += std::string(sum.addresses.size() >= SumAddressesMost ? " and over " : " and ") +
                std::to_string(sum.addresses.size() - sum.addressesShown) + " more";
    return line + ".\n";
}

// "User names: 'a', 'b', 'c' and N more.\n" for a sum of events that name
// users; nothing for one of events that name none.
std::string NamesLine(const Sum& sum) {
    if (sum.shown.empty())
        return "";
    std::string line = "User names: ";
    for (size_t n = 0; n < sum.shown.size(); ++n)
        line += (n ? ", '" : "'") + sum.shown[n] + "'";
    if (sum.names.size() > sum.shown.size())
        line += std::string(sum.names.size() >= SumNamesMost ? " and over " : " and ") +
                std::to_string(sum.names.size() - sum.shown.size()) + " more";
    return line + ".\n";
}

// A sum's entry, when it counted any; the repeats pending go first, as
// they belong to the entry before it.
int WriteSum(EventLogState& log, size_t row, int64_t now) {
    Sum& sum = log.sums[row];
    if (!sum.count)
        return 0;
    int count = WriteRepeats(log.path, &log.last);
    char first[160];
    size_t addresses = sum.addresses.size();
    std::snprintf(first, sizeof first, "%s %u more times from %zu address%s in %lld seconds \n", sumRows[row].head,
                  sum.count, addresses, addresses == 1 ? "" : "es",
                  static_cast<long long>((now - sum.since + 999) / 1000));
    std::string addressesLine = sumRows[row].addresses ? AddressesLine(sum) : "";
    count +=
        WriteEntry(log.path, sum.category, sum.severity, first + NamesLine(sum) + addressesLine + sumRows[row].reason);
    log.last = LastEvent();
    sum.count = 0;
    sum.summed = true;
    sum.summedAt = now;
    sum.addresses.clear();
    sum.names.clear();
    sum.shown.clear();
    sum.addressesShown = 0;
    return count;
}

// What is due at `now`, or everything pending with `all`; the caller holds
// the path lock and the path is set.
int WritePending(EventLogState& log, int64_t now, bool all) {
    int count = 0;
    if (log.last.repeats && (all || now - log.last.repeatedAt >= PendingMost))
        count += WriteRepeats(log.path, &log.last);
    for (size_t row = 0; row < SumCount; ++row)
        if (log.sums[row].count && (all || now >= log.sums[row].due))
            count += WriteSum(log, row, now);
    return count;
}

// Takes one line of the sort's allowance: false when none is left.
bool TakeLine(Sum& sum, const SumRow& row, int64_t now) {
    const int64_t line = row.refill * 1000, most = row.lines * line;
    if (sum.credit < 0)
        sum.credit = most;
    else if (now > sum.creditAt)
        sum.credit = std::min(most, sum.credit + (now - sum.creditAt));
    sum.creditAt = now;
    if (sum.credit < line)
        return false;
    sum.credit -= line;
    return true;
}

const SumRow* RowOf(EventSum sum) {
    for (const SumRow& row : sumRows)
        if (row.sum == sum)
            return &row;
    return nullptr;
}

// Writes or counts the entry (always writes it unless `repeatable`); the
// caller holds the path lock.
int WriteMessage(EventLogState& log, int64_t now, int category, int severity, bool repeatable, const char* format,
                 va_list args) {
    std::string message = FormatText(format, args);
    if (message.size() > EventMessageMost)
        message = message.substr(0, EventMessageMost) + "...[cut]\n";
    LastEvent& last = log.last;
    if (!repeatable) {
        int count = WriteRepeats(log.path, &last);
        last = LastEvent();
        return count + WriteEntry(log.path, category, severity, message);
    }
    bool same = category == last.category && severity == last.severity && message == last.message;
    if (same && last.written >= RepeatsWritten && now - last.writtenAt < RepeatWindow) {
        ++last.repeats;
        last.repeatedAt = now;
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

int WriteEvent(EventSum sort, uint32_t address, const std::string* user, int category, int severity, const char* format,
               va_list args) {
    EventLogState& log = TheEventLog();
    std::lock_guard<std::mutex> hold(log.pathLock);
    if (log.path.empty())
        return 0;
    int64_t now = Milliseconds();
    int count = WritePending(log, now, false);
    const SumRow* row = RowOf(sort);
    if (row) {
        Sum& sum = log.sums[row - sumRows];
        if (!TakeLine(sum, *row, now)) {
            if (!sum.count++) {
                bool run = sum.summed && now - sum.summedAt < RunPeriod * 1000;
                sum.since = now;
                sum.due = now + (run ? RunPeriod : row->period) * 1000;
            }
            sum.category = category;
            sum.severity = severity;
            CountAddress(sum, address);
            CountName(sum, user);
            return count;
        }
    }
    return count + WriteMessage(log, now, category, severity, sort != EventSumEach, format, args);
}

bool LoggingCategory(int category) {
    uint32_t word = TheEventLog().loggingWord;
    return (word & LoggingEnabled) && (word & static_cast<uint32_t>(category));
}

// What is due, or with `all` everything pending, under critical section 1.
void WriteDue(bool all) {
    EventLogState& log = TheEventLog();
    OSCriticalSection(SectionDebugOutput, "event", __LINE__);
    {
        std::lock_guard<std::mutex> hold(log.pathLock);
        if (!log.path.empty())
            WritePending(log, Milliseconds(), all);
    }
    OSEndCriticalSection(SectionDebugOutput, "event", __LINE__);
}

int ReportSummed(EventSum sum, uint32_t address, const std::string* user, int category, int severity,
                 const char* format, va_list args) {
    if (!LoggingCategory(category))
        return 0;
    OSCriticalSection(SectionDebugOutput, "event", __LINE__);
    int count = WriteEvent(sum, address, user, category, severity, format, args);
    OSEndCriticalSection(SectionDebugOutput, "event", __LINE__);
    return count;
}

// The length of the whole UTF-8 sequence at `at`, or 0 when none starts
// there (ASCII, a stray continuation byte, a cut or overlong sequence).
size_t Utf8Length(const std::string& text, size_t at) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    for (size_t n = 1; n < length; ++n)
        if ((static_cast<unsigned char>(text[at + n]) & 0xC0) != 0x80)
            return 0;
    return length;
}

// What a terminal obeys: C0 controls and DEL, C1 controls (NEL among them)
// as stray bytes or in UTF-8, and the UTF-8 line and paragraph separators.
bool ControlSequence(const std::string& text, size_t at, size_t length) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (length == 0)
        return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f);
    unsigned char next = static_cast<unsigned char>(text[at + 1]);
    if (length == 2)
        return c == 0xC2 && next <= 0x9f;
    return length == 3 && c == 0xE2 && next == 0x80 &&
           (static_cast<unsigned char>(text[at + 2]) == 0xA8 || static_cast<unsigned char>(text[at + 2]) == 0xA9);
}

}  // namespace

std::string EventSafeText(const std::string& text, size_t most) {
    std::string out;
    size_t taken = 0;
    while (taken < text.size() && out.size() < most) {
        size_t length = Utf8Length(text, taken);
        size_t whole = length ? length : 1;
        if (ControlSequence(text, taken, length)) {
            for (size_t n = 0; n < whole; ++n) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[taken + n]));
                out += hex;
            }
        } else {
            out.append(text, taken, whole);
        }
        taken += whole;
    }
    if (taken < text.size())
        out += "...[cut]";
    return out;
}

void TzkWexoSetEventLogPath(const char* path) {
    EventLogState& log = TheEventLog();
    std::lock_guard<std::mutex> hold(log.pathLock);
    if (!log.path.empty())
        WritePending(log, Milliseconds(), true);
    log.last = LastEvent();
    for (Sum& sum : log.sums)
        sum = Sum();
    log.path = path ? path : "";
}

void TzkWexoSetLoggingWord(uint32_t word) { TheEventLog().loggingWord = word; }

uint32_t TzkWexoGetLoggingWord() { return TheEventLog().loggingWord; }

void SetEventLogClock(EventLogClock clock) { eventLogClock = clock; }

int WriteEventLogEntry(int category, int severity, const char* format, va_list args) {
    return WriteEvent(EventSumNone, 0, nullptr, category, severity, format, args);
}

void FlushEventLog() { WriteDue(false); }

void WritePendingEvents() { WriteDue(true); }

int ReportEvent(int category, int severity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int count = ReportSummed(EventSumNone, 0, nullptr, category, severity, format, args);
    va_end(args);
    return count;
}

int ReportSummedEvent(EventSum sum, uint32_t address, int category, int severity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int count = ReportSummed(sum, address, nullptr, category, severity, format, args);
    va_end(args);
    return count;
}

int ReportSummedUserEvent(EventSum sum, uint32_t address, const std::string& user, int category, int severity,
                          const char* format, ...) {
    va_list args;
    va_start(args, format);
    int count = ReportSummed(sum, address, &user, category, severity, format, args);
    va_end(args);
    return count;
}
