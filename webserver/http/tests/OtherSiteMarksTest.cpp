// What a request's head says about another site's page having made it:
// its Sec-Fetch marks, and without them its Origin and Referer.
#include "webserver/http/RequestSource.h"

#include <gtest/gtest.h>

#include <cctype>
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

}  // namespace
