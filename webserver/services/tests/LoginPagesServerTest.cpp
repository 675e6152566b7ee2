// The login form post and the logout page over HTTPS with curl: who the
// session runs as afterwards, the redirect, the refusals and their event
// lines. These bind the fixed ports 2301 and 2381.
#include "webserver/services/tests/LoginFixture.h"
#include "webserver/core/EventLog.h"
#include "webserver/core/UserOptions.h"
#include "webserver/core/WorkingSet.h"
#include "webserver/http/RequestLimits.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/services/users/HttpSessions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using LoginPages = LoginTest;

std::atomic<int64_t> frozenMilliseconds{1000000};
int64_t FrozenClock() { return frozenMilliseconds.load(); }

// The event log's clock, frozen for one test: its sums are written when
// the test moves it on.
std::atomic<int64_t> eventMilliseconds{1000000};
int64_t EventClock() { return eventMilliseconds.load(); }
struct FrozenEventLog {
    FrozenEventLog() { SetEventLogClock(EventClock); }
    ~FrozenEventLog() { SetEventLogClock(nullptr); }
};

// The events counted in the sums with this reason line (after the line of
// the user names, when the sum has one).
size_t SummedCount(const std::string& events, const std::string& reason) {
    static const std::regex sum(
        "Login Failed: ([0-9]+) more times from [0-9]+ address(es)? in [0-9]+ seconds \n(User names: [^\n]*\n)?"
        "(Addresses: [^\n]*\n)?");
    size_t total = 0;
    for (std::sregex_iterator at(events.begin(), events.end(), sum), end; at != end; ++at)
        if (events.compare(at->position() + at->length(), reason.size(), reason) == 0)
            total += std::stoul((*at)[1].str());
    return total;
}

// The event log once its sums with this reason line count `total` events:
// a minute passes on the event log's clock at each look, so that every sum
// pending is written.
template <typename Read>
std::string EventsSumming(Read read, const std::string& reason, size_t total) {
    std::string events;
    Eventually([&] {
        eventMilliseconds += 60000;
        FlushEventLog();
        events = read();
        return SummedCount(events, reason) >= total;
    });
    return events;
}

TEST_F(LoginPages, TheRightPasswordLogsTheSessionInAndRedirects) {
    std::string cookie = FreshCookie();
    ASSERT_FALSE(cookie.empty());
    CommandResult reply = Login(cookie, "user=administrator&password=boss&redirecturl=test/who");
    EXPECT_EQ(Code(reply), "302") << reply.output;
    EXPECT_EQ(HeaderOf(reply, "Location"), "/test/who");
    EXPECT_EQ(HeaderOf(reply, "TzkVek-Login"), "success");
    std::string next = CookieOf(reply);
    ASSERT_FALSE(next.empty()) << reply.output;
    EXPECT_EQ(Who(next).substr(0, 28), "administrator administrator ");
    const std::string succeeded = "Login Succeeded: as user 'administrator' from 127.0.0.1 \n";
    EXPECT_NE(EventsHolding(succeeded).find(succeeded), std::string::npos) << Events();

    // Logout: the session runs as anonymous again; with anonymous access
    // on, the home page's default page follows.
    std::filesystem::create_directories(scratch.File("html"));
    std::ofstream(scratch.File("html/default.htm")) << "<html>the default page</html>";
    CommandResult logout = Curl("-D - -H 'Cookie: " + next + "' https://127.0.0.1:2381/tzklogout.htm");
    EXPECT_EQ(Code(logout), "200");
    EXPECT_NE(logout.output.find("the default page"), std::string::npos) << logout.output;
    std::string after = CookieOf(logout).empty() ? next : CookieOf(logout);
    EXPECT_EQ(Who(after).substr(0, 20), "anonymous anonymous ");
}

// A token somebody took before the victim's login (planted in the victim's
// browser) is worth nothing after it: the login answers with a new
// session, and every token of the old one is refused from every address.
TEST_F(LoginPages, ALoginStartsANewSessionAndThePlantedTokenStopsWorking) {
    ws->Flags |= WsOptionAnonymousAccess;  // logins required
    std::string planted = CookieOf(Curl("-D - --interface 127.0.0.2 https://127.0.0.1:2381/Proxy/GetKey"));
    ASSERT_FALSE(planted.empty());
    CommandResult login = Login(planted, "user=administrator&password=boss&redirecturl=test/who", "127.0.0.3");
    ASSERT_EQ(Code(login), "302") << login.output;
    std::string victim = CookieOf(login);
    ASSERT_FALSE(victim.empty()) << login.output;
    // Another user number: positions 20-23 of the token.
    EXPECT_NE(victim.substr(20, 4), planted.substr(20, 4));
    for (const char* from : {"127.0.0.2", "127.0.0.1", "127.0.0.3", "127.0.0.4"}) {
        CommandResult reply = Curl("-D - --interface " + std::string(from) + " -H 'Cookie: " + planted +
                                   "' https://127.0.0.1:2381/test/who");
        EXPECT_EQ(Code(reply), "302") << from << reply.output;
        EXPECT_EQ(reply.output.find("administrator"), std::string::npos) << from;
    }
    CommandResult own = Curl("-D - --interface 127.0.0.3 -H 'Cookie: " + victim + "' https://127.0.0.1:2381/test/who");
    EXPECT_EQ(Code(own), "200");
    EXPECT_EQ(Body(own).substr(Body(own).find("\r\n\r\n") + 4, 28), "administrator administrator ");
}

