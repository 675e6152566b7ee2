// The session cookie over HTTPS with curl: the first reply's token, its
// rotation, tokens that are not accepted, a single-login link's session
// and who goes without a login; browsers without a cookie, many at once,
// past the session limit. These bind the fixed ports 2301 and 2381.
#include "webserver/core/ConfigurationFile.h"
#include "webserver/services/users/HttpSessions.h"
#include "webserver/os/OSCriticalSections.h"
#include "testsupport/webserver/RawConnection.h"
#include "testsupport/webserver/RequestFixture.h"
#include "testsupport/webserver/SignedLinks.h"
#include "testsupport/webserver/TextFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <atomic>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Cookie {
    std::string token, wexdId, user, sequence, digest, attributes;
};

// The reply's session cookie, or an empty token.
Cookie CookieOf(const CommandResult& reply) {
    static const std::regex pattern(
        "Set-Cookie: (Tresko-WEXD=([0-9A-F]{8})([0-9A-F]{4})([0-9A-F]{8})0001([0-9A-F]{32}))([^\r]*)\r\n");
    std::smatch match;
    Cookie cookie;
    if (std::regex_search(reply.output, match, pattern)) {
        cookie.token = match[1];
        cookie.wexdId = match[2];
        cookie.user = match[3];
        cookie.sequence = match[4];
        cookie.digest = match[5];
        cookie.attributes = match[6];
    }
    return cookie;
}

class SessionCookies : public RequestTest {
protected:
    // A page the server sends itself, with its cookie.
    CommandResult Page(const std::string& options = "") {
        return Curl("-D - " + options + " https://127.0.0.1:2381/test/hello.txt");
    }
    // The configuration header's WexdId as the token writes it.
    std::string HeaderWexdId() {
        std::string data = ReadTextFile(scratch.File(ConfigurationFileName));
        uint32_t id = 0;
        if (data.size() >= offsetof(WEXDHeader, WexdId) + 4)
            std::memcpy(&id, data.data() + offsetof(WEXDHeader, WexdId), 4);
        char text[16];
        std::snprintf(text, sizeof text, "%08X", id);
        return text;
    }
    uint32_t PreviousOf(uint32_t current) {
        OSCriticalSection(SectionUserTokens, "test", __LINE__);
        uint32_t previous = 0;
        for (const SequenceSlot* slot = ws->SequenceSlots; slot; slot = slot->Next)
            if (slot->Current == current)
                previous = slot->Previous;
        OSEndCriticalSection(SectionUserTokens, "test", __LINE__);
        return previous;
    }
    static uint32_t Hex(const std::string& text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 16)); }
};

TEST_F(SessionCookies, TheFirstReplySetsASignedTokenThatComesBackRotated) {
    EXPECT_EQ(Body(Curl("https://127.0.0.1:2381/test/who")), "anonymous anonymous 0 HTTPS");
    CommandResult first = Page();
    Cookie cookie = CookieOf(first);
    ASSERT_EQ(cookie.token.size(), 68u) << first.output;
    // HttpOnly and SameSite=Lax are a deliberate addition (see SecurityTokens.h).
    EXPECT_EQ(cookie.attributes, "; secure; path=/; HttpOnly; SameSite=Lax");
    EXPECT_EQ(cookie.wexdId, HeaderWexdId());

    CommandResult second = Page("-H 'Cookie: " + cookie.token + "'");
    Cookie next = CookieOf(second);
    ASSERT_FALSE(next.token.empty()) << second.output;
    EXPECT_EQ(next.wexdId, cookie.wexdId);
    EXPECT_EQ(next.user, cookie.user);
    EXPECT_NE(next.sequence, cookie.sequence);
    EXPECT_EQ(PreviousOf(Hex(next.sequence)), Hex(cookie.sequence));

    std::string foreign = cookie.token;
    foreign.replace(12, 8, cookie.wexdId == "00000001" ? "00000002" : "00000001");
    std::string digit = next.token;
    digit[50] = digit[50] == 'A' ? 'B' : 'A';
    for (const std::string& refused : {foreign, digit}) {
        Cookie fresh = CookieOf(Page("-H 'Cookie: " + refused + "'"));
        ASSERT_FALSE(fresh.token.empty());
        EXPECT_NE(fresh.user, cookie.user) << refused;
        EXPECT_EQ(fresh.wexdId, cookie.wexdId);
    }
    Cookie kept = CookieOf(Page("-H 'Cookie: " + next.token + "'"));
    EXPECT_EQ(kept.user, cookie.user);
}

TEST_F(SessionCookies, LocalAdministratorAccessWantsAHostOfThisMachine) {
    TzkWexoConfigureUserOptions(ws, "LocalAccessEnabled", "on");
    TzkWexoConfigureUserOptions(ws, "LocalAccessType", "Administrator");
    EXPECT_EQ(Body(Curl("https://127.0.0.1:2381/test/who")), "administrator administrator 0 HTTPS");
    EXPECT_EQ(Body(Curl("-H 'Host: localhost:2381' https://127.0.0.1:2381/test/who")),
              "administrator administrator 0 HTTPS");
    EXPECT_EQ(Body(Curl("-H 'Host: rebound.example:2381' https://127.0.0.1:2381/test/who")),
              "anonymous anonymous 0 HTTPS");
}

