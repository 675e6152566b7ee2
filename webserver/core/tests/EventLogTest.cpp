// The event log against a client that floods it: refusals, failed logins and
// failed password changes are summed, a sum names its users, a pending count
// reaches the file at stop and after a minute, the ring keeps no torn entry,
// and a day of the most clients can send leaves the events before it in
// place. A fake clock drives the event log.
#include "webserver/core/EventLog.h"
#include "webserver/core/RingFile.h"

#include "testsupport/ScratchDir.h"
#include "testsupport/webserver/TextFile.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

int64_t fakeNow = 0;
int64_t FakeClock() { return fakeNow; }

size_t CountOf(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

uint32_t Address(int n) { return htonl(0x0A000000u + static_cast<uint32_t>(n)); }

const char* const starts[] = {"SECURITY ERROR   Severity=", "SECURITY INFORMATION   Severity=",
                              "HELPFILE ERROR   Severity=", "HELPFILE INFORMATION   Severity="};

bool StartsAnEntry(const std::string& text, size_t at) {
    for (const char* start : starts)
        if (text.compare(at, std::string(start).size(), start) == 0)
            return true;
    return false;
}

class EventLog : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::string path = scratch.File("log/TZKWEXD.LOG");

    void SetUp() override {
        fakeNow = 1000000;
        SetEventLogClock(FakeClock);
        TzkWexoSetEventLogPath(path.c_str());
    }
    void TearDown() override {
        TzkWexoSetEventLogPath(nullptr);
        SetEventLogClock(nullptr);
    }
    std::string Events() { return ReadTextFile(path); }
    // The text as the log page shows it: from the write offset on, then
    // from behind the header, less the first line.
    std::string AsShown() {
        std::string data = Events();
        size_t offset = std::stoul(data.substr(0, 8), nullptr, 16);
        std::string text = data.substr(offset) + data.substr(RingFileHeaderSize, offset - RingFileHeaderSize);
        return text.substr(text.find('\n') + 1);
    }
};

// Refusals of either sort write a few lines, then one entry with the count
// and the number of addresses a minute after the first one counted.
TEST_F(EventLog, RefusalsAreSummedNotWrittenOneByOne) {
    struct Case {
        EventSum sum;
        const char* format;
        const char* line;
        size_t lines;
        const char* total;
    } cases[] = {
        {EventSumLoginBackoff, "Login Failed: from 10.0.0.%d \nToo many failed logins.\n", "Too many failed logins.\n",
         3,
         "Login Failed: 5597 more times from 50 addresses in 60 seconds \nAddresses: 10.0.0.3, 10.0.0.4, 10.0.0.5 "
         "and 47 more.\nToo many failed logins.\n"},
        {EventSumLoginBudget, "Login Failed: \nToo many logins to this server; refused for now.\n",
         "Too many logins to this server; refused for now.\n", 1,
         "Login Failed: 5599 more times from 50 addresses in 60 seconds \nAddresses: 10.0.0.1, 10.0.0.2, 10.0.0.3 "
         "and 47 more.\nToo many logins to this server; refused for now.\n"},
    };
    for (const Case& c : cases) {
        TzkWexoSetEventLogPath(nullptr);
        std::remove(path.c_str());
        TzkWexoSetEventLogPath(path.c_str());
        const int64_t start = fakeNow;
        // 5,600 refusals from 50 addresses in 20 seconds.
        for (int n = 0; n < 5600; ++n) {
            fakeNow = start + n * 20000 / 5600;
            if (c.sum == EventSumLoginBackoff)
                ReportSummedEvent(c.sum, Address(n % 50), EventSecurityError, 1, c.format, n % 50);
            else
                ReportSummedEvent(c.sum, Address(n % 50), EventSecurityError, 1, "%s", c.format);
        }
        std::string events = Events();
        EXPECT_EQ(CountOf(events, c.line), c.lines) << c.line << events;
        // The first one counted came after the lines written.
        const int64_t since = start + static_cast<int64_t>(c.lines) * 20000 / 5600;
        fakeNow = since + 59999;
        FlushEventLog();
        EXPECT_EQ(Events(), events) << c.line;
        fakeNow = since + 60000;
        FlushEventLog();
        events = Events();
        EXPECT_EQ(CountOf(events, c.total), 1u) << events;
        EXPECT_EQ(CountOf(events, c.line), c.lines + 1) << events;
        EXPECT_LT(events.size(), 1000u);
    }
}