// A login retires the session it came in as a takeover does: the pages
// that session's user cache held for the user before it go with it.
TEST_F(LoginPages, ALoginDropsTheUserCacheOfTheSessionItRenews) {
    std::string first = LoggedIn("user=operator&password=secret");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(Who(first).substr(0, 18), "operator operator ");
    // The user number: positions 20-23 of the token. The session's page
    // is written into its user cache, where it stays (a debug setting).
    std::string cache = scratch.File("cache/USER" + first.substr(20, 4));
    ws->Flags |= WsRetainOutputFiles;
    CommandResult page = Curl("-H 'Cookie: " + first + "' https://127.0.0.1:2381/test/form");
    ws->Flags &= ~WsRetainOutputFiles;
    ASSERT_EQ(Code(page), "200") << page.output;
    auto files = [&cache] {
        int count = 0;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(cache, error);
             it != std::filesystem::recursive_directory_iterator(); ++it)
            count += it->is_regular_file() ? 1 : 0;
        return count;
    };
    ASSERT_GT(files(), 0) << page.output;

    CommandResult login = Login(first, "user=administrator&password=boss&redirecturl=test/who");
    ASSERT_EQ(Code(login), "302") << login.output;
    std::string second = CookieOf(login);
    ASSERT_FALSE(second.empty()) << login.output;
    EXPECT_NE(second.substr(20, 4), first.substr(20, 4));
    EXPECT_FALSE(std::filesystem::exists(cache));
    EXPECT_EQ(Who(second).substr(0, 28), "administrator administrator ");
}

// Names a client posts are cut before they reach an event line, so that a
// few logins cannot push the earlier events out of the event log's ring.
TEST_F(LoginPages, LongNamesInFailedLoginsLeaveTheEarlierEventsInPlace) {
    // The budget of password checks holds the 20 however fast they come
    // (both clocks stand still): an address that missed must leave 3/10 of
    // the budget, so 40 checks a second allow 28 at once. Each one is
    // checked, the first ten leave their event lines and the others are
    // summed.
    FrozenEventLog frozen;
    SetLoginClock(FrozenClock);
    SetLoginBackoff({0, 0, 0, 40});
    ReportEvent(EventSecurityInformation, 0, "the first event\n");
    std::string form = scratch.File("long-name.txt");
    std::ofstream(form) << "user=" << std::string(LoginBodyMost - 100, 'n') << "&password=wrong";
    for (int address = 2; address <= 6; ++address)
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(Code(LoginWithFile(form, "127.0.0." + std::to_string(address))), "200") << address;
    // Once the sum of the other ten is out, every login has left what it
    // leaves: a refusal's line too would be there.
    std::string events = EventsSumming([this] { return Events(); }, "", 10);
    EXPECT_EQ(SummedCount(events, ""), 10u) << events;
    EXPECT_NE(events.find("the first event\n"), std::string::npos);
    EXPECT_EQ(CountOf(events, "n...[cut]' from 127.0.0."), 10u) << events;
    EXPECT_EQ(events.find(std::string(1000, 'n')), std::string::npos);
    EXPECT_LT(events.size(), 64u * 1024);
}

// Guesses spread over many addresses, each under its own back-off and of a
// network of its own, are held to the budget of checks of all addresses
// together: the rest are refused unchecked, with one event line and then
// their sum.
TEST_F(LoginPages, GuessesFromManyAddressesAreHeldToTheBudget) {
    FrozenEventLog frozen;
    SetLoginClock(FrozenClock);
    SetLoginBackoff({0, 0, 0, 10});
    int refused = 0;
    for (int address = 10; address < 60; ++address)
        for (int n = 0; n < 4; ++n) {
            CommandResult reply =
                Login("", "user=administrator&password=guess", "127.0." + std::to_string(address) + ".1");
            EXPECT_EQ(Code(reply), "200");
            if (reply.output.find("Too many logins to this server") != std::string::npos)
                ++refused;
        }
    EXPECT_EQ(refused, 190);
    std::string events = Events();
    EXPECT_EQ(CountOf(events, "User authentication failed."), 10u) << events;
    EXPECT_EQ(CountOf(events, "Too many logins to this server"), 1u) << events;
    const std::string budget = "Too many logins to this server; refused for now.\n";
    events = EventsSumming([this] { return Events(); }, budget, 189);
    EXPECT_EQ(SummedCount(events, budget), 189u) << events;
    // Addresses 10 and 11 were checked only, 12 in part.
    EXPECT_NE(events.find("Login Failed: 189 more times from 48 addresses in 60 seconds \nUser names: "
                          "'administrator'.\nAddresses: 127.0.12.1, 127.0.13.1, 127.0.14.1 and 45 more.\n" +
                          budget),
              std::string::npos)
        << events;
    // The right password waits too, until the budget fills again.
    EXPECT_EQ(Code(Login("", "user=administrator&password=boss", "127.0.0.99")), "200");
    frozenMilliseconds += 1000;
    EXPECT_EQ(Code(Login("", "user=administrator&password=boss", "127.0.0.99")), "302");
}

