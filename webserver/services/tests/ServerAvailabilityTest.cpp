// The server's own users under crowds of clients from many addresses: TLS
// handshakes left half made, request heads and bodies that trickle in, and
// a local client's own load. The local client (127.0.0.1) and a logged-in
// client of another address stay served; the clients that proved nothing
// keep their share and its 503. Against an in-process master on loopback,
// the crowds coming from other loopback addresses.
#include "webserver/core/ForwardingSecret.h"
#include "webserver/http/ConnectionLimits.h"
#include "webserver/http/ConnectionRefusal.h"
#include "webserver/http/Listeners.h"
#include "webserver/http/RequestLimits.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/services/users/HttpSessions.h"
#include "testsupport/webserver/RawConnection.h"
#include "webserver/services/tests/LoginFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Connections = std::vector<std::unique_ptr<RawConnection>>;

// The first bytes of a ClientHello, whose rest never comes.
const std::string HalfHello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
const std::string SlowBody = "POST /test/post HTTP/1.0\r\nContent-length: 100000\r\n\r\n";
const std::string SlowHead = "GET /test/hello.txt HTTP/1.0\r\nX-Slow: ";
// A body that a client that proved nothing may send, which never comes whole.
const std::string SlowSmallBody = "POST /test/post HTTP/1.0\r\nContent-length: 10000\r\n\r\nx";
// A reply that its client does not read holds its request thread until
// the send time-out (with a small receive buffer and a large file).
const std::string UnreadReply = "GET /test/large.bin HTTP/1.0\r\n\r\n";
constexpr int SmallWindow = 65536;

class ServerAvailability : public LoginTest {
protected:
    void SetUp() override {
        // Methods the server does not know reach the extension, which
        // keeps their connection.
        extensionFlags = 0x1;
        LoginTest::SetUp();
        cookie = LoggedIn("user=administrator&password=boss");
        ASSERT_FALSE(cookie.empty());
    }
    void TearDown() override {
        LoginTest::TearDown();
        SetConnectionLimits({});
        SetSessionClock(nullptr);
    }
    uint32_t ActiveRequests() {
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        uint32_t count = ws->ActiveRequestCount;
        OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
        return count;
    }
    // `count` connections from each of the addresses 127.0.<net>.1 on,
    // each sent `bytes` (after its handshake when `tls`), with a receive
    // buffer of `window` bytes (0: the system's).
    static Connections Crowd(int net, int addresses, int count, unsigned port, bool tls, const std::string& bytes,
                             int window = 0) {
        Connections crowd;
        for (int a = 1; a <= addresses; ++a) {
            std::string from = "127.0." + std::to_string(net) + "." + std::to_string(a);
            for (int n = 0; n < count; ++n) {
                crowd.emplace_back(new RawConnection(port, window, from.c_str()));
                EXPECT_TRUE(crowd.back()->Connected()) << from;
                if (tls) {
                    EXPECT_TRUE(crowd.back()->StartTls()) << from;
                }
                crowd.back()->Send(bytes);
            }
        }
        return crowd;
    }
    // The local client on both ports and the logged-in client of another
    // address (who follows the session's cookie) are served.
    void ExpectOwnUsersServed(const std::string& what) {
        const std::string key = "-H 'Tresko-Forwarding-Key: " + ReadTextFile(scratch.File(ForwardingSecretFile)) + "' ";
        EXPECT_EQ(Code(Curl("https://127.0.0.1:2381/test/hello.txt")), "200") << what;
        EXPECT_EQ(Code(Curl(key + "http://127.0.0.1:2301/test/hello.txt")), "200") << what;
        CommandResult who =
            Curl("-D - --interface 127.0.0.250 -H 'Cookie: " + cookie + "' https://127.0.0.1:2381/test/who");
        EXPECT_EQ(Code(who), "200") << what << who.output;
        EXPECT_NE(who.output.find("\r\n\r\nadministrator administrator "), std::string::npos) << what << who.output;
        if (!CookieOf(who).empty())
            cookie = CookieOf(who);
    }
    // What a client of another address that proved nothing gets.
    std::string Stranger() { return Code(Curl("--interface 127.0.0.251 https://127.0.0.1:2381/test/hello.txt")); }

    std::string cookie;
};