// Failed logins of a guessing run: the first few are written as they are,
// the rest summed a minute at a time; a lone failure later is written again.
TEST_F(EventLog, FailedLoginsBeyondAFewAreSummedAMinuteAtATime) {
    const int64_t start = fakeNow;
    for (int n = 0; n < 600; ++n) {  // 10 a second for a minute, 20 addresses
        fakeNow += 100;
        ReportSummedEvent(EventSumLoginFailed, Address(n % 20), EventSecurityError, 1,
                          "Login Failed: as user 'guess%d' from 10.0.0.%d \nUser authentication failed.\n", n, n % 20);
    }
    fakeNow = start + 1100 + 59999;  // the first one counted, the eleventh, plus a minute
    FlushEventLog();
    EXPECT_EQ(CountOf(Events(), "more times"), 0u);
    fakeNow += 1;
    FlushEventLog();
    std::string events = Events();
    EXPECT_EQ(CountOf(events, "User authentication failed.\n"), 10u) << events;
    EXPECT_EQ(CountOf(events, "Login Failed: 590 more times from 20 addresses in 60 seconds \n"), 1u) << events;
    fakeNow += 3600000;
    ReportSummedEvent(EventSumLoginFailed, Address(7), EventSecurityError, 1,
                      "Login Failed: as user 'administrator' from 10.0.0.7 \nUser authentication failed.\n");
    EXPECT_NE(Events().find("Login Failed: as user 'administrator' from 10.0.0.7 \n"), std::string::npos);
}

// A logged-in user who posts password changes that are refused, each under
// another long name, 2,600 in 11 s: ten are written, the rest summed, and
// the event before them stays in the ring.
TEST_F(EventLog, FailedPasswordChangesOfOneUserLeaveTheFirstEventInPlace) {
    ReportEvent(EventSecurityInformation, 0, "the first event\n");
    const int64_t start = fakeNow;
    for (int n = 0; n < 2600; ++n) {
        fakeNow = start + n * 11100 / 2600;
        std::string name = std::to_string(n) + std::string(EventClientTextMost, 'p');
        ReportSummedUserEvent(EventSumPasswordChangeFailed, Address(5), name, EventSecurityError, 1,
                              "Password Change Failed: for user '%s'\nfrom 10.0.0.5  %s %s\n",
                              EventSafeText(name).c_str(), "-",
                              "Only the Administrator is allowed to change passwords.");
    }
    fakeNow += 600000;
    FlushEventLog();
    std::string events = Events();
    EXPECT_NE(events.find("the first event\n"), std::string::npos);
    EXPECT_EQ(CountOf(events, "Password Change Failed: for user '"), 10u);
    EXPECT_NE(events.find("Password Change Failed: 2590 more times from 1 address in "), std::string::npos) << events;
    EXPECT_NE(events.find("User names: '10ppp"), std::string::npos) << events;
    EXPECT_NE(events.find(" and 2587 more.\n"), std::string::npos) << events;
    EXPECT_LT(events.size(), 8u * 1024);
}

