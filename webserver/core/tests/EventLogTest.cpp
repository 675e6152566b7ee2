// The event log against a client that floods it: refusals and failed logins
// are summed, a pending count reaches the file at stop and after a minute,
// the ring keeps no torn entry, and a day of the most an outsider can send
// leaves the events before it in place. A fake clock drives the event log.
#include "webserver/core/EventLog.h"
#include "webserver/core/RingFile.h"

#include "testsupport/ScratchDir.h"
#include "testsupport/webserver/TextFile.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdint>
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
         3, "Login Failed: 5597 more times from 50 addresses in 60 seconds \nToo many failed logins.\n"},
        {EventSumLoginBudget, "Login Failed: \nToo many logins to this server; refused for now.\n",
         "Too many logins to this server; refused for now.\n", 1,
         "Login Failed: 5599 more times from 50 addresses in 60 seconds \nToo many logins to this server; "
         "refused for now.\n"},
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

// A day of the most an outsider can send from 1,000 addresses: 10 checked
// failures a second (the budget of checks), refusals of both sorts and
// invalid signed links at any rate. The events before it stay in the ring, and each minute is
// summed.
TEST_F(EventLog, ADayOfGuessingLeavesTheEarlierEventsInTheRing) {
    ReportEvent(EventSecurityInformation, 0, "A new private key and self signed certificate were generated.\n");
    ReportEvent(EventSecurityInformation, 0, "Password Change Succeeded: for user 'operator'\nfrom 127.0.0.1   \n");
    ReportEvent(EventSecurityInformation, 0, "Login Succeeded: as user 'administrator' from 127.0.0.1 \n");
    const std::string user(EventClientTextMost, 'u');
    int checked = 0, refused = 0;
    for (int second = 0; second < 24 * 3600; ++second) {
        for (int check = 0; check < 10; ++check, ++checked)
            ReportSummedEvent(EventSumLoginFailed, Address(checked % 1000), EventSecurityError, 1,
                              "Login Failed: as user '%s%d' from 10.0.%d.%d \nUser authentication failed.\n",
                              user.c_str(), checked, checked % 1000 / 256, checked % 256);
        for (int refusal = 0; refusal < 20; ++refusal, ++refused) {
            int from = refused % 1000;
            ReportSummedEvent(EventSumLoginBackoff, Address(from), EventSecurityError, 1,
                              "Login Failed: from 10.0.%d.%d \nToo many failed logins.\n", from / 256, from % 256);
            ReportSummedEvent(EventSumLoginBudget, Address(from), EventSecurityError, 1,
                              "Login Failed: \nToo many logins to this server; refused for now.\n");
            ReportSummedEvent(EventSumSignedLink, Address(from), EventSecurityError, 1,
                              "Invalid Secure Task Execution or Single Login request from 10.0.%d.%d \n%s \n",
                              from / 256, from % 256, "Failed server name validation.");
        }
        fakeNow += 1000;
        FlushEventLog();
    }
    std::string events = Events();
    EXPECT_NE(events.find("A new private key and self signed certificate were generated.\n"), std::string::npos);
    EXPECT_NE(events.find("Password Change Succeeded: for user 'operator'\n"), std::string::npos);
    EXPECT_NE(events.find("Login Succeeded: as user 'administrator' from 127.0.0.1 \n"), std::string::npos);
    EXPECT_NE(events.find("more times from 1000 addresses in 60 seconds \nToo many failed logins.\n"),
              std::string::npos);
    EXPECT_NE(events.find("Login Failed: 600 more times from 600 addresses in 60 seconds \n"), std::string::npos);
    size_t links = events.find("Invalid Secure Task Execution or Single Login request: ");
    ASSERT_NE(links, std::string::npos);
    const std::string sum = " more times from 1000 addresses in 600 seconds \n";
    EXPECT_EQ(events.compare(events.find(" more times from ", links), sum.size(), sum), 0) << events.substr(links, 200);
    EXPECT_GE(CountOf(events, "more times from 1000 addresses in 60 seconds \n"), 2u * 1439);
    EXPECT_LT(events.size(), static_cast<size_t>(EventLogLimit));
}

}  // namespace
