// What a request's head says about another site's page having made it:
// its Sec-Fetch marks, and without them its Origin and Referer; and by the
// same marks and its User-Agent, whether the request may act.
#include "webserver/http/RequestSource.h"

#include "webserver/http/IsapiControlBlock.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The header lines as ALL_HTTP holds them.
std::string AllHttp(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) {
        std::string name = line.substr(0, line.find(':'));
        for (char& c : name)
            c = c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        all += (all.empty() ? "" : "\n") + std::string("HTTP_") + name + line.substr(line.find(':'));
    }
    return all;
}

const std::string host = "Host: 127.0.0.1:2381";
// What Chromium sends with a script, an image and a frame of another
// site's page, and with a link or a form of it.
const std::vector<std::string> crossScript = {host, "Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: no-cors",
                                              "Sec-Fetch-Dest: script", "Referer: https://evil.example/"};
const std::vector<std::string> crossLink = {host, "Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate",
                                            "Sec-Fetch-User: ?1", "Sec-Fetch-Dest: document"};
// What a browser without Fetch Metadata (Firefox 89, Safari 16.3) sends
// with a link and with a script of another site's page.
const std::string documentAccept = "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
const std::vector<std::string> oldBrowserLink = {host, documentAccept, "Accept-Language: en-US,en;q=0.5",
                                                 "Referer: https://evil.example/page", "Upgrade-Insecure-Requests: 1"};
const std::vector<std::string> oldBrowserScript = {host, "Accept: */*", "Accept-Language: en-US,en;q=0.5",
                                                   "Referer: https://evil.example/page"};

std::vector<std::string> With(std::vector<std::string> lines, const std::string& more) {
    lines.push_back(more);
    return lines;
}