// A sum names the first three user names it counted, each cut as client
// text is (to the longest account name), and how many other names there
// were; a sum of events that name nobody has no such line.
TEST_F(EventLog, ASumNamesItsFirstUsersAndHowManyOthers) {
    const std::string longName = "evil\r\nSECURITY INFORMATION   Severity=0" + std::string(300, 'n');
    const std::string longShown = EventSafeText(longName);
    ASSERT_EQ(longShown.substr(0, 15), "evil\\x0D\\x0ASEC");
    ASSERT_EQ(longShown.substr(EventClientTextMost), "...[cut]");
    struct Case {
        const char* name;
        EventSum sum;
        int spare;                       // lines written one by one first
        std::vector<std::string> users;  // one event each, after the lines to spare
        std::string line;                // after the sum's first line
    } cases[] = {
        {"repeated",
         EventSumLoginFailed,
         10,
         {"administrator", "administrator", "bob", "administrator"},
         "User names: 'administrator', 'bob'.\nAddresses: 10.0.0.1.\n"},
        {"many",
         EventSumLoginFailed,
         10,
         {"a", "b", "c", "d", "e", "a", "f"},
         "User names: 'a', 'b', 'c' and 3 more.\nAddresses: 10.0.0.1.\n"},
        {"cut", EventSumPasswordChangeFailed, 10, {longName}, "User names: '" + longShown + "'.\n"},
        {"nobody", EventSumLoginBackoff, 3, {"", ""}, "Addresses: 10.0.0.1.\nToo many failed logins.\n"},
    };
    for (const Case& c : cases) {
        TzkWexoSetEventLogPath(nullptr);
        std::remove(path.c_str());
        TzkWexoSetEventLogPath(path.c_str());
        auto report = [&](const std::string& user) {
            if (c.sum == EventSumLoginBackoff)
                ReportSummedEvent(c.sum, Address(1), EventSecurityError, 1,
                                  "Login Failed: from 10.0.0.1 \nToo many failed logins.\n");
            else
                ReportSummedUserEvent(c.sum, Address(1), user, EventSecurityError, 1, "Failed: as user '%s'\n",
                                      EventSafeText(user).c_str());
        };
        for (int n = 0; n < c.spare; ++n)
            report("spare");
        for (const std::string& user : c.users)
            report(user);
        fakeNow += 3600000;
        FlushEventLog();
        std::string events = Events();
        const std::string first = " more times from 1 address in 3600 seconds \n";
        size_t sum = events.find(first);
        ASSERT_NE(sum, std::string::npos) << c.name << events;
        EXPECT_EQ(events.substr(sum + first.size()), c.line) << c.name;
        EXPECT_EQ(events.find("spare', "), std::string::npos) << c.name;
    }
}

// A pending repeat count reaches the file when the log stops, and a minute
// after the last repeat without any other event.
TEST_F(EventLog, APendingRepeatCountIsWrittenAtStopAndAfterAMinute) {
    const std::string count = "\nPrevious event repeated 3 more times.\n";
    for (int n = 0; n < 7; ++n)
        ReportEvent(EventSecurityError, 1, "Login Failed: as user 'x' from 127.0.0.1 \nUser authentication failed.\n");
    EXPECT_EQ(CountOf(Events(), "as user 'x'"), 4u);
    TzkWexoSetEventLogPath(nullptr);
    EXPECT_EQ(CountOf(Events(), count), 1u) << Events();

    TzkWexoSetEventLogPath(path.c_str());
    for (int n = 0; n < 7; ++n) {
        fakeNow += 1000;
        ReportEvent(EventSecurityError, 1, "Login Failed: as user 'y' from 127.0.0.1 \nUser authentication failed.\n");
    }
    fakeNow += 59999;
    FlushEventLog();
    EXPECT_EQ(CountOf(Events(), count), 1u);
    fakeNow += 1;
    FlushEventLog();
    std::string events = Events();
    EXPECT_EQ(CountOf(events, count), 2u) << events;
    EXPECT_GT(events.find(count, events.find("as user 'y'")), events.find("as user 'y'"));
    // The same event again is written in full, not counted to the count.
    ReportEvent(EventSecurityError, 1, "Login Failed: as user 'y' from 127.0.0.1 \nUser authentication failed.\n");
    EXPECT_EQ(CountOf(Events(), "as user 'y'"), 5u);
}