// The budget is for guesses: the local host and a browser that logged in
// before log in while guesses from many addresses have taken every check.
// The cookie is worth one login outside the budget per address until a
// login from there succeeds: after a wrong password the address's next
// login goes to the budget, with the cookie it had and the one the refusal
// set alike.
TEST_F(LoginPages, TheLocalHostAndALoggedInBrowserAreOutsideTheBudget) {
    SetLoginClock(FrozenClock);
    SetLoginBackoff({0, 0, 0, 10});
    const std::string right = "user=administrator&password=boss";
    std::string operatorCookie = LoggedIn("user=operator&password=secret");
    std::string secondCookie = LoggedIn("user=operator&password=secret");
    ASSERT_FALSE(operatorCookie.empty());
    ASSERT_FALSE(secondCookie.empty());
    for (int address = 10; address < 30; ++address)
        Login("", "user=administrator&password=guess", "127.0.0." + std::to_string(address));
    CommandResult overBudget = Login("", right, "127.0.0.99");
    EXPECT_NE(overBudget.output.find("Too many logins to this server"), std::string::npos) << overBudget.output;

    CommandResult local = Login("", right);
    EXPECT_EQ(Code(local), "302") << local.output;
    CommandResult browser = Login(operatorCookie, right, "127.0.0.70");
    EXPECT_EQ(Code(browser), "302") << browser.output;
    EXPECT_EQ(Who(CookieOf(browser)).substr(0, 28), "administrator administrator ");

    CommandResult guess = Login(secondCookie, "user=administrator&password=guess", "127.0.0.71");
    EXPECT_NE(guess.output.find("Your login attempt was rejected.</b></center>"), std::string::npos) << guess.output;
    ASSERT_FALSE(CookieOf(guess).empty()) << guess.output;
    for (const std::string& cookie : {secondCookie, CookieOf(guess)}) {
        CommandResult again = Login(cookie, right, "127.0.0.71");
        EXPECT_NE(again.output.find("Too many logins to this server"), std::string::npos) << again.output;
    }
}

// Guesses from many addresses leave room for the others: once each
// guessing address has missed a few times, the local administrator and a
// fresh address log in at their first try, an address that mistyped once
// at its second, in every second of the guessing; the wrong passwords
// checked, counted from the replies, stay within the budget's 10 a second.
TEST_F(LoginPages, GuessingAddressesLeaveRoomForTheOthers) {
    SetLoginClock(FrozenClock);
    SetLoginBackoff({0, 0, 0, 10});
    const std::string right = "user=administrator&password=boss";
    const char* const checkedWrong = "Your login attempt was rejected.</b></center>";
    size_t checked = 0;
    const int seconds = 4, guessers = 30, guessesEach = 3;
    for (int second = 0; second < seconds; ++second) {
        // Each address posts its guesses over one connection.
        for (int address = 10; address < 10 + guessers; ++address) {
            std::string urls;
            for (int n = 0; n < guessesEach; ++n)
                urls += " https://127.0.0.1:2381/Proxy/SSLLogin";
            CommandResult replies = Curl(
                "-H 'Origin: https://127.0.0.1:2381' --data-raw "
                "'user=administrator&password=guess' --interface 127.0.0." +
                std::to_string(address) + urls);
            EXPECT_EQ(CountOf(replies.output, "|200"), static_cast<size_t>(guessesEach)) << replies.output;
            checked += CountOf(replies.output, checkedWrong);
        }
        // Once every guessing address has missed the free failures (5).
        if (second * guessesEach >= 5) {
            const std::string fresh = "127.0.1." + std::to_string(second);
            const std::string mistyped = "127.0.2." + std::to_string(second);
            EXPECT_EQ(Code(Login("", right)), "302") << second;
            EXPECT_EQ(Code(Login("", right, fresh)), "302") << second;
            CommandResult typo = Login("", "user=administrator&password=bos", mistyped);
            EXPECT_NE(typo.output.find(checkedWrong), std::string::npos) << typo.output;
            checked += CountOf(typo.output, checkedWrong);
            EXPECT_EQ(Code(Login("", right, mistyped)), "302") << second;
        }
        frozenMilliseconds += 1000;
    }
    // A full budget to begin with, then 10 a second.
    EXPECT_LE(checked, 10u + 10u * (seconds - 1));
    EXPECT_GT(checked, 0u);
}

// Every reply tells the browser to take its type as sent and to show it in
// frames of this server's own pages only.
TEST_F(LoginPages, EveryReplyCarriesTheBrowserSafetyHeaders) {
    struct Case {
        const char* what;
        std::string options;
    } cases[] = {
        {"file", "https://127.0.0.1:2381/test/hello.txt"},
        {"missing", "https://127.0.0.1:2381/test/none.htm"},
        {"redirect",
         "-H 'Origin: https://127.0.0.1:2381' --data-raw 'user=administrator&password=boss' "
         "https://127.0.0.1:2381/Proxy/SSLLogin"},
        {"refusal",
         "-H 'Origin: https://127.0.0.1:2381' --data-raw 'user=administrator&password=no' "
         "https://127.0.0.1:2381/Proxy/SSLLogin"},
        {"key", "https://127.0.0.1:2381/Proxy/GetKey"},
    };
    for (const Case& c : cases) {
        CommandResult reply = Curl("-D - " + c.options);
        EXPECT_EQ(HeaderOf(reply, "X-Content-Type-Options"), "nosniff") << c.what << reply.output;
        EXPECT_EQ(HeaderOf(reply, "X-Frame-Options"), "SAMEORIGIN") << c.what;
        EXPECT_EQ(HeaderOf(reply, "Content-Security-Policy"), "frame-ancestors 'self'") << c.what;
    }
    // A browser that takes types as sent needs the true types of style
    // sheets and scripts.
    WriteFile("style.css", "body { color: black; }\n");
    WriteFile("script.js", "var x = 1;\n");
    EXPECT_EQ(HeaderOf(Curl("-D - https://127.0.0.1:2381/test/style.css"), "Content-type"), "text/css");
    EXPECT_EQ(HeaderOf(Curl("-D - https://127.0.0.1:2381/test/script.js"), "Content-type"), "text/javascript");
}