TEST(OtherSiteMarks, OnlyAnotherSitesTopLevelNavigationIsServedAndNoPartOfItsPage) {
    using OS = OtherSite;
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* protocol;
        OtherSite expected;
    } cases[] = {
        // Programs, the server's own page, typed addresses.
        {"no mark at all (curl, a CIM client)", {host}, "HTTPS", OS::No},
        {"own page's script",
         {host, "Sec-Fetch-Site: same-origin", "Sec-Fetch-Mode: no-cors", "Sec-Fetch-Dest: script"},
         "HTTPS",
         OS::No},
        {"own page's frame",
         {host, "Sec-Fetch-Site: same-origin", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: iframe"},
         "HTTPS",
         OS::No},
        {"typed address",
         {host, "Sec-Fetch-Site: none", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"},
         "HTTPS",
         OS::No},
        {"own origin's form", {host, "Origin: https://127.0.0.1:2381"}, "HTTPS", OS::No},
        {"a fetch mark without a site", {host, "Sec-Fetch-Mode: no-cors", "Sec-Fetch-Dest: script"}, "HTTPS", OS::No},
        // Another site's top-level navigations: served, but with no cookie.
        {"cross-site link", crossLink, "HTTPS", OS::Navigation},
        {"same-site link",
         {host, "Sec-Fetch-Site: same-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"},
         "HTTPS",
         OS::Navigation},
        {"cross-site form post", With(crossLink, "Origin: https://evil.example"), "HTTPS", OS::Navigation},
        {"marks in capitals",
         {host, "sec-fetch-site: CROSS-SITE", "SEC-FETCH-MODE: Navigate", "Sec-Fetch-Dest: DOCUMENT"},
         "HTTPS",
         OS::Navigation},
        {"another origin's form without fetch marks", {host, "Origin: https://evil.example"}, "HTTPS", OS::Navigation},
        {"an opaque origin's form", {host, "Origin: null"}, "HTTPS", OS::Navigation},
        {"the plain port's origin on the TLS port", {host, "Origin: http://127.0.0.1:2381"}, "HTTPS", OS::Navigation},
        {"another port of the host", {host, "Origin: https://127.0.0.1:2301"}, "HTTPS", OS::Navigation},
        {"an origin with two Host headers",
         {host, "Host: evil.example", "Origin: https://127.0.0.1:2381"},
         "HTTPS",
         OS::Navigation},
        // Without Fetch Metadata the Origin and the Referer tell: a link
        // or a form asks for a document, anything else is a part.
        {"an older browser's link of another site", oldBrowserLink, "HTTPS", OS::Navigation},
        {"an older browser's form of another site", With(oldBrowserLink, "Origin: https://evil.example"), "HTTPS",
         OS::Navigation},
        {"an older browser's link from the plain port's page",
         {host, documentAccept, "Referer: http://127.0.0.1:2301/diagnostics/header.htm"},
         "HTTPS",
         OS::Navigation},
        {"an older browser's link of the own page",
         {host, documentAccept, "Referer: https://127.0.0.1:2381/x.htm"},
         "HTTPS",
         OS::No},
        {"an older browser's script of the own page",
         {host, "Accept: */*", "Referer: https://127.0.0.1:2381/x.htm"},
         "HTTPS",
         OS::No},
        {"a typed address in an older browser", {host, documentAccept}, "HTTPS", OS::No},
        // Parts of another site's page: refused.
        {"an older browser's script of another site", oldBrowserScript, "HTTPS", OS::PagePart},
        {"an older browser's image of another site",
         {host, "Accept: image/webp,*/*", "Referer: https://evil.example/page"},
         "HTTPS",
         OS::PagePart},
        {"an older browser's style sheet of another site",
         {host, "Accept: text/css,*/*;q=0.1", "Referer: https://evil.example/page"},
         "HTTPS",
         OS::PagePart},
        {"a Referer of another site without an Accept",
         {host, "Referer: https://evil.example/"},
         "HTTPS",
         OS::PagePart},
        {"an older browser's script from the plain port's page",
         {host, "Accept: */*", "Referer: http://127.0.0.1:2301/diagnostics/header.htm"},
         "HTTPS",
         OS::PagePart},
        {"an older browser's script with an opaque Referer",
         {host, "Accept: */*", "Referer: null"},
         "HTTPS",
         OS::PagePart},
        {"an own Referer beside another site's", With(oldBrowserScript, "Referer: https://127.0.0.1:2381/x.htm"),
         "HTTPS", OS::PagePart},
        {"cross-site script", crossScript, "HTTPS", OS::PagePart},
        {"same-site image",
         {host, "Sec-Fetch-Site: same-site", "Sec-Fetch-Mode: no-cors", "Sec-Fetch-Dest: image"},
         "HTTPS",
         OS::PagePart},
        {"cross-site iframe",
         {host, "Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: iframe"},
         "HTTPS",
         OS::PagePart},
        {"same-site frame",
         {host, "Sec-Fetch-Site: same-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: frame"},
         "HTTPS",
         OS::PagePart},
        {"cross-site fetch",
         {host, "Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: cors", "Sec-Fetch-Dest: empty",
          "Origin: https://evil.example"},
         "HTTP",
         OS::PagePart},
        {"cross-site object",
         {host, "Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: object"},
         "HTTPS",
         OS::PagePart},
        {"a site mark alone", {host, "Sec-Fetch-Site: cross-site"}, "HTTPS", OS::PagePart},
        {"a navigation without its destination",
         {host, "Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate"},
         "HTTPS",
         OS::PagePart},
        {"a second destination", With(crossLink, "Sec-Fetch-Dest: iframe"), "HTTPS", OS::PagePart},
        {"a second mode", With(crossLink, "Sec-Fetch-Mode: no-cors"), "HTTPS", OS::PagePart},
        {"an own site mark beside another", With(crossScript, "Sec-Fetch-Site: same-origin"), "HTTPS", OS::PagePart},
        {"a site no browser names",
         {host, "Sec-Fetch-Site: elsewhere", "Sec-Fetch-Dest: script"},
         "HTTPS",
         OS::PagePart},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OtherSiteOfHead(AllHttp(c.lines).c_str(), c.protocol), c.expected) << c.name;
    EXPECT_EQ(OtherSiteOfHead(nullptr, nullptr), OS::No);
}

// A control block of an extension's caller whose server variables are the
// head's lines, over TLS.
class HeadBlock {
public:
    explicit HeadBlock(const std::vector<std::string>& lines) : all(AllHttp(lines)) {
        ecb.cbSize = sizeof ecb;
        ecb.ConnID = this;
        ecb.GetServerVariable = Variable;
    }
    HeadBlock(const HeadBlock&) = delete;
    HeadBlock& operator=(const HeadBlock&) = delete;
    EXTENSION_CONTROL_BLOCK ecb{};

private:
    static int Variable(HCONN connection, char* name, void* buffer, uint32_t* size) {
        const HeadBlock* block = static_cast<const HeadBlock*>(connection);
        std::string value = std::strcmp(name, "ALL_HTTP") == 0          ? block->all
                            : std::strcmp(name, "SERVER_PROTOCOL") == 0 ? std::string("HTTPS")
                                                                        : std::string();
        if (value.size() + 1 > *size) {
            *size = static_cast<uint32_t>(value.size() + 1);
            return 0;
        }
        std::memcpy(buffer, value.c_str(), value.size() + 1);
        return 1;
    }
    std::string all;
};

// Exactly what the browsers send. Firefox 89 and Safari 16.3 send no Fetch
// Metadata: another site's page that holds its Referer back (its referrer
// policy) has them send neither Origin nor Referer, and so does a typed
// address.
const std::string firefox89 = "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:89.0) Gecko/20100101 Firefox/89.0";
const std::vector<std::string> firefoxDocument = {
    host,
    firefox89,
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8",
    "Accept-Language: en-US,en;q=0.5",
    "Accept-Encoding: gzip, deflate, br",
    "Connection: keep-alive",
    "Upgrade-Insecure-Requests: 1"};
const std::vector<std::string> firefoxScript = {host,
                                                firefox89,
                                                "Accept: */*",
                                                "Accept-Language: en-US,en;q=0.5",
                                                "Accept-Encoding: gzip, deflate, br",
                                                "Connection: keep-alive"};
const std::vector<std::string> firefoxImage = {host,
                                               firefox89,
                                               "Accept: image/webp,*/*",
                                               "Accept-Language: en-US,en;q=0.5",
                                               "Accept-Encoding: gzip, deflate, br",
                                               "Connection: keep-alive"};
const std::string safari16 =
    "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/16.3 Safari/605.1.15";
const std::vector<std::string> safariDocument = {
    host,
    safari16,
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
    "Accept-Language: en-GB,en;q=0.9",
    "Accept-Encoding: gzip, deflate, br",
    "Connection: keep-alive"};
const std::vector<std::string> safariImage = {
    host,
    safari16,
    "Accept: image/webp,image/avif,video/*;q=0.8,image/png,image/svg+xml,image/*;q=0.8,*/*;q=0.5",
    "Accept-Language: en-GB,en;q=0.9",
    "Accept-Encoding: gzip, deflate, br",
    "Connection: keep-alive"};
const std::string chromium =
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/120.0.0.0 "
    "Safari/537.36";
const std::string ownReferer = "Referer: https://127.0.0.1:2381/diagnostics/eventlog.html";

// The one rule every acting place asks (RequestMayAct) and the head's
// verdict (OtherSiteOfHead, which refuses a page part, and keeps the cookie
// of a navigation) on each browser's and program's header set: a request
// acts only with a proof another site cannot send ("Sec-Fetch-Site:
// same-origin", an Origin of this server); a Referer of this server proves
// nothing, and the User-Agent decides nothing, so that a browser without
// marks and a program alike are unproven. (The page token, the third
// proof, needs the server's session: the server tests try it.)
TEST(OtherSiteMarks, OnlyWhatAnotherSiteCannotSendProvesTheOwnPage) {
    using OS = OtherSite;
    using RS = RequestSource;
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        RequestSource source;
        OtherSite site;
    } cases[] = {
        // Firefox 89 and Safari 16.3 without any mark: a typed address or
        // another site's link, script, image or style sheet, unproven.
        {"Firefox 89's link without Referer", firefoxDocument, RS::Unproven, OS::No},
        {"Firefox 89's script without Referer", firefoxScript, RS::Unproven, OS::No},
        {"Firefox 89's image without Referer", firefoxImage, RS::Unproven, OS::No},
        {"Firefox 89's style sheet without Referer",
         {host, firefox89, "Accept: text/css,*/*;q=0.1", "Accept-Language: en-US,en;q=0.5"},
         RS::Unproven,
         OS::No},
        {"Firefox 89's request without Accept", {host, firefox89}, RS::Unproven, OS::No},
        {"Firefox 89 with a Fetch mark but no site", With(firefoxScript, "Sec-Fetch-Mode: no-cors"), RS::Unproven,
         OS::No},
        {"Safari 16.3's link without Referer", safariDocument, RS::Unproven, OS::No},
        {"Safari 16.3's image without Referer", safariImage, RS::Unproven, OS::No},
        {"a browser's User-Agent in other letters",
         {host, "User-Agent: MOZILLA/4.0 (compatible)", "Accept: */*"},
         RS::Unproven,
         OS::No},
        {"a program that presents itself as a browser",
         {host, "User-Agent: Mozilla/5.0 (Windows NT; Windows NT 10.0; en-US) WindowsPowerShell/5.1.19041.1"},
         RS::Unproven,
         OS::No},
        {"that program with an Origin of this server",
         {host, "User-Agent: Mozilla/5.0 (Windows NT; Windows NT 10.0; en-US) WindowsPowerShell/5.1.19041.1",
          "Origin: https://127.0.0.1:2381"},
         RS::OwnPage,
         OS::No},
        // Their requests of the own page, and of another site's page: a
        // Referer of this server is no proof (Dillo sends it with every
        // request, another site's too).
        {"Firefox 89's script of the own page", With(firefoxScript, ownReferer), RS::Unproven, OS::No},
        {"Firefox 89's link of the own page", With(firefoxDocument, ownReferer), RS::Unproven, OS::No},
        {"Dillo's image with the target's own origin as Referer",
         {host, "User-Agent: Dillo/3.0.5", "Accept: */*", "Referer: https://127.0.0.1:2381/"},
         RS::Unproven,
         OS::No},
        {"Firefox 89's form of the own page", With(With(firefoxDocument, ownReferer), "Origin: https://127.0.0.1:2381"),
         RS::OwnPage, OS::No},
        {"Safari 16.3's image of the own page", With(safariImage, ownReferer), RS::Unproven, OS::No},
        {"Firefox 89's link of another site", With(firefoxDocument, "Referer: https://evil.example/"), RS::Foreign,
         OS::Navigation},
        {"Firefox 89's script of another site", With(firefoxScript, "Referer: https://evil.example/"), RS::Foreign,
         OS::PagePart},
        {"Firefox 89's form of a page without origin", With(firefoxDocument, "Origin: null"), RS::Foreign,
         OS::Navigation},
        {"Firefox 89's script of the plain port's page",
         With(firefoxScript, "Referer: http://127.0.0.1:2381/diagnostics/eventlog.html"), RS::Foreign, OS::PagePart},
        // A modern browser marks each request.
        {"Chromium's script of the own page",
         {host, chromium, "Accept: */*", "Sec-Fetch-Site: same-origin", "Sec-Fetch-Mode: no-cors",
          "Sec-Fetch-Dest: script", ownReferer},
         RS::OwnPage,
         OS::No},
        {"Chromium's own fetch without Referer",
         {host, chromium, "Accept: */*", "Sec-Fetch-Site: same-origin", "Sec-Fetch-Mode: cors",
          "Sec-Fetch-Dest: empty"},
         RS::OwnPage,
         OS::No},
        {"Chromium's script of another site",
         {host, chromium, "Accept: */*", "Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: no-cors",
          "Sec-Fetch-Dest: script"},
         RS::Foreign,
         OS::PagePart},
        {"Chromium's link of another site",
         {host, chromium, "Accept: text/html", "Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate",
          "Sec-Fetch-Dest: document"},
         RS::Foreign,
         OS::Navigation},
        {"Chromium's typed address",
         {host, chromium, "Accept: text/html", "Sec-Fetch-Site: none", "Sec-Fetch-Mode: navigate",
          "Sec-Fetch-Dest: document"},
         RS::Foreign,
         OS::No},
        // Programs, whatever they name themselves, prove nothing without
        // an Origin of this server.
        {"curl", {host, "User-Agent: curl/7.88.1", "Accept: */*"}, RS::Unproven, OS::No},
        {"curl with an Origin of this server",
         {host, "User-Agent: curl/7.88.1", "Accept: */*", "Origin: https://127.0.0.1:2381"},
         RS::OwnPage,
         OS::No},
        {"a script's library",
         {host, "User-Agent: python-requests/2.28.1", "Accept-Encoding: gzip, deflate", "Accept: */*",
          "Connection: keep-alive"},
         RS::Unproven,
         OS::No},
        {"wget", {host, "User-Agent: Wget/1.21.3", "Accept: */*"}, RS::Unproven, OS::No},
        {"a management tool of its own name", {host, "User-Agent: FleetAgent/3.1 (linux)"}, RS::Unproven, OS::No},
        {"no User-Agent at all", {host, "Accept: */*"}, RS::Unproven, OS::No},
        {"a program with a Referer of the own page",
         {host, "User-Agent: curl/7.88.1", ownReferer},
         RS::Unproven,
         OS::No},
    };
    for (const Case& c : cases) {
        HeadBlock block(c.lines);
        EXPECT_EQ(SourceOfRequest(&block.ecb), c.source) << c.name;
        EXPECT_EQ(RequestMayAct(&block.ecb), c.source == RS::OwnPage) << c.name;
        EXPECT_EQ(RequestNamesOtherSite(&block.ecb), c.source == RS::Foreign) << c.name;
        EXPECT_EQ(RefusalCauseOf(&block.ecb).empty(), c.source == RS::OwnPage) << c.name;
        EXPECT_EQ(OtherSiteOfHead(AllHttp(c.lines).c_str(), "HTTPS"), c.site) << c.name;
    }
}

}  // namespace