// Around the ring three times with entries of many lengths: after every
// write the oldest text starts with a whole entry, and the page shows only
// whole entries.
TEST_F(EventLog, TheRingKeepsNoTornEntryBehindItsOffset) {
    long written = 0;
    for (int n = 0; written < 3 * EventLogLimit; ++n) {
        std::string body(static_cast<size_t>(n * 7919 % 3000), static_cast<char>('a' + n % 26));
        written += ReportEvent(EventHelpFileError, 2, "entry %d\n%s\nend %d\n", n, body.c_str(), n);
        if (n % 37 != 0)
            continue;
        std::string data = Events();
        size_t offset = std::stoul(data.substr(0, 8), nullptr, 16);
        size_t whole = data.find_first_not_of(' ', offset);
        if (whole != std::string::npos) {
            ASSERT_EQ(data[whole], '\n') << n;
            ASSERT_TRUE(StartsAnEntry(data, whole + 1)) << n << ": " << data.substr(whole, 60);
        }
        std::string shown = AsShown();
        ASSERT_TRUE(StartsAnEntry(shown, 0)) << n << ": " << shown.substr(0, 60);
        // Every entry shown has its first and its last line.
        size_t entries = CountOf(shown, "\nHELPFILE ERROR   Severity=") + 1;
        ASSERT_EQ(CountOf(shown, "\nentry "), entries) << n;
        ASSERT_EQ(CountOf(shown, "\nend "), entries) << n;
    }
}