// Half a ClientHello on each of 400 connections from 40 addresses: the
// handshakes wait without a request thread, and nobody is refused.
TEST_F(ServerAvailability, HalfMadeHandshakesFromManyAddressesHoldNoRequestThread) {
    Connections burst = Crowd(3, 40, 10, 2381, false, HalfHello);
    for (int round = 0; round < 3; ++round) {
        ExpectOwnUsersServed("round " + std::to_string(round));
        EXPECT_EQ(Stranger(), "200") << round;
    }
    EXPECT_TRUE(Eventually([this] { return ActiveRequests() == 0; }));
    burst.clear();
}

// Heads that trickle in from 8 addresses (16 connections each, both ports)
// and bodies that trickle in from 8 others wait without a request thread;
// clients of 3 more addresses that do not read their replies hold no more
// than the unproved clients' share, the rest of them answered with 503; the
// server's own users are served throughout, a stranger is refused until the
// share is free again.
TEST_F(ServerAvailability, SlowHeadsAndBodiesFromManyAddressesLeaveTheOwnUsersServed) {
    // Time-outs far beyond the test's time.
    SetConnectionLimits({60000, 60000, 60000, 32, 0, 0, 0});
    WriteFile("large.bin", std::string(16u << 20, 'x'));
    Connections heads = Crowd(5, 4, 16, 2301, false, SlowHead);
    Connections tlsHeads = Crowd(6, 4, 16, 2381, true, SlowHead);
    Connections bodies = Crowd(7, 8, 16, 2381, true, SlowSmallBody);
    const uint32_t share = UnprovedRequestsMost();
    Connections readers = Crowd(11, 3, static_cast<int>(share) / 3 + 3, 2381, true, UnreadReply, SmallWindow);
    ASSERT_LT(share, readers.size());
    ASSERT_TRUE(Eventually([&] { return ActiveRequests() == share; })) << ActiveRequests();
    const std::string refusal =
        "HTTP/1.0 503 Service Unavailable\r\nRetry-After: " + std::to_string(RefusalRetrySeconds) + "\r\n";
    std::vector<std::string> answers(readers.size());
    auto refused = [&] {
        size_t count = 0;
        for (size_t n = 0; n < readers.size(); ++n) {
            // The first bytes of a refusal, or of a reply that is not read on.
            if (!readers[n]->Ended() && answers[n].size() < refusal.size())
                answers[n] += readers[n]->ReadAll(milliseconds(5));
            count += answers[n].rfind(refusal, 0) == 0;
        }
        return count;
    };
    EXPECT_TRUE(Eventually([&] { return refused() == readers.size() - share; }, seconds(60)));
    for (int round = 0; round < 3; ++round)
        ExpectOwnUsersServed("round " + std::to_string(round));
    EXPECT_EQ(Stranger(), "503");
    for (Connections* waiting : {&heads, &tlsHeads, &bodies})
        for (const auto& connection : *waiting)
            EXPECT_FALSE(connection->Ended());
    for (Connections* crowd : {&heads, &tlsHeads, &bodies, &readers})
        crowd->clear();
    ASSERT_TRUE(Eventually([this] { return ActiveRequests() == 0; }));
    EXPECT_EQ(Stranger(), "200");
}

// A local client is bounded by the request threads, not by the pools that
// bound the others: 100 of its requests under way (more than the pools
// allow) leave it served, while a client of another address is refused.
TEST_F(ServerAvailability, ALocalClientHasTheRequestThreadsBeyondThePools) {
    Connections local = Crowd(0, 1, 100, 2381, true, SlowBody);  // from 127.0.0.1
    ASSERT_TRUE(Eventually([this] { return ActiveRequests() == 100; })) << ActiveRequests();
    EXPECT_EQ(Code(Curl("https://127.0.0.1:2381/test/hello.txt")), "200");
    EXPECT_EQ(Stranger(), "503");
    local.clear();
    ASSERT_TRUE(Eventually([this] { return ActiveRequests() == 0; }));
    EXPECT_EQ(Stranger(), "200");
}

time_t LongAfter() { return time(nullptr) + SessionLifetime + 60; }

