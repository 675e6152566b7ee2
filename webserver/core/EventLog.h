// The server's event log "TZKWEXD.LOG": security and help-file events in a
// ring file of at most about 1,000,000 bytes. An event that repeats the one
// before it is written four times in a row, then counted rather than
// written (for up to ten minutes after the last one written); the count
// follows as an entry "Previous event repeated N more times." before the
// next entry that is written, or a minute after the last repeat, or when
// the log stops. Events that a client can cause at any rate (failed and
// refused logins, logins, failed password changes, invalid signed links)
// are summed: a few are written one by one, the others of their sort
// counted, with their addresses and user names, into one entry a minute
// (for some sorts ten) after the first one counted, and each ten minutes
// while they go on; a sum of logins names its first addresses. A login that
// gives administrator rights is always written in full.
#pragma once

#include "webserver/core/DebugLog.h"

#include <cstdarg>
#include <cstdint>
#include <string>

enum : int {
    EventSecurityError = 16,
    EventSecurityInformation = 32,
    EventHelpFileError = 64,
    EventHelpFileInformation = 128,
};
// Bits of the logging word: 0x1 logging on, and the event categories.
constexpr uint32_t LoggingEnabled = 0x1;
constexpr long EventLogLimit = 1000000;
// Text a client chose (a user name, a URL, a header's value) goes into an
// event line through EventSafeText, at most this many bytes of it; a whole
// entry's message is cut at EventMessageMost bytes.
constexpr size_t EventClientTextMost = 256;
constexpr size_t EventMessageMost = 4096;

// The sorts of event that are summed; EventSumNone is written as
// ReportEvent writes it, EventSumEach always in full (never summed nor
// counted as a repeat of the one before: a login that gives administrator
// rights, with its address).
enum EventSum : int {
    EventSumEach = -2,
    EventSumNone = -1,
    EventSumLoginFailed = 0,           // a login whose check failed or that was restricted
    EventSumLoginBackoff = 1,          // a login refused unchecked: its address must wait
    EventSumLoginBudget = 2,           // a login refused unchecked: no check left this second
    EventSumSignedLink = 3,            // a secure-task or single-login link that failed its check
    EventSumPasswordChangeFailed = 4,  // a password change refused or failed, by any logged-in user
    EventSumLoginSucceeded = 5,        // a login whose password was right
};

// The event log's path; empty (the default) writes no event log. Whatever
// is pending (a repeat count, sums) goes to the old path first.
void TzkWexoSetEventLogPath(const char* path);
void TzkWexoSetLoggingWord(uint32_t word);  // initially all bits set
uint32_t TzkWexoGetLoggingWord();

// Writes the entry under critical section 1 when the logging word has bit
// 0x1 and shares a bit with the category; returns the count written (0 for
// a repeat that was only counted).
int ReportEvent(int category, int severity, const char* format, ...) WEXO_PRINTF(3, 4);
int WriteEventLogEntry(int category, int severity, const char* format, va_list args);
// As ReportEvent, for an event of a summed sort from the client address
// (IPv4, network order): written while its sort has lines to spare, else
// counted into the sort's sum, which is written a minute (for some sorts
// ten; while a run of them goes on, ten) after its first event as "<head> N
// more times from M addresses in S seconds", the user names of the events
// counted (when they carry one), for logins the first addresses
// ("Addresses: a, b, c and N more.") and the sort's reason line.
int ReportSummedEvent(EventSum sum, uint32_t address, int category, int severity, const char* format, ...)
    WEXO_PRINTF(5, 6);
// The same for an event that names a user (the name as the client posted
// it): a sum names the first few user names it counted, cut as client text
// is, and how many other names there were.
int ReportSummedUserEvent(EventSum sum, uint32_t address, const std::string& user, int category, int severity,
                          const char* format, ...) WEXO_PRINTF(6, 7);
// Writes what has become due: a repeat count a minute after the last
// repeat, a sum its minute (or ten) after its first event. The scheduler calls it on
// each pass, so nothing pending waits for another event.
void FlushEventLog();
// Writes everything pending now, due or not: the server's stop calls it
// once no request is left to cause an event.
void WritePendingEvents();
// The clock of the event log, in milliseconds (a steady clock unless a test
// sets another; none restores it).
using EventLogClock = int64_t (*)();
void SetEventLogClock(EventLogClock clock);
// Client text for an event line: control characters as \xNN (C0, DEL,
// C1 as a byte or in UTF-8, and U+2028 and U+2029 in UTF-8, each byte of
// them), and no more than `most` bytes of the text, "...[cut]" after them.
std::string EventSafeText(const std::string& text, size_t most = EventClientTextMost);