TEST_F(LoginPages, EveryLoginChecksThePasswordWithOrWithoutACookie) {
    struct Case {
        bool withCookie;
        const char* form;
        bool accepted;
    } cases[] = {
        {true, "user=operator&password=secret", true},  {false, "user=operator&password=secret", true},
        {true, "user=operator&password=wrong", false},  {false, "user=operator&password=wrong", false},
        {false, "user=administrator&password=", false}, {false, "user=nobody&password=x", false},
    };
    for (const Case& c : cases) {
        CommandResult reply = Login(c.withCookie ? FreshCookie() : "", c.form);
        if (c.accepted) {
            EXPECT_EQ(Code(reply), "302") << c.form << reply.output;
            EXPECT_EQ(HeaderOf(reply, "TzkVek-Login"), "success") << c.form;
            EXPECT_EQ(Who(CookieOf(reply)).substr(0, 18), "operator operator ") << c.form;
        } else {
            EXPECT_EQ(Code(reply), "200") << c.form;
            EXPECT_EQ(HeaderOf(reply, "TzkVek-Login"), "") << c.form;
            EXPECT_NE(reply.output.find("Your login attempt was rejected."), std::string::npos) << c.form;
        }
    }
    const std::string failed = "Login Failed: as user 'operator' from 127.0.0.1 \nUser authentication failed.\n";
    EXPECT_NE(EventsHolding(failed).find(failed), std::string::npos) << Events();
    // Where this host's browser is the administrator without a login, the
    // right password of another user logs in all the same, and counts as
    // no failure of its address.
    TzkWexoConfigureUserOptions(ws, "LocalAccessEnabled", "on");
    TzkWexoConfigureUserOptions(ws, "LocalAccessType", "Administrator");
    for (int n = 0; n < 6; ++n) {
        CommandResult local = Login("", "user=operator&password=secret");
        EXPECT_EQ(Code(local), "302") << n << local.output;
        EXPECT_EQ(Who(CookieOf(local)).substr(0, 28), "administrator administrator ") << n;
    }
}

// Right passwords posted side by side by eight browsers, round after round,
// each with the cookie its login page set and without one: every login
// succeeds, however many sessions the logins before it left logged in.
TEST_F(LoginPages, RightPasswordsPostedSideBySideAllLogIn) {
    constexpr int Browsers = 8, Rounds = 25;
    for (bool withCookie : {true, false}) {
        std::atomic<int> refused{0};
        std::vector<std::string> firstRefusal(Browsers);
        std::vector<std::thread> browsers;
        for (int browser = 0; browser < Browsers; ++browser)
            browsers.emplace_back([&, browser] {
                for (int round = 0; round < Rounds; ++round) {
                    std::string cookie = withCookie ? CookieOf(Curl("-D - https://127.0.0.1:2381/tzklogin.htm")) : "";
                    CommandResult reply = Login(cookie, "user=operator&password=secret");
                    if (Code(reply) == "302")
                        continue;
                    ++refused;
                    if (firstRefusal[browser].empty())
                        firstRefusal[browser] = "round " + std::to_string(round) + ": " + reply.output.substr(0, 600);
                }
            });
        for (std::thread& browser : browsers)
            browser.join();
        std::string seen;
        for (const std::string& text : firstRefusal)
            seen += text.empty() ? "" : text + "\n---\n";
        EXPECT_EQ(refused.load(), 0) << (withCookie ? "with" : "without") << " the login page's cookie:\n" << seen;
    }
}

// Logins of another user, however many, never end a session in use: an
// administrator's session used a minute before still works after 110
// logins of the operator, each without a cookie.
TEST_F(LoginPages, ManyLoginsOfAnotherUserLeaveASessionInUseWorking) {
    std::string administrator = LoggedIn("user=administrator&password=boss");
    ASSERT_FALSE(administrator.empty());
    for (int n = 0; n < 110; ++n)
        ASSERT_EQ(Code(Login("", "user=operator&password=secret")), "302") << n;
    EXPECT_EQ(Who(administrator).substr(0, 28), "administrator administrator ");
}