// A connection proved by its session's cookie proves nothing once that
// session is logged out or has expired: its next request takes a place
// among the unproved requests like any stranger's, and while their share
// is full it gets the 503 of the limits. Once every connection has ended,
// no place stays taken.
TEST_F(ServerAvailability, AKeptConnectionOfAnEndedSessionCountsAsUnproved) {
    SetConnectionLimits({0, 0, 60000, 8, 0, 0, 0});
    const uint32_t share = UnprovedRequestsMost();
    auto unproved = [this] {
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        uint32_t count = ws->UnprovedRequestCount;
        OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
        return count;
    };
    std::filesystem::create_directories(scratch.File("html"));
    std::ofstream(scratch.File("html/default.htm")) << "<html>the default page</html>";
    const struct {
        const char* what;
        std::function<void(const std::string& cookie)> end;
    } cases[] = {
        {"logged out on another connection",
         [this](const std::string& session) {
             CommandResult logout =
                 Curl("--interface 127.0.0.250 -H 'Cookie: " + session + "' https://127.0.0.1:2381/tzklogout.htm");
             EXPECT_EQ(Code(logout), "200") << logout.output;
         }},
        {"expired", [](const std::string&) { SetSessionClock(LongAfter); }},
    };
    WriteFile("large.bin", std::string(16u << 20, 'x'));
    for (const auto& c : cases) {
        std::string session = LoggedIn("user=administrator&password=boss");
        ASSERT_FALSE(session.empty()) << c.what;
        auto kept = std::make_unique<RawConnection>(2381, 0, "127.0.0.250");
        ASSERT_TRUE(kept->StartTls()) << c.what;
        const std::string keep = "KEEP /test/keep HTTP/1.1\r\nCookie: " + session + "\r\n\r\n";
        auto answer = [&kept](const std::string& expected) {
            std::string text;
            for (int tries = 0; tries < 200 && text.find(expected) == std::string::npos && !kept->Ended(); ++tries)
                text += kept->ReadAll(milliseconds(100));
            return text;
        };
        kept->Send(keep);
        EXPECT_NE(answer("kept").find("kept"), std::string::npos) << c.what;
        Connections readers = Crowd(7, static_cast<int>(share), 1, 2381, true, UnreadReply, SmallWindow);
        ASSERT_TRUE(Eventually([&] { return unproved() == share; })) << c.what << unproved();
        kept->Send(keep);
        EXPECT_NE(answer("kept").find("kept"), std::string::npos) << c.what << ": a logged-in session is not counted";
        EXPECT_EQ(unproved(), share) << c.what;

        c.end(session);
        kept->Send(keep);
        std::string refused = answer("\r\n\r\n");
        EXPECT_EQ(refused.rfind("HTTP/1.0 503 ", 0), 0u) << c.what << refused;
        EXPECT_TRUE(kept->EndedWithin(seconds(10))) << c.what;
        EXPECT_EQ(unproved(), share) << c.what;

        SetSessionClock(nullptr);
        kept.reset();
        readers.clear();
        EXPECT_TRUE(Eventually([&] { return ActiveRequests() == 0 && unproved() == 0; })) << c.what << unproved();
    }
}