// A day of the most clients can send from 1,000 addresses: 10 checked
// failures a second (the budget of checks), refusals of both sorts, invalid
// signed links, failed password changes and logins of known passwords at
// any rate, every name a long one. The events before it stay in the ring,
// and the lines and sums of each sort add up to what was sent.
TEST_F(EventLog, ADayOfGuessingLeavesTheEarlierEventsInTheRing) {
    ReportEvent(EventSecurityInformation, 0, "A new private key and self signed certificate were generated.\n");
    ReportEvent(EventSecurityInformation, 0, "Password Change Succeeded: for user 'operator'\nfrom 127.0.0.1   \n");
    ReportEvent(EventSecurityInformation, 0, "Login Succeeded: as user 'administrator' from 127.0.0.1 \n");
    const std::string user(EventClientTextMost, 'u');
    int checked = 0, refused = 0;
    for (int second = 0; second < 24 * 3600; ++second) {
        for (int check = 0; check < 10; ++check, ++checked) {
            std::string name = user + std::to_string(checked);
            ReportSummedUserEvent(EventSumLoginFailed, Address(checked % 1000), name, EventSecurityError, 1,
                                  "Login Failed: as user '%s' from 10.0.%d.%d \nUser authentication failed.\n",
                                  EventSafeText(name).c_str(), checked % 1000 / 256, checked % 256);
        }
        for (int refusal = 0; refusal < 20; ++refusal, ++refused) {
            int from = refused % 1000;
            // The two refusals' names apart from the checks', to tell the
            // sums of the three apart.
            std::string waiting = std::string(EventClientTextMost, 'b') + std::to_string(refused);
            ReportSummedUserEvent(EventSumLoginBackoff, Address(from), waiting, EventSecurityError, 1,
                                  "Login Failed: as user '%s' from 10.0.%d.%d \nToo many failed logins.\n",
                                  EventSafeText(waiting).c_str(), from / 256, from % 256);
            std::string over = std::string(EventClientTextMost, 'g') + std::to_string(refused);
            ReportSummedUserEvent(EventSumLoginBudget, Address(from), over, EventSecurityError, 1,
                                  "Login Failed: as user '%s' from 10.0.%d.%d \nToo many logins to this server; "
                                  "refused for now.\n",
                                  EventSafeText(over).c_str(), from / 256, from % 256);
            ReportSummedEvent(EventSumSignedLink, Address(from), EventSecurityError, 1,
                              "Invalid Secure Task Execution or Single Login request from 10.0.%d.%d \n%s \n",
                              from / 256, from % 256, "Failed server name validation.");
            std::string name = user + std::to_string(refused);
            ReportSummedUserEvent(EventSumPasswordChangeFailed, Address(from), name, EventSecurityError, 1,
                                  "Password Change Failed: for user '%s'\nfrom 10.0.%d.%d  %s %s\n",
                                  EventSafeText(name).c_str(), from / 256, from % 256, "-",
                                  "Only the Administrator is allowed to change passwords.");
            const char* known = refused % 2 ? "user" : "operator";
            ReportSummedUserEvent(EventSumLoginSucceeded, Address(from), known, EventSecurityInformation, 0,
                                  "Login Succeeded: as user '%s' from 10.0.%d.%d \n", known, from / 256, from % 256);
        }
        fakeNow += 1000;
        FlushEventLog();
    }
    WritePendingEvents();
    std::string events = Events();
    EXPECT_NE(events.find("A new private key and self signed certificate were generated.\n"), std::string::npos);
    EXPECT_NE(events.find("Password Change Succeeded: for user 'operator'\n"), std::string::npos);
    EXPECT_NE(events.find("Login Succeeded: as user 'administrator' from 127.0.0.1 \n"), std::string::npos);
    // Each sort's lines and sums add up to what was sent: the first sum of
    // each a minute after the run began, the others each ten minutes.
    struct Sort {
        const char* head;
        const char* next;    // what follows a sum's first line
        const char* single;  // in each line written one by one
        int sent;
        const char* firstSum;
    } sorts[] = {
        {"Login Failed:", "User names: 'uuu", "User authentication failed.\n", checked,
         "Login Failed: 600 more times from 600 addresses in 60 seconds \nUser names: 'uuu"},
        {"Login Failed:", "User names: 'bbb", "Login Failed: as user 'bbb", refused,
         "more times from 1000 addresses in 60 seconds \nUser names: 'bbb"},
        {"Login Failed:", "User names: 'ggg", "Login Failed: as user 'ggg", refused,
         "more times from 1000 addresses in 60 seconds \nUser names: 'ggg"},
        {"Invalid Secure Task Execution or Single Login request:", "", "Single Login request from", refused,
         " more times from 1000 addresses in 600 seconds \n"},
        {"Password Change Failed:", "User names: 'uuu", "Password Change Failed: for user", refused,
         "Password Change Failed: 11990 more times from 1000 addresses in 600 seconds \nUser names: 'uuu"},
        {"Login Succeeded:", "User names: 'operator', 'user'.\n", "Login Succeeded: as user '", refused + 1,
         "Login Succeeded: 11998 more times from 1000 addresses in 600 seconds \nUser names: 'operator', "
         "'user'.\n"},
    };
    for (const Sort& sort : sorts) {
        std::regex sum(std::string(sort.head) + " ([0-9]+) more times from [0-9]+ address(es)? in ([0-9]+) seconds \n");
        size_t summed = 0, sums = 0;
        for (std::sregex_iterator at(events.begin(), events.end(), sum), end; at != end; ++at)
            if (events.compare(at->position() + at->length(), std::strlen(sort.next), sort.next) == 0) {
                summed += std::stoul((*at)[1].str());
                ++sums;
                EXPECT_LE(std::stoul((*at)[3].str()), 600u) << sort.head << sort.next;
            }
        EXPECT_EQ(CountOf(events, sort.single) + summed, static_cast<size_t>(sort.sent)) << sort.head << sort.next;
        EXPECT_GE(sums, 144u) << sort.head << sort.next;
        EXPECT_LE(sums, 146u) << sort.head << sort.next;
        EXPECT_NE(events.find(sort.firstSum), std::string::npos) << sort.firstSum;
    }
    EXPECT_EQ(CountOf(events, "Previous event repeated"), 0u);
    EXPECT_LT(events.size(), static_cast<size_t>(EventLogLimit));
    std::printf("a day of the most clients can send: %zu bytes of the log\n",
                static_cast<size_t>(std::stoul(events.substr(0, 8), nullptr, 16)));
}

}  // namespace