// A login is refused for want of a session only when every session was
// used within its lifetime (here by the administrator, so that no group's
// share counts), and says so: no "rejected" of a wrong password, no failure
// counted against its address. One session idle past its lifetime is
// enough.
TEST_F(LoginPages, ALoginFindingEverySessionHeldIsToldSo) {
    for (int n = 0; n < static_cast<int>(SessionsMost); ++n)
        ASSERT_FALSE(FreshCookie().empty()) << n;
    auto hold = [this](time_t idle) {
        OSCriticalSection(SectionUserTokens, "test", __LINE__);
        for (HttpSession* session = ws->Sessions; session; session = session->Next) {
            std::snprintf(session->UserName, sizeof session->UserName, "administrator");
            std::snprintf(session->Group, sizeof session->Group, "administrator");
            session->LastUsed = SessionNow();
        }
        ws->Sessions->LastUsed -= idle;
        OSEndCriticalSection(SectionUserTokens, "test", __LINE__);
    };
    hold(0);
    CommandResult refused = Login("", "user=operator&password=secret", "127.0.0.2");
    EXPECT_EQ(Code(refused), "200");
    EXPECT_NE(refused.output.find("Too many sessions on this server"), std::string::npos) << refused.output;
    const std::string failed = "Login Failed: as user 'operator' from 127.0.0.2 \nToo many sessions.\n";
    EXPECT_NE(EventsHolding(failed).find(failed), std::string::npos) << Events();
    // With a session of its own user among them, the right password takes
    // that one; a wrong password is refused as one.
    hold(0);
    OSCriticalSection(SectionUserTokens, "test", __LINE__);
    std::snprintf(ws->Sessions->UserName, sizeof ws->Sessions->UserName, "operator");
    const uint32_t own = ws->Sessions->UserNumber;
    OSEndCriticalSection(SectionUserTokens, "test", __LINE__);
    CommandResult wrong = Login("", "user=operator&password=wrong", "127.0.0.3");
    EXPECT_NE(wrong.output.find("Your login attempt was rejected.</b></center>"), std::string::npos) << wrong.output;
    CommandResult taken = Login("", "user=operator&password=secret", "127.0.0.2");
    EXPECT_EQ(Code(taken), "302") << taken.output;
    char number[8];
    std::snprintf(number, sizeof number, "%04X", own);
    EXPECT_EQ(CookieOf(taken).substr(20, 4), number);
    hold(SessionLifetime + 1);
    CommandResult login = Login("", "user=operator&password=secret", "127.0.0.2");
    EXPECT_EQ(Code(login), "302") << login.output;
    EXPECT_EQ(Who(CookieOf(login)).substr(0, 18), "operator operator ");
}

// A wrong login is refused as a wrong password whatever the length of its
// user name, one too long for the login token to carry its digest too: the
// page and the event line say so, never "Too many sessions", and the
// failure counts for its address's waits.
TEST_F(LoginPages, AWrongLoginWithALongUserNameIsRefusedAsOne) {
    SetLoginBackoff({2, 3600, 3600, 0});
    int address = 10;
    for (size_t length : {63u, 154u, 155u, 180u, 2000u}) {
        const std::string from = "127.0.0." + std::to_string(address++);
        CommandResult refused = Login("", "user=" + std::string(length, 'n') + "&password=wrong", from);
        EXPECT_EQ(Code(refused), "200") << length;
        EXPECT_NE(refused.output.find("<b>Your login attempt was rejected.</b></center>"), std::string::npos)
            << length << refused.output;
        EXPECT_EQ(refused.output.find("Too many"), std::string::npos) << length << refused.output;
        const std::string failed = "' from " + from + " \nUser authentication failed.\n";
        EXPECT_NE(EventsHolding(failed).find(failed), std::string::npos) << length << Events();
    }
    // After the two free failures the address waits, whatever it sends.
    const std::string longName = "user=" + std::string(180, 'n') + "&password=wrong";
    for (int n = 0; n < 2; ++n)
        EXPECT_NE(Login("", longName, "127.0.0.20").output.find("Your login attempt was rejected.</b></center>"),
                  std::string::npos)
            << n;
    CommandResult waiting = Login("", "user=administrator&password=boss", "127.0.0.20");
    EXPECT_NE(waiting.output.find("Too many failed logins"), std::string::npos) << waiting.output;
    EXPECT_EQ(CountOf(Events(), "Too many sessions"), 0u) << Events();
}

// Failed logins slow an address down: after the free failures its logins
// are refused unchecked, the right password too, while other addresses log
// in; a success clears the count. The refusals of a flood are summed in
// the event log, which keeps the earlier events.
TEST_F(LoginPages, FailedLoginsMakeTheirAddressWait) {
    FrozenEventLog frozen;
    SetLoginBackoff({2, 3600, 3600, 0});
    const std::string wrong = "user=administrator&password=wrong", right = "user=administrator&password=boss";
    EXPECT_EQ(Code(Login("", right, "127.0.0.3")), "302");
    for (int n = 0; n < 2; ++n)
        EXPECT_EQ(Code(Login("", wrong, "127.0.0.2")), "200") << n;
    for (int n = 0; n < 30; ++n) {
        CommandResult refused = Login("", right, "127.0.0.2");
        EXPECT_EQ(Code(refused), "200") << n;
        EXPECT_EQ(HeaderOf(refused, "TzkVek-Login"), "") << n;
        EXPECT_NE(refused.output.find("Too many failed logins"), std::string::npos) << n << refused.output;
    }
    EXPECT_EQ(Code(Login("", right, "127.0.0.4")), "302");
    // A success in between starts the count again.
    for (const std::string& form : {wrong, right, wrong, right})
        EXPECT_EQ(Code(Login("", form, "127.0.0.5")), form == right ? "302" : "200") << form;

    std::string events = Events();
    EXPECT_NE(events.find("Login Succeeded: as user 'administrator' from 127.0.0.3 \n"), std::string::npos) << events;
    const std::string refusal = "Login Failed: as user 'administrator' from 127.0.0.2 \nToo many failed logins.\n";
    EXPECT_EQ(CountOf(events, refusal), 3u) << events;
    events = EventsSumming([this] { return Events(); }, "Too many failed logins.\n", 27);
    EXPECT_NE(events.find("Login Failed: 27 more times from 1 address in 60 seconds \nUser names: 'administrator'.\n"
                          "Addresses: 127.0.0.2.\nToo many failed logins.\n"),
              std::string::npos)
        << events;
    EXPECT_EQ(events.find("Previous event repeated"), std::string::npos) << events;
}