// Login bodies that trickle in (48 of them, from 3 addresses, on both
// ports) wait without a request thread, as request heads do: a client of a
// fresh address gets the login page and logs in at its first try while they
// wait, and a login body sent in pieces is answered once whole. A login
// body longer than the form needs is answered with 413 before it is sent,
// whether a cookie comes with it or not; one that stops coming is closed at
// the body time-out.
TEST_F(ServerAvailability, SlowLoginBodiesHoldNoRequestThread) {
    SetConnectionLimits({0, 0, 0, 16, 0, 0, 0});
    std::filesystem::create_directories(scratch.File("html"));
    std::ofstream(scratch.File("html/tzklogin.htm")) << "<html>the login page</html>";
    const std::string login =
        "POST /Proxy/SSLLogin HTTP/1.1\r\nHost: 127.0.0.1:2381\r\n"
        "Origin: https://127.0.0.1:2381\r\n";
    const std::string slow = login + "Content-length: 10000\r\n\r\nuser=";
    ASSERT_LT(UnprovedRequestsMost(), 48u);
    Connections crowd = Crowd(8, 3, 8, 2381, true, slow);
    Connections plainCrowd = Crowd(9, 3, 8, 2301, false, slow);

    CommandResult page = Curl("--interface 127.0.0.251 https://127.0.0.1:2381/tzklogin.htm");
    EXPECT_EQ(Code(page), "200") << page.output;
    CommandResult fresh = Login("", "user=administrator&password=boss", "127.0.0.251");
    EXPECT_EQ(Code(fresh), "302") << fresh.output;
    EXPECT_FALSE(CookieOf(fresh).empty()) << fresh.output;
    RawConnection pieces(2381, 0, "127.0.0.252");
    ASSERT_TRUE(pieces.StartTls());
    const std::string form = "user=administrator&password=boss";
    // The form comes in two TLS records, which the server reads one at a
    // time: a login answered before the second would have read
    // "user=admin" alone and refused it.
    pieces.Send(login + "Content-length: " + std::to_string(form.size()) + "\r\n\r\nuser=admin");
    pieces.Send(form.substr(10));
    std::string answer = pieces.ReadAll(seconds(20));
    EXPECT_EQ(answer.size() > 12 ? answer.substr(9, 3) : answer, "302") << answer;
    // Nothing of the crowd holds a request thread, and all of it waits.
    EXPECT_TRUE(Eventually([this] { return ActiveRequests() == 0; })) << ActiveRequests();
    for (Connections* waiting : {&crowd, &plainCrowd})
        for (const auto& connection : *waiting)
            EXPECT_FALSE(connection->Ended());

    const struct {
        const char* what;
        unsigned port;
        std::string cookie;
    } tooLong[] = {
        {"TLS", 2381, ""},
        {"TLS with a cookie", 2381, "Cookie: " + cookie + "\r\n"},
        {"plain", 2301, ""},
    };
    for (const auto& c : tooLong) {
        RawConnection refused(c.port, 0, "127.0.10.1");
        ASSERT_TRUE(refused.Connected()) << c.what;
        if (c.port == 2381) {
            ASSERT_TRUE(refused.StartTls()) << c.what;
        }
        refused.Send(login + c.cookie + "Content-length: " + std::to_string(LoginBodyMost + 1) + "\r\n\r\n");
        std::string reply = refused.ReadAll(seconds(20));
        EXPECT_EQ(reply.rfind("HTTP/1.0 413 ", 0), 0u) << c.what << reply;
        EXPECT_TRUE(refused.Ended()) << c.what;
    }

    SetConnectionLimits({0, 0, 1000, 16, 0, 0, 0});
    RawConnection stalled(2381, 0, "127.0.10.2");
    ASSERT_TRUE(stalled.StartTls());
    stalled.Send(login + "Content-length: 100\r\n\r\nuser=");
    EXPECT_TRUE(stalled.EndedWithin(seconds(15)));
    crowd.clear();
    plainCrowd.clear();
    EXPECT_TRUE(Eventually([this] { return ActiveRequests() == 0; }));
}