// Every request without a cookie makes a session; past the 100th each one
// takes over the least recently used session, whose user cache holds the
// pages of the requests still running in it. Eight clients at once, each
// with its own page (so that the pages are expanded side by side), ask
// eight hundred times: template pages over HTTPS and the HTTPS notice
// page that plain HTTP gets, both written into the user cache.
TEST_F(SessionCookies, BrowsersWithoutACookieNeverLoseTheirPageToATakeOver) {
    constexpr int Clients = 8;
    constexpr int Requests = 100;
    std::string tags;
    for (int n = 0; n < 40; ++n)
        tags += "<!.Tag> <!.Row=" + std::to_string(n) + ">\n";
    for (int client = 0; client < Clients; ++client)
        WriteFile("p" + std::to_string(client) + ".frm",
                  "<html>page " + std::to_string(client) + "\n" + tags + "end of page</html>");
    const struct {
        const char* what;
        unsigned port;
        bool tls;
        std::string (*expected)(int client);
    } cases[] = {
        {"template page over HTTPS", 2381, true, [](int client) { return "page " + std::to_string(client) + "\n"; }},
        {"HTTPS notice over HTTP", 2301, false, [](int) { return std::string("equivalent secure link"); }},
    };
    for (const auto& c : cases) {
        std::atomic<int> failures{0};
        std::vector<std::string> firstFailure(Clients);
        std::vector<std::thread> clients;
        for (int client = 0; client < Clients; ++client)
            clients.emplace_back([&, client] {
                std::string request = "GET /test/p" + std::to_string(client) +
                                      ".htm HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
                for (int n = 0; n < Requests; ++n) {
                    RawConnection connection(c.port);
                    std::string reply;
                    if (connection.Connected() && (!c.tls || connection.StartTls()) && connection.Send(request))
                        reply = connection.ReadAll(std::chrono::seconds(20));
                    bool whole = reply.compare(0, 7, "HTTP/1.") == 0 && reply.compare(8, 5, " 200 ") == 0 &&
                                 reply.find(c.expected(client)) != std::string::npos &&
                                 (!c.tls || reply.find("end of page</html>") != std::string::npos);
                    if (whole)
                        continue;
                    ++failures;
                    if (firstFailure[client].empty())
                        firstFailure[client] = reply.empty() ? "(no reply)" : reply.substr(0, 400);
                }
            });
        for (std::thread& client : clients)
            client.join();
        std::string seen;
        for (const std::string& text : firstFailure)
            seen += text.empty() ? "" : text + "\n---\n";
        EXPECT_EQ(failures.load(), 0) << c.what << ", for example:\n" << seen;
    }
}

class SessionLinks : public SessionCookies {
protected:
    std::string key;
    void SetUp() override {
        SessionCookies::SetUp();
        key = scratch.File("wq.key");
        ASSERT_TRUE(TrustTestSigner(ws, scratch, key));
    }
};

TEST_F(SessionLinks, ASingleLoginLinkBindsOneSessionWhosePostsPassTheLoginCheck) {
    TzkWexoConfigureUserOptions(ws, "AnonymousAccess", "off");
    std::string query = SignedQuery(LinkTo(ws, "/test/who", "3"), key, scratch.File("signed.txt"));
    CommandResult sso = Curl("-D - 'https://127.0.0.1:2381/PROXY/SSO?" + query + "'");
    EXPECT_EQ(Code(sso), "302");
    Cookie cookie = CookieOf(sso);
    ASSERT_FALSE(cookie.token.empty()) << sso.output;
    // The session's user is the account of the link's access level (UA 3):
    // the link's user name (UN "alice") is signed and logged, never the user.
    EXPECT_EQ(Body(Curl("-H 'Cookie: " + cookie.token + "' https://127.0.0.1:2381/test/who")),
              "operator operator 0 HTTPS");
    // Its body is read: the cookie names a logged-in user.
    CommandResult post =
        Curl("-H 'Cookie: " + cookie.token + "' -d " + std::string(100, 'q') + " https://127.0.0.1:2381/test/post");
    EXPECT_EQ(Code(post), "200");
    EXPECT_EQ(Body(post).substr(0, 4), "100 ") << Body(post);
    // Without it the login page comes first.
    EXPECT_EQ(Code(Curl("-d " + std::string(100, 'q') + " https://127.0.0.1:2381/test/post")), "302");
    // The same link a second time is refused: the login page comes instead.
    CommandResult again = Curl("-D - 'https://127.0.0.1:2381/PROXY/SSO?" + query + "'");
    EXPECT_EQ(Code(again), "302");
    EXPECT_NE(again.output.find("Location: /tzklogin.htm"), std::string::npos) << again.output;
    EXPECT_NE(ReadTextFile(scratch.File("log/TZKWEXD.LOG")).find("Link already used."), std::string::npos);
}

}  // namespace