TEST_F(LoginPages, TheRedirectStaysOnThisServer) {
    struct Case {
        const char* redirect;
        const char* query;
        const char* location;
    } cases[] = {
        {"tzklogin.htm", "", "/"},
        {"TZKLOGOUT.HTM", "", "/"},
        {"test/a%3Cb", "", "/test/ab"},
        {"%252Fevil.example", "", "/evil.example"},
        {"/%5Cevil.example", "", "/evil.example"},
        // The redirect leads to the page alone: a query taken along would
        // act as the server's own navigation.
        {"test/who", "a=%3C1%3E", "/test/who"},
        {"test/who", "a=1%250D%250ASet-Cookie:%2520x", "/test/who"},
        {"test/who%253Fa%253D1", "", "/test/who"},
        {"tzkopts.htm%3FLoginRequired%3Dno", "LoginRequired%253Dno", "/tzkopts.htm"},
    };
    for (const Case& c : cases) {
        CommandResult reply = Login(FreshCookie(), std::string("user=administrator&password=boss&redirecturl=") +
                                                       c.redirect + "&redirectquerystring=" + c.query);
        EXPECT_EQ(Code(reply), "302") << c.redirect;
        EXPECT_EQ(HeaderOf(reply, "Location"), c.location) << c.redirect << " " << c.query;
    }
}

TEST_F(LoginPages, AddressRestrictionRefusesBeforeThePasswordCounts) {
    TzkWexoConfigureUserOptions(ws, "IPRestriction", "on");
    TzkWexoConfigureUserOptions(ws, "AdministratorIPExclude", "127.0.0.1");
    TzkWexoConfigureUserOptions(ws, "OperatorIPInclude", "10.0.0.1-10.0.0.9");
    for (const char* form : {"user=Administrator&password=boss", "user=operator&password=secret"}) {
        CommandResult reply = Login(FreshCookie(), form);
        EXPECT_EQ(Code(reply), "200") << form;
        EXPECT_NE(reply.output.find("Your login attempt was rejected."), std::string::npos) << form;
    }
    const std::string restricted = "Login Failed: as user 'Administrator' from 127.0.0.1 \nIP address restricted\n";
    EXPECT_NE(EventsHolding(restricted).find(restricted), std::string::npos) << Events();
    // No include list for users: any address not excluded passes.
    TzkWexoConfigureUserOptions(ws, "AdministratorIPExclude", "");
    EXPECT_EQ(Code(Login(FreshCookie(), "user=administrator&password=boss")), "302");
}

TEST_F(LoginPages, ControlCharactersInAPostedNameAreEscapedInTheEventLine) {
    Login(FreshCookie(), "user=x%0Ay&password=z");
    Login(FreshCookie(), std::string("user=a") + "\x01" + "b&password=z");
    EXPECT_NE(Events().find("as user 'a\\x01b'"), std::string::npos) << Events();
}

TEST_F(LoginPages, PasswordChangeChecksRunInOrderAndOnlyTheAdministratorChanges) {
    auto loggedIn = [&](const char* form) {
        CommandResult reply = Login(FreshCookie(), form);
        EXPECT_EQ(Code(reply), "302") << form;
        return CookieOf(reply);
    };
    std::string administrator = loggedIn("user=administrator&password=boss");
    std::string operatorCookie = loggedIn("user=operator&password=secret");
    struct Case {
        const std::string* cookie;
        const char* form;
        const char* message;
    } cases[] = {
        {&administrator, "user=operator&password=a&confpassword=b",
         "The password and confirmation password do not match."},
        {&administrator, "user=operator&password=&confpassword=x",
         "The password and confirmation password do not match."},
        {&administrator, "user=operator&password=&confpassword=", "Empty passwords are not allowed."},
        {&administrator, "user=Operator&password=n&confpassword=n", "Unknown user for password change operation."},
        {&operatorCookie, "user=operator&password=n&confpassword=n",
         "Only the Administrator is allowed to change passwords."},
        {&administrator, "user=operator&password=new+one&confpassword=new%20one", "Password successfully changed."},
    };
    for (const Case& c : cases) {
        CommandResult reply = Curl("-H 'Origin: https://127.0.0.1:2381' --data-raw '" + std::string(c.form) +
                                   "' -H 'Cookie: " + *c.cookie + "' https://127.0.0.1:2381/Proxy/SSLPwdChange");
        std::string next = CookieOf(reply);
        EXPECT_NE(reply.output.find(std::string("<b>") + c.message + "</b>"), std::string::npos)
            << c.form << reply.output;
    }
    EXPECT_NE(Events().find("Password Change Failed: for user 'Operator'\nfrom 127.0.0.1  - Unknown user for password "
                            "change operation.\n"),
              std::string::npos)
        << Events();
    EXPECT_EQ(Code(Login(FreshCookie(), "user=operator&password=secret")), "200");
    EXPECT_EQ(Code(Login(FreshCookie(), "user=operator&password=new+one")), "302");
}