// Every page a client may post to without a login (the login pages and
// their images, the version, status, key, tag and discovery requests, the
// survey, the signed links) and one that needs a login, with logins
// needed: bodies that trickle in to each, from 3 addresses, with and
// without the cookie the login page hands out (which names no logged-in
// session), wait without a request thread, and a client of a fresh address
// gets the login page and logs in at its first try. A body longer than a
// client that proved nothing may send is answered with 413 at once, one
// that stops coming with 408. A logged-in client's and a local client's
// large uploads are read as before.
TEST_F(ServerAvailability, SlowBodiesToAnyPageHoldNoRequestThread) {
    SetConnectionLimits({60000, 0, 60000, 16, 0, 0, 0});
    const std::string large(100000, 'u');
    WriteFile("large.txt", large);
    const std::string uploaded = std::to_string(large.size()) + " ";
    CommandResult upload = Curl("--interface 127.0.0.250 -H 'Cookie: " + cookie + "' --data-binary @" + files +
                                "/large.txt https://127.0.0.1:2381/test/post");
    EXPECT_EQ(Code(upload), "200") << upload.output;
    EXPECT_EQ(Body(upload).rfind(uploaded, 0), 0u) << upload.output;
    upload = Curl("--data-binary @" + files + "/large.txt https://127.0.0.1:2381/test/post");
    EXPECT_EQ(Code(upload), "200") << upload.output;
    EXPECT_EQ(Body(upload).rfind(uploaded, 0), 0u) << upload.output;

    OSCriticalSection(SectionWorkingSet, "test", __LINE__);
    ws->Flags |= WsOptionAnonymousAccess;  // the bit set: no anonymous access
    OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
    std::filesystem::create_directories(scratch.File("html"));
    std::ofstream(scratch.File("html/tzklogin.htm")) << "<html>the login page</html>";
    CommandResult loginPage = Curl("-D - --interface 127.0.0.240 https://127.0.0.1:2381/tzklogin.htm");
    ASSERT_EQ(Code(loginPage), "200") << loginPage.output;
    const std::string pageCookie = CookieOf(loginPage);
    ASSERT_FALSE(pageCookie.empty()) << loginPage.output;

    const char* const targets[] = {
        "/tzklogin.htm",     "/tzklogin.jar",         "/webbum.gif",
        "/webhead.gif",      "/tzklogo.gif",          "/Proxy/SSLLogin",
        "/proxy/version",    "/proxy/statusreport",   "/proxy/wqstatusreport",
        "/proxy/getkey",     "/proxy/lookuptag/test", "/proxy/translatetag/test",
        "/activediscovery",  "/survey/surveyexe",     "/PROXY/STE?TKN=00",
        "/Proxy/SSO?TKN=00",
        "/test/post",  // needs a login
    };
    const std::string cookies[] = {"", "Cookie: " + pageCookie + "\r\n"};
    auto head = [](const std::string& target, const std::string& withCookie, size_t length) {
        return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:2381\r\nOrigin: https://127.0.0.1:2381\r\n" +
               withCookie + "Content-length: " + std::to_string(length) + "\r\n\r\n";
    };
    Connections crowd;
    int net = 20;
    for (const std::string& withCookie : cookies)
        for (const char* target : targets)
            for (auto& connection : Crowd(net++, 3, 1, 2381, true, head(target, withCookie, 16000) + "x"))
                crowd.push_back(std::move(connection));
    ASSERT_LT(UnprovedRequestsMost(), crowd.size());
    for (const auto& connection : crowd)
        connection->Send("x");

    CommandResult page = Curl("--interface 127.0.0.251 https://127.0.0.1:2381/tzklogin.htm");
    EXPECT_EQ(Code(page), "200") << page.output;
    CommandResult fresh = Login("", "user=administrator&password=boss", "127.0.0.251");
    EXPECT_EQ(Code(fresh), "302") << fresh.output;
    EXPECT_FALSE(CookieOf(fresh).empty()) << fresh.output;
    EXPECT_TRUE(Eventually([this] { return ActiveRequests() == 0; })) << ActiveRequests();
    for (const auto& connection : crowd)
        EXPECT_FALSE(connection->Ended());

    auto answer = [](RawConnection* connection) {
        std::string reply = connection->ReadAll(seconds(20));
        return reply.substr(0, reply.find("\r\n"));
    };
    for (const std::string& withCookie : cookies)
        for (const char* target : targets) {
            RawConnection refused(2381, 0, "127.0.10.1");
            ASSERT_TRUE(refused.StartTls()) << target;
            refused.Send(head(target, withCookie, UnprovedBodyMost + 1));
            EXPECT_EQ(answer(&refused), "HTTP/1.0 413 Request Entity Too Large") << target << withCookie;
            EXPECT_TRUE(refused.Ended()) << target << withCookie;
        }
    SetConnectionLimits({1000, 0, 1000, 16, 0, 0, 0});
    for (const std::string& withCookie : cookies) {
        RawConnection stalled(2381, 0, "127.0.10.2");
        ASSERT_TRUE(stalled.StartTls()) << withCookie;
        stalled.Send(head("/proxy/version", withCookie, 100) + "x");
        EXPECT_EQ(answer(&stalled), "HTTP/1.0 408 Request Timeout") << withCookie;
        EXPECT_TRUE(stalled.EndedWithin(seconds(5))) << withCookie;
    }
    crowd.clear();
    EXPECT_TRUE(Eventually([this] { return ActiveRequests() == 0; }));
}

