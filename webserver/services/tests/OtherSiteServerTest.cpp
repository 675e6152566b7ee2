// Requests another site's page makes, through the real server with curl and
// raw sockets: a part of that page (a script, a frame, an image, a fetch) is
// refused before any work on both ports and every path, a top-level
// navigation from it is served but sets no cookie, and the administrator's
// session outlives that site's forms and links. These bind the fixed ports.
#include "testsupport/webserver/RawConnection.h"
#include "webserver/services/tests/LoginFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using OtherSitePages = LoginTest;

std::string BodyAfterHead(const std::string& reply) {
    size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? reply : reply.substr(at + 4);
}

std::string Headers(const std::vector<std::string>& lines) {
    std::string options;
    for (const std::string& line : lines)
        options += "-H '" + line + "' ";
    return options;
}

// What Chromium sends with a link and a form of another site's page.
const std::vector<std::string> crossSiteLink = {"Sec-Fetch-Site: cross-site",   "Sec-Fetch-Mode: navigate",
                                                "Sec-Fetch-User: ?1",           "Sec-Fetch-Dest: document",
                                                "Upgrade-Insecure-Requests: 1", "Referer: https://evil.example/"};
const std::vector<std::string> crossSiteForm = {
    "Sec-Fetch-Site: cross-site",     "Sec-Fetch-Mode: navigate",     "Sec-Fetch-User: ?1",
    "Sec-Fetch-Dest: document",       "Upgrade-Insecure-Requests: 1", "Origin: https://evil.example",
    "Referer: https://evil.example/", "Cache-Control: max-age=0"};

const std::string firefox89 = "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:89.0) Gecko/20100101 Firefox/89.0";

