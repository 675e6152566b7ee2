// The security log's lines of logins that succeed, over HTTPS with curl: a
// login that gives administrator rights has its own line with its address
// however many come, and a sum of other logins names its first addresses.
// These bind the fixed ports 2301 and 2381.
#include "webserver/services/tests/LoginFixture.h"
#include "webserver/core/EventLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

using LoginEvents = LoginTest;

// The event log's clock, frozen for one test: its sums are written when
// the test moves it on.
std::atomic<int64_t> loginEventMilliseconds{1000000};
int64_t LoginEventClock() { return loginEventMilliseconds.load(); }
struct FrozenLoginEventLog {
    FrozenLoginEventLog() { SetEventLogClock(LoginEventClock); }
    ~FrozenLoginEventLog() { SetEventLogClock(nullptr); }
};

// 25 logins of the administrator, more than the lines that logins of
// other users may write before they are summed: half of them from one
// address (the same text each time), the others each from an address of
// its own.
TEST_F(LoginEvents, EveryAdministratorLoginHasItsOwnLineWithItsAddress) {
    FrozenLoginEventLog frozen;
    SetLoginBackoff({0, 0, 0, 100});
    for (int n = 0; n < 25; ++n) {
        std::string from = n % 2 ? "127.0.0.5" : "127.0.5." + std::to_string(n);
        EXPECT_EQ(Code(Login("", "user=administrator&password=boss", from)), "302") << from;
    }
    std::string events = EventsHolding("Login Succeeded: as user 'administrator' from ", 25);
    loginEventMilliseconds += 3600000;
    WritePendingEvents();
    events = Events();
    EXPECT_EQ(CountOf(events, "Login Succeeded: as user 'administrator' from 127.0.0.5 \n"), 12u) << events;
    for (int n = 0; n < 25; n += 2)
        EXPECT_EQ(CountOf(events, "Login Succeeded: as user 'administrator' from 127.0.5." + std::to_string(n) + " \n"),
                  1u)
            << n << events;
    EXPECT_EQ(CountOf(events, "more times"), 0u) << events;
}

// Logins of a user beyond the lines they may write are summed, with the
// user's name and the first three addresses the sum counted.
TEST_F(LoginEvents, ASumOfUserLoginsNamesItsFirstAddresses) {
    FrozenLoginEventLog frozen;
    SetLoginBackoff({0, 0, 0, 100});
    for (int n = 1; n <= 25; ++n)
        EXPECT_EQ(Code(Login("", "user=operator&password=secret", "127.0.6." + std::to_string(n))), "302") << n;
    EXPECT_EQ(CountOf(EventsHolding("Login Succeeded: as user 'operator' from ", 20),
                      "Login Succeeded: as user 'operator' from "),
              20u);
    loginEventMilliseconds += 600000;
    FlushEventLog();
    std::string events = Events();
    EXPECT_NE(events.find("Login Succeeded: 5 more times from 5 addresses in 600 seconds \nUser names: 'operator'.\n"
                          "Addresses: 127.0.6.21, 127.0.6.22, 127.0.6.23 and 2 more.\n"),
              std::string::npos)
        << events;
}

}  // namespace