// A client logged in with lower rights who sends bodies slowly over 16
// connections from each of 5 addresses holds no more than the lower
// logins' share of the request threads: the rest of its requests are
// answered with 503, and the administrator of another address and the
// local client are served while the share's bodies go on coming.
TEST_F(ServerAvailability, ALowerLoginsSlowBodiesFromManyAddressesLeaveTheAdministratorServed) {
    SetConnectionLimits({60000, 60000, 60000, 32, 0, 0, 0});
    std::string lower = LoggedIn("user=operator&password=secret");
    ASSERT_FALSE(lower.empty());
    const std::string body = "POST /test/post HTTP/1.1\r\nHost: 127.0.0.1:2381\r\nCookie: " + lower +
                             "\r\nContent-length: 200000\r\n\r\nx";
    Connections crowd = Crowd(30, 5, 16, 2381, true, body);
    ASSERT_LT(32u, crowd.size());
    // The requests beyond the share are answered with 503 and end once
    // their unread bodies have lingered; the share's go on waiting.
    ASSERT_TRUE(Eventually([this] { return ActiveRequests() <= LowerRequestsMost(); })) << ActiveRequests();
    for (int round = 0; round < 2; ++round) {
        for (const auto& connection : crowd)
            connection->Send("x");
        ExpectOwnUsersServed("round " + std::to_string(round));
    }
    crowd.clear();
    EXPECT_TRUE(Eventually([this] { return ActiveRequests() == 0; }));
    // Each request gives its place back: the lower login's requests one
    // after another, more of them than the share, are served.
    for (uint32_t n = 0; n < LowerRequestsMost() + 2; ++n) {
        CommandResult own =
            Curl("-D - --interface 127.0.0.249 -H 'Cookie: " + lower + "' https://127.0.0.1:2381/test/who");
        ASSERT_EQ(Code(own), "200") << n << own.output;
        EXPECT_NE(own.output.find("\r\n\r\noperator operator "), std::string::npos) << n << own.output;
        if (!CookieOf(own).empty())
            lower = CookieOf(own);
    }
}

// A client of another address may end its side once its request is sent
// whole: its request is answered all the same.
// Wrong logins under ever-new long names, each from an address of its own
// over a connection of its own, from three clients one at a time: once
// the session table is full they leave no pool behind (the root holds no
// more pools when they end than before them), and the instance's own and
// logged-in users, and a stranger, are served.
TEST_F(ServerAvailability, FailedLoginsUnderNewNamesFromNewAddressesLeaveNoPoolsBehind) {
    constexpr int Clients = 3;
    // Three loopback networks of addresses: 127.10-12.x.y.
    auto flood = [](int first, int logins) {
        std::vector<std::thread> clients;
        std::atomic<int> answered{0};
        for (int k = 0; k < Clients; ++k)
            clients.emplace_back([k, first, logins, &answered] {
                for (int n = first; n < first + logins; ++n) {
                    std::string from = "127." + std::to_string(10 + k) + "." + std::to_string(n / 250) + "." +
                                       std::to_string(1 + n % 250);
                    std::string body = "user=N" + std::to_string(k) + "-" + std::to_string(n) + std::string(300, 'Q') +
                                       "&password=x";
                    RawConnection client(2381, 0, from.c_str());
                    if (!client.Connected() || !client.StartTls())
                        continue;
                    client.Send(
                        "POST /Proxy/SSLLogin HTTP/1.0\r\nHost: 127.0.0.1:2381\r\n"
                        "Origin: https://127.0.0.1:2381\r\nContent-type: application/x-www-form-urlencoded\r\n"
                        "Content-length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body);
                    if (client.ReadAll(seconds(20)).compare(0, 12, "HTTP/1.0 200") == 0)
                        ++answered;
                }
            });
        for (std::thread& client : clients)
            client.join();
        return answered.load();
    };
    auto poolsAtRest = [this] {
        Eventually([&] { return ActiveRequests() == 0; });
        TzkWexoReleaseIdlePools(time(nullptr) + 1, "test", __LINE__);
        return TzkWexoPoolCount(ws->MemoryRoot);
    };
    // The sessions that the logins take fill their table first.
    ASSERT_EQ(flood(0, 120), Clients * 120);
    const int before = poolsAtRest();
    EXPECT_EQ(flood(120, 400), Clients * 400);
    EXPECT_LE(poolsAtRest(), before);
    ExpectOwnUsersServed("after the flood");
    EXPECT_EQ(Stranger(), "200");
}

TEST_F(ServerAvailability, ARequestWhoseClientEndedItsSideIsAnswered) {
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.7", &address.sin_addr);
    ASSERT_EQ(bind(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    address.sin_port = htons(2301);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /test/hello.txt HTTP/1.0\r\n\r\n";
    ASSERT_EQ(send(client, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    shutdown(client, SHUT_WR);
    timeval limit = {20, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = recv(client, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<size_t>(n));
    close(client);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.0 200") << answer;
}

}  // namespace