// Each set of marks at a static file on either port, at the extension (whose
// head sets cookies of its own) and as a post to it: a part of another
// site's page gets a short 403 and never reaches the extension; what is
// served to another site carries no cookie; programs and the server's own
// pages are served as before, cookie and all, but the extension's own
// cookie goes only to a request that proves it comes from our page.
TEST_F(OtherSitePages, EachSetOfFetchMarksIsServedOrRefusedOnEveryPathAndPort) {
    struct Case {
        const char* name;
        std::vector<std::string> marks;
        bool served;
        bool cookie;  // the replies set the session cookie
    } cases[] = {
        {"a program (no marks)", {}, true, true},
        {"the own page's script",
         {"Sec-Fetch-Site: same-origin", "Sec-Fetch-Mode: no-cors", "Sec-Fetch-Dest: script"},
         true,
         true},
        {"the own page's frame",
         {"Sec-Fetch-Site: same-origin", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: iframe"},
         true,
         true},
        {"a typed address",
         {"Sec-Fetch-Site: none", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"},
         true,
         true},
        {"another site's link", crossSiteLink, true, false},
        {"a sibling site's link",
         {"Sec-Fetch-Site: same-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"},
         true,
         false},
        {"another origin's form without fetch marks", {"Origin: https://evil.example"}, true, false},
        {"another site's script",
         {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: no-cors", "Sec-Fetch-Dest: script"},
         false,
         false},
        {"a sibling site's image",
         {"Sec-Fetch-Site: same-site", "Sec-Fetch-Mode: no-cors", "Sec-Fetch-Dest: image"},
         false,
         false},
        {"another site's iframe",
         {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: iframe"},
         false,
         false},
        {"a sibling site's frame",
         {"Sec-Fetch-Site: same-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: frame"},
         false,
         false},
        {"another site's fetch",
         {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: cors", "Sec-Fetch-Dest: empty",
          "Origin: https://evil.example"},
         false,
         false},
        {"another site's style sheet",
         {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: no-cors", "Sec-Fetch-Dest: style"},
         false,
         false},
        // A browser without Fetch Metadata (Firefox 89, Safari 16.3): its
        // Referer names the other site's page, its Accept a document only
        // for a link or a form.
        {"an older browser's link of another site",
         {"Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
          "Referer: https://evil.example/page", "Upgrade-Insecure-Requests: 1"},
         true,
         false},
        {"an older browser's script of another site",
         {"Accept: */*", "Referer: https://evil.example/page"},
         false,
         false},
        {"an older browser's image of another site",
         {"Accept: image/webp,*/*", "Referer: https://evil.example/page"},
         false,
         false},
        {"an older browser's style sheet of another site",
         {"Accept: text/css,*/*;q=0.1", "Referer: https://evil.example/page"},
         false,
         false},
        {"a site mark alone", {"Sec-Fetch-Site: cross-site"}, false, false},
        // Such a browser without any mark, as another site's page that
        // holds the Referer back has it send, is a program's request: its
        // User-Agent decides nothing. It is served, with the session's
        // cookie, but acts nowhere (the acting pages' own tests).
        {"Firefox 89's link without Referer",
         {firefox89, "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8",
          "Accept-Language: en-US,en;q=0.5", "Upgrade-Insecure-Requests: 1"},
         true,
         true},
        {"Firefox 89's script without Referer",
         {firefox89, "Accept: */*", "Accept-Language: en-US,en;q=0.5"},
         true,
         true},
        {"Firefox 89's image without Referer",
         {firefox89, "Accept: image/webp,*/*", "Accept-Language: en-US,en;q=0.5"},
         true,
         true},
        {"Safari 16.3's image without Referer",
         {"User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
          "Version/16.3 Safari/605.1.15",
          "Accept: image/webp,image/avif,video/*;q=0.8,image/png,image/svg+xml,image/*;q=0.8,*/*;q=0.5"},
         true,
         true},
        {"a script's library", {"User-Agent: python-requests/2.28.1", "Accept: */*"}, true, true},
    };
    const struct Target {
        const char* name;
        std::string options;
        const char* content;  // what the served reply holds
        bool extension;       // the extension's head sets the cookie
    } targets[] = {
        {"file over TLS", "https://127.0.0.1:2381/test/hello.txt", "hello, world", false},
        // The plain port answers a browser's page with its way to the TLS port.
        {"file over the plain port", "http://127.0.0.1:2301/test/hello.txt", "https://127.0.0.1:2381/test/hello.txt",
         false},
        {"extension", "https://127.0.0.1:2381/test/echo", "GET /test/echo", true},
        {"post to the extension", "--data-raw 'field=1' https://127.0.0.1:2381/test/echo", "POST /test/echo", true},
    };
    for (const Case& c : cases)
        for (const Target& t : targets) {
            int callsBefore = 0;
            {
                std::lock_guard<std::mutex> hold(TheTestExtensionRecord().lock);
                callsBefore = TheTestExtensionRecord().calls;
            }
            CommandResult reply = Curl("-D - " + Headers(c.marks) + t.options);
            std::string where = std::string(c.name) + ", " + t.name + "\n" + reply.output;
            EXPECT_EQ(Code(reply), c.served ? "200" : "403") << where;
            EXPECT_EQ(Body(reply).find(t.content) != std::string::npos, c.served) << where;
            // The marks that prove our own page (a program without marks
            // sends the Origin of the server, ProvenCurlOptions).
            bool proven = c.marks.empty();
            for (const std::string& mark : c.marks)
                proven = proven || mark == "Sec-Fetch-Site: same-origin";
            bool cookie = c.cookie && (proven || !t.extension);
            EXPECT_EQ(!CookieOf(reply).empty(), cookie) << where;
            if (!cookie) {
                EXPECT_EQ(HeaderOf(reply, "Set-Cookie"), "") << where;
            }
            if (!c.served) {
                EXPECT_LT(BodyAfterHead(Body(reply)).size(), 100u) << where;
                std::lock_guard<std::mutex> hold(TheTestExtensionRecord().lock);
                EXPECT_EQ(TheTestExtensionRecord().calls, callsBefore) << where;
            }
        }
}

// The refusal comes before the body: a fetch of another site that announces
// a large body and sends none is answered at once, and its connection ends.
TEST_F(OtherSitePages, APartOfAnotherSitesPageIsRefusedWithoutWaitingForItsBody) {
    for (unsigned port : {2301u, 2381u}) {
        RawConnection connection(port);
        ASSERT_TRUE(connection.Connected()) << port;
        if (port == 2381) {
            ASSERT_TRUE(connection.StartTls());
        }
        ASSERT_TRUE(
            connection.Send("POST /test/echo HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: cross-site\r\n"
                            "Sec-Fetch-Mode: cors\r\nSec-Fetch-Dest: empty\r\nOrigin: https://evil.example\r\n"
                            "Content-Type: text/plain\r\nContent-Length: 200000\r\n\r\n"));
        std::string reply = connection.ReadAll(std::chrono::seconds(30));
        EXPECT_TRUE(connection.Ended()) << port << "\n" << reply;
        EXPECT_EQ(reply.rfind("HTTP/1.0 403 ", 0), 0u) << port << "\n" << reply;
        EXPECT_EQ(reply.find("Set-Cookie"), std::string::npos) << port << "\n" << reply;
    }
}

// A remote administrator's session outlives another site's forms and links:
// a form post to the login address (it comes without the session cookie,
// which is SameSite=Lax), to the logout address or to a page, and links to
// them (they come with it), again and again, set no cookie; the
// administrator's cookie still names the administrator afterwards.
TEST_F(OtherSitePages, AnotherSitesFormsAndLinksLeaveTheAdministratorsCookieAsItWas) {
    ws->Flags |= WsOptionAnonymousAccess;  // logins required
    std::filesystem::create_directories(scratch.File("html"));
    std::ofstream(scratch.File("html/default.htm")) << "<html>the default page</html>";
    const std::string remote = "--interface 127.0.0.2 ";
    std::string fresh = CookieOf(Curl("-D - " + remote + "https://127.0.0.1:2381/Proxy/GetKey"));
    ASSERT_FALSE(fresh.empty());
    std::string administrator =
        CookieOf(Login(fresh, "user=administrator&password=boss&redirecturl=test/who", "127.0.0.2"));
    ASSERT_FALSE(administrator.empty());
    auto who = [&] {
        return Body(Curl(remote + "-H 'Cookie: " + administrator + "' https://127.0.0.1:2381/test/who"));
    };
    ASSERT_EQ(who().rfind("administrator administrator ", 0), 0u) << who();

    const std::string form =
        "-H 'Content-Type: application/x-www-form-urlencoded' "
        "--data-raw 'user=operator&password=secret&redirecturl=test/who' ";
    for (const char* address : {"/Proxy/SSLLogin", "/tzklogin.htm", "/tzklogout.htm", "/test/who"})
        for (int round = 0; round < 7; ++round) {
            // The form: no cookie comes with it.
            CommandResult posted =
                Curl("-D - " + remote + Headers(crossSiteForm) + form + "https://127.0.0.1:2381" + address);
            EXPECT_EQ(HeaderOf(posted, "Set-Cookie"), "") << address << " form\n" << posted.output;
            // The link: the cookie comes with it.
            CommandResult followed = Curl("-D - " + remote + Headers(crossSiteLink) + "-H 'Cookie: " + administrator +
                                          "' https://127.0.0.1:2381" + address);
            EXPECT_EQ(HeaderOf(followed, "Set-Cookie"), "") << address << " link\n" << followed.output;
        }
    EXPECT_EQ(who().rfind("administrator administrator ", 0), 0u) << who();
}

}  // namespace
