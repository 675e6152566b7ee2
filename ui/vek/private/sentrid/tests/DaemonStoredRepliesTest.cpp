// What a browser may keep of the web daemon's replies, asked of the daemon
// as a user runs it ("sentrid -w" in the private namespaces of
// DaemonProgramFixture.h) with curl: no page, data file, login page,
// refusal, error or redirect is stored (Back after a logout shows none),
// and every reply opens in a window that no page of another origin holds;
// the static pictures and style sheets may be kept.
#include "ui/vek/private/sentrid/tests/DaemonProgramFixture.h"

#include "testsupport/RunProgram.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using namespace daemontest;

const std::string ownPage = "Origin: " + serverUrl;

class DaemonStoredReplies : public DaemonProgram {
protected:
    void StartDaemon() {
        StartServingDaemon([] {
            std::string page = SendFrom("127.0.0.1", "/diagnostics/survey.htm", "", "", {ownPage}).text;
            return !page.empty() && page.find("idStatus") == std::string::npos;
        });
    }
    // The values of the header lines of that name in the reply's head.
    static std::vector<std::string> HeaderValues(const std::string& reply, const std::string& name) {
        std::string head = reply.substr(0, reply.find("\r\n\r\n") + 2);
        std::vector<std::string> values;
        std::regex line("\r\n" + name + ":[ \t]*([^\r]*)", std::regex::icase);
        for (auto it = std::sregex_iterator(head.begin(), head.end(), line); it != std::sregex_iterator(); ++it)
            values.push_back((*it)[1]);
        return values;
    }
};

// Each sort of reply the daemon makes, for the local administrator's
// browser and for one at another address: the status it should get, and
// whether the browser may keep it.
TEST_F(DaemonStoredReplies, OnlyPicturesAndStyleSheetsMayBeKept) {
    RUN_INSIDE_NAMESPACES();
    StartDaemon();
    const std::vector<std::string> crossSiteScript = {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: no-cors",
                                                      "Sec-Fetch-Dest: script"};
    struct Case {
        const char* what;
        const char* path;
        std::string from;
        std::vector<std::string> headers;
        const char* status;
        bool kept;  // a copy may stay in the browser
    } cases[] = {
        {"a diagnostics page", "/diagnostics/status.htm", "127.0.0.1", {ownPage}, "200", false},
        {"the frame set", "/diagnostics/default.htm", "127.0.0.1", {ownPage}, "200", false},
        {"the event log's data", "/diagnostics/eventlog.js", "127.0.0.1", {ownPage}, "200", false},
        {"the survey snapshot", "/diagnostics/surveysnapshot.xml?language=en", "127.0.0.1", {}, "200", false},
        {"the options page", "/tzkopts.htm", "127.0.0.1", {ownPage}, "200", false},
        {"the password page", "/tzkpassword.htm", "127.0.0.1", {ownPage}, "200", false},
        {"the login page", "/tzklogin.htm", "127.0.0.2", {}, "200", false},
        {"a page asked before the login (its redirect)", "/diagnostics/status.htm", "127.0.0.2", {}, "302", false},
        {"the directory's redirect", "/diagnostics", "127.0.0.1", {ownPage}, "302", false},
        {"a page that is not there", "/diagnostics/nothing.htm", "127.0.0.1", {ownPage}, "404", false},
        {"a file that is not there", "/nothing.htm", "127.0.0.1", {ownPage}, "404", false},
        {"a part of another site's page", "/diagnostics/eventlog.js", "127.0.0.1", crossSiteScript, "403", false},
        {"an acting address refused",
         "/diagnostics/exit.htm?killDiags=1",
         "127.0.0.1",
         {"Sec-Fetch-Site: none", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"},
         "403",
         false},
        {"the server's status report (the extension's own head)",
         "/Proxy/StatusReport?Type=summary",
         "127.0.0.1",
         {},
         "200",
         false},
        {"a picture of the diagnostics", "/diagnostics/diagnostics.gif", "127.0.0.1", {ownPage}, "200", true},
        {"a picture of the server", "/webbum.gif", "127.0.0.1", {ownPage}, "200", true},
        {"a style sheet", "/diagnostics/stylesheets/main.css", "127.0.0.1", {ownPage}, "200", true},
    };
    for (const Case& c : cases) {
        BrowserReply reply = SendFrom(c.from, c.path, "", "", c.headers);
        SCOPED_TRACE(std::string(c.what) + " " + c.path + "\n" + reply.text.substr(0, reply.text.find("\r\n\r\n")));
        EXPECT_EQ(reply.status, c.status);
        std::vector<std::string> cache = HeaderValues(reply.text, "Cache-Control");
        if (c.kept) {
            EXPECT_TRUE(cache.empty());
        } else {
            EXPECT_EQ(cache, std::vector<std::string>{"no-store"});
        }
        EXPECT_EQ(HeaderValues(reply.text, "Cross-Origin-Opener-Policy"), std::vector<std::string>{"same-origin"});
    }
    // The plain port's notice of the secure one, to a browser at another
    // address.
    std::string notice = RunProgram("/usr/bin/curl", {"-s", "--max-time", "60", "-D", "-", "--interface", "127.0.0.2",
                                                      "http://127.0.0.1:2301/diagnostics/status.htm"})
                             .text;
    EXPECT_NE(notice.find("https://127.0.0.1:2381/diagnostics/status.htm"), std::string::npos) << notice;
    EXPECT_EQ(HeaderValues(notice, "Cache-Control"), std::vector<std::string>{"no-store"}) << notice;
    EXPECT_EQ(HeaderValues(notice, "Cross-Origin-Opener-Policy"), std::vector<std::string>{"same-origin"}) << notice;
}

}  // namespace