TEST_F(LoginPages, AFormPostedFromAnotherSiteRunsNothing) {
    const std::string form = "--data-raw 'user=operator&password=secret&confpassword=secret' ";
    // The login's password proves it: only another site's mark refuses
    // it. A password change needs the proof of the own page.
    struct Case {
        const char* headers;
        const char* login;
        const char* change;
    } cases[] = {
        {"-H 'Sec-Fetch-Site: none' -H 'Sec-Fetch-Mode: navigate'", "403", "403"},
        {"-H 'Sec-Fetch-Site: same-site'", "403", "403"},
        {"-H 'Origin: null'", "403", "403"},
        {"-H 'Origin: https://evil.example'", "403", "403"},
        {"-H 'Origin: http://127.0.0.1:2381'", "403", "403"},
        {"-H 'Origin: https://127.0.0.1:2382'", "403", "403"},
        {"-H 'Referer: https://127.0.0.1:2381.evil.example/x'", "403", "403"},
        {"-H 'Referer: https://evil.example/'", "403", "403"},
        {"-H 'Referer: https://127.0.0.1:2381/tzklogin.htm'", "302", "403"},
        {"-H 'Origin: https://127.0.0.1:2381'", "302", "200"},
        // Programs: one with the Origin of the server (ProvenCurlOptions),
        // one without any mark, whatever its agent.
        {"", "302", "200"},
        {"-H 'User-Agent: Mozilla/5.0 (Windows NT; Windows NT 10.0; en-US) WindowsPowerShell/5.1.19041.1'", "302",
         "403"},
    };
    for (const Case& c : cases) {
        CommandResult reply = Curl("-D - " + std::string(c.headers) + " -H 'Cookie: " + FreshCookie() + "' " +
                                   form + "https://127.0.0.1:2381/Proxy/SSLLogin");
        EXPECT_EQ(Code(reply), c.login) << c.headers;
        if (std::string(c.login) == "302") {
            EXPECT_FALSE(CookieOf(reply).empty()) << c.headers << reply.output;
        }
        CommandResult change = Curl(std::string(c.headers) + " " + form + "https://127.0.0.1:2381/Proxy/SSLPwdChange");
        EXPECT_EQ(Code(change), c.change) << c.headers;
        if (std::string(c.change) == "403") {
            // The refusal says what the request lacked.
            EXPECT_TRUE(std::regex_search(change.output, std::regex("another site|carries no proof")))
                << c.headers << change.output;
        }
    }
    EXPECT_EQ(Events().find("Login Failed"), std::string::npos);
}

}  // namespace

namespace {

std::atomic<time_t> sessionSeconds{1000000};
time_t SessionClockNow() { return sessionSeconds.load(); }
struct FrozenSessionClock {
    FrozenSessionClock() { SetSessionClock(SessionClockNow); }
    ~FrozenSessionClock() { SetSessionClock(nullptr); }
};

// The user number a session cookie names ("Tresko-WEXD=", the WexdId, then
// the number): a refused token's reply names a new session.
std::string SessionNumberOf(const std::string& cookie) { return cookie.size() >= 24 ? cookie.substr(20, 4) : ""; }

}  // namespace

// A browser sends a frameset's requests side by side, each with the cookie
// it held when the request left, and takes every reply's cookie as it
// comes; the server may answer a slow page's neighbours, and the requests
// they lead to, before it. A request sent before the replies of several
// others came stays in the session for a while; long after, its cookie is
// refused. The session clock stands still but where the test moves it.
TEST_F(LoginPages, RequestsSentBeforeTheLastRepliesCameStayInTheSession) {
    FrozenSessionClock frozen;
    std::string jar = LoggedIn("user=administrator&password=boss");
    ASSERT_FALSE(jar.empty());
    const std::string session = SessionNumberOf(jar);
    // The reply's cookie, which names the request's session.
    auto page = [&](const std::string& cookie) {
        return CookieOf(Curl("-D - -H 'Cookie: " + cookie + "' https://127.0.0.1:2381/test/hello.txt"));
    };

    // The later requests answered first, one by one: every reply rotates
    // the cookie, and the first one sent comes last.
    const std::string sentFirst = jar;
    for (int n = 0; n < 4; ++n) {
        std::string next = page(jar);
        ASSERT_EQ(SessionNumberOf(next), session) << n;
        EXPECT_NE(next, jar) << n;
        jar = next;
    }
    EXPECT_EQ(SessionNumberOf(page(sentFirst)), session);

    // Rounds of requests side by side, as a frameset's pages and their
    // images go out, each with the jar's cookie of the moment it left.
    constexpr int Requests = 8;
    constexpr int Rounds = 6;
    std::mutex jarLock;
    int refused = 0;
    for (int round = 0; round < Rounds; ++round) {
        std::vector<std::thread> requests;
        for (int n = 0; n < Requests; ++n)
            requests.emplace_back([&] {
                std::string cookie;
                {
                    std::lock_guard<std::mutex> hold(jarLock);
                    cookie = jar;
                }
                std::string next = page(cookie);
                std::lock_guard<std::mutex> hold(jarLock);
                if (SessionNumberOf(next) != session)
                    ++refused;
                else
                    jar = next;
            });
        for (std::thread& request : requests)
            request.join();
    }
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(Who(jar).substr(0, 28), "administrator administrator ");

    // Once the moment has passed, only the last cookies count.
    sessionSeconds += 60;
    EXPECT_NE(SessionNumberOf(page(sentFirst)), session);
    EXPECT_EQ(Who(jar).substr(0, 28), "administrator administrator ");
}

// The numbers a session's cookie had before its current one are accepted a
// moment longer from the browser that holds the session, and from nobody
// else: another address that shows one gets a new session of its own and
// no cookie of the held one. The current cookie is accepted from anywhere.
TEST_F(LoginPages, OlderCookiesOfASessionAreAcceptedFromItsHolderAlone) {
    FrozenSessionClock frozen;
    const std::string holder = "127.0.0.2", other = "127.0.0.3";
    std::vector<std::string> cookies{CookieOf(Login("", "user=administrator&password=boss", holder))};
    ASSERT_FALSE(cookies[0].empty());
    const std::string session = SessionNumberOf(cookies[0]);
    // The reply's cookie, which names the request's session, and the user
    // the request ran as.
    auto page = [&](const std::string& cookie, const std::string& from) {
        return CookieOf(
            Curl("-D - --interface " + from + " -H 'Cookie: " + cookie + "' https://127.0.0.1:2381/test/hello.txt"));
    };
    auto who = [&](const std::string& cookie, const std::string& from) {
        return Body(Curl("--interface " + from + " -H 'Cookie: " + cookie + "' https://127.0.0.1:2381/test/who"));
    };
    // The holder's pages rotate the cookie: the last is current, the one
    // before it previous, the first two superseded a moment ago.
    for (int n = 0; n < 3; ++n) {
        cookies.push_back(page(cookies.back(), holder));
        ASSERT_EQ(SessionNumberOf(cookies.back()), session) << n;
    }
    for (size_t n = 0; n + 1 < cookies.size(); ++n) {
        EXPECT_EQ(who(cookies[n], other).substr(0, 20), "anonymous anonymous ") << n;
        std::string strangers = page(cookies[n], other);
        ASSERT_FALSE(strangers.empty()) << n;
        EXPECT_NE(SessionNumberOf(strangers), session) << n;
    }
    for (size_t n = 0; n + 1 < cookies.size(); ++n) {
        EXPECT_EQ(who(cookies[n], holder).substr(0, 28), "administrator administrator ") << n;
        EXPECT_EQ(SessionNumberOf(page(cookies[n], holder)), session) << n;
    }
    EXPECT_EQ(SessionNumberOf(page(cookies.back(), other)), session);
}

// Wrong logins from many addresses fill every session with anonymous ones,
// as a flood of them does; a browser's administrator session is used
// between fresh logins of the administrator from other addresses. No login
// ends that session: each takes one of the anonymous ones.
TEST_F(LoginPages, LoginsAmongAnonymousSessionsLeaveTheUsersSessionInUse) {
    ws->Flags |= WsOptionAnonymousAccess;  // logins required
    SetLoginBackoff({0, 0, 0, 1000});      // every password checked
    std::string administrator = CookieOf(Login("", "user=administrator&password=boss", "127.0.0.9"));
    ASSERT_FALSE(administrator.empty());
    // One curl run, one wrong login from each address.
    std::string logins;
    for (int address = 10; address < 10 + static_cast<int>(SessionsMost); ++address)
        logins += std::string(logins.empty() ? "" : " --next -k -w '|%{http_code}'") +
                  " -H 'Origin: https://127.0.0.1:2381' --data-raw 'user=n" + std::to_string(address) +
                  "&password=x' --interface 127.0.1." + std::to_string(address) +
                  " https://127.0.0.1:2381/Proxy/SSLLogin";
    EXPECT_EQ(CountOf(Curl(logins).output, "|200"), SessionsMost);
    // The browser's page, as its user: the reply turns the cookie, which
    // the browser follows.
    auto use = [&](const std::string& cookie) {
        CommandResult page =
            Curl("-D - --interface 127.0.0.9 -H 'Cookie: " + cookie + "' https://127.0.0.1:2381/test/hello.txt");
        EXPECT_EQ(Code(page), "200") << page.output;
        std::string next = CookieOf(page);
        return next.empty() ? cookie : next;
    };
    auto who = [&](const std::string& cookie) {
        return Body(Curl("--interface 127.0.0.9 -H 'Cookie: " + cookie + "' https://127.0.0.1:2381/test/who"));
    };
    for (int round = 0; round < 3; ++round) {
        administrator = use(administrator);
        EXPECT_EQ(who(administrator).substr(0, 28), "administrator administrator ") << round;
        CommandResult fresh = Login("", "user=administrator&password=boss", "127.0.2." + std::to_string(round + 1));
        EXPECT_EQ(Code(fresh), "302") << round << fresh.output;
        EXPECT_EQ(Who(CookieOf(fresh)).substr(0, 28), "administrator administrator ") << round;
    }
    EXPECT_EQ(who(use(administrator)).substr(0, 28), "administrator administrator ");
}
