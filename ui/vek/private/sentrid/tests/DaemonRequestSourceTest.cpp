// Which requests act, asked of the web daemon as a user runs it ("sentrid
// -w" in the private namespaces of DaemonProgramFixture.h), with curl from
// 127.0.0.1, the local administrator (as ./run.sh sets it up):
// a link opened from outside the browser changes no setting of the login,
// options and device pages, the login page hands no query on through the
// login, a program (no browser marks) gets the survey snapshot, the
// rediscovery and the slot check acting, and a browser without Fetch
// Metadata gives another site's page none of the data nor an act, not even
// when that page holds its Referer back.
#include "ui/vek/private/sentrid/tests/DaemonProgramFixture.h"

#include "testsupport/RunProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace daemontest;
namespace fs = std::filesystem;

// What a browser sends for a link opened from a mail or chat program, a
// bookmark or a typed address.
const std::vector<std::string> outsideLink = {"-H", "Sec-Fetch-Site: none", "-H", "Sec-Fetch-Mode: navigate",
                                              "-H", "Sec-Fetch-User: ?1",   "-H", "Sec-Fetch-Dest: document"};
const std::vector<std::string> ownPage = {"-H", "Origin: " + serverUrl};

// What Firefox 89 (no Fetch Metadata) says of itself in every request, and
// what it accepts for a document.
const std::string firefox89 = "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:89.0) Gecko/20100101 Firefox/89.0";
const std::string firefoxLanguage = "Accept-Language: en-US,en;q=0.5";
const std::string firefoxDocument =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8";

class DaemonRequestSource : public DaemonProgram {
protected:
    // The daemon started with an engine that has identified the hardware,
    // its pages past the Loading page.
    void StartDaemon() {
        StartServingDaemon([] {
            std::string page = Page("/diagnostics/survey.htm", ownPage);
            return !page.empty() && page.find("idStatus") == std::string::npos;
        });
    }
    // The answer with its head, for the request with the options given.
    static std::string Page(const std::string& path, const std::vector<std::string>& options = {}) {
        std::vector<std::string> arguments = {"-sk", "--max-time", "60", "-D", "-"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(serverUrl + path);
        return RunProgram("/usr/bin/curl", arguments).text;
    }
    // The status code of the answer.
    static std::string Status(const std::string& reply) {
        std::smatch match;
        return std::regex_search(reply, match, std::regex("^HTTP/1\\.[01] ([0-9]{3}) ")) ? std::string(match[1])
                                                                                         : std::string();
    }
    static std::string HeaderOf(const std::string& reply, const std::string& name) {
        std::smatch match;
        return std::regex_search(reply, match, std::regex("\r\n" + name + ": ([^\r]*)\r\n", std::regex::icase))
                   ? std::string(match[1])
                   : std::string();
    }
    // The ini files of the base directory, by path.
    std::map<std::string, std::string> IniFiles() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(base))
            if (entry.is_regular_file() && entry.path().extension() == ".ini")
                files[entry.path().string()] = Read(entry.path().string());
        return files;
    }
};

// The administrator's own browser opens links that another program handed
// it: none changes a setting, the login requirement or the local access.
TEST_F(DaemonRequestSource, ALinkOpenedFromOutsideTheBrowserChangesNoSetting) {
    RUN_INSIDE_NAMESPACES();
    StartDaemon();
    const std::map<std::string, std::string> before = IniFiles();
    ASSERT_FALSE(before.empty());
    for (const char* link :
         {"/tzkopts.htm?LoginRequired=no", "/tzkopts.htm?LoginRequired=yes", "/tzklogin.htm?LocalAccessEnabled=false",
          "/tzkdev.htm?LoginRequired=no", "/tzkopts.htm?KeyExpirationMins=7&LocalAccessEnabled=false",
          "/tzkdev.htm?LocalAccessEnabled=false"}) {
        std::string reply = Page(link, outsideLink);
        EXPECT_NE(Status(reply), "") << link << "\n" << reply;
        EXPECT_EQ(IniFiles(), before) << link << "\n" << reply;
    }
    // The same link from the login page itself does act.
    Page("/tzklogin.htm?LocalAccessEnabled=false",
         {"-H", "Sec-Fetch-Site: same-origin", "-H", "Referer: " + serverUrl + "/tzklogin.htm"});
    EXPECT_NE(IniFiles(), before);
}

// A login page opened from outside the browser, whose return address
// carries settings: the page keeps no query to take along, the login's
// redirect leads to the options page alone, and following it changes
// nothing.
TEST_F(DaemonRequestSource, TheLoginPageHandsNoSettingOnThroughTheLogin) {
    RUN_INSIDE_NAMESPACES();
    StartDaemon();
    std::string changed = Page("/Proxy/SSLPwdChange", {"-H", "Origin: " + serverUrl, "--data-raw",
                                                       "user=administrator&password=boss&confpassword=boss"});
    ASSERT_NE(changed.find("Password successfully changed."), std::string::npos) << changed;
    const std::map<std::string, std::string> before = IniFiles();

    std::string login = Page(
        "/tzklogin.htm?RedirectUrl=/tzkopts.htm&RedirectQueryString=LoginRequired%3Dno%26"
        "LocalAccessEnabled%3Dfalse",
        outsideLink);
    std::smatch url, query;
    ASSERT_TRUE(std::regex_search(login, url, std::regex("name='redirecturl' value=\"([^\"]*)\""))) << login;
    ASSERT_TRUE(std::regex_search(login, query, std::regex("name='redirectquerystring' value=\"([^\"]*)\""))) << login;
    EXPECT_EQ(query[1], "") << login;
    EXPECT_EQ(std::string(url[1]).find('?'), std::string::npos) << login;

    // The form as the browser posts it from the login page.
    std::string posted = Page("/Proxy/SSLLogin", {"-H", "Origin: " + serverUrl, "--data-urlencode",
                                                  "user=administrator", "--data-urlencode", "password=boss",
                                                  "--data-urlencode", "redirecturl=" + std::string(url[1]),
                                                  "--data-urlencode", "redirectquerystring=" + std::string(query[1])});
    std::string location = HeaderOf(posted, "Location");
    std::string cookie = HeaderOf(posted, "Set-Cookie");
    ASSERT_FALSE(location.empty()) << posted;
    EXPECT_EQ(location, "/tzkopts.htm") << posted;
    // The browser follows the redirect as the serverUrl's own navigation.
    Page(location, {"-H", "Sec-Fetch-Site: same-origin", "-H", "Referer: " + serverUrl + "/tzklogin.htm", "-H",
                    "Cookie: " + cookie.substr(0, cookie.find(';'))});
    EXPECT_EQ(IniFiles(), before);
}

// A program sends no browser marks: it gets the survey snapshot, the
// rediscovery and the slot check acting, as the diagnostics' own pages do;
// the same addresses opened from outside the browser do not act.
TEST_F(DaemonRequestSource, AProgramGetsTheSnapshotTheRediscoveryAndTheSlotCheck) {
    RUN_INSIDE_NAMESPACES();
    StartDaemon();
    std::string outsideSnapshot = Page("/diagnostics/surveysnapshot.xml?language=en", outsideLink);
    EXPECT_EQ(Status(outsideSnapshot), "403") << outsideSnapshot;
    std::string snapshot = Page("/diagnostics/surveysnapshot.xml?language=en");
    EXPECT_EQ(Status(snapshot), "200") << snapshot;
    EXPECT_NE(snapshot.find("percentComplete='100'"), std::string::npos) << snapshot;

    std::string outsideCheck = Page("/diagnostics/slotverify.htm?cards=5", outsideLink);
    EXPECT_EQ(outsideCheck.find("FAILED<br>ID Mismatch"), std::string::npos) << outsideCheck;
    EXPECT_NE(outsideCheck.find("slotVerifyForm"), std::string::npos) << outsideCheck;
    std::string check = Page("/diagnostics/slotverify.htm?cards=5");
    EXPECT_NE(check.find("FAILED<br>ID Mismatch"), std::string::npos) << check;

    std::string outsideRediscovery = Page("/diagnostics/survey.htm?rediscover=1", outsideLink);
    EXPECT_EQ(outsideRediscovery.find("idStatus"), std::string::npos) << outsideRediscovery;
    // The identification starts again: the page is the Loading page.
    std::string rediscovery = Page("/diagnostics/survey.htm?rediscover=1");
    EXPECT_NE(rediscovery.find("idStatus"), std::string::npos) << rediscovery;
}

// Exactly what a browser without Fetch Metadata (Firefox 89, Safari 16.3)
// sends for another site's page: its script, image or style sheet names
// that page only in its Referer and gets a short refusal, no entry of the
// event log and no page; its link (a document asked) gets a plain view,
// where the acting addresses, in any letter case, act for nothing. The
// daemon still runs and no test was started; the same addresses from the
// browser's own pages are served.
TEST_F(DaemonRequestSource, ABrowserWithoutFetchMetadataGivesAnotherSiteNothing) {
    RUN_INSIDE_NAMESPACES();
    StartDaemon();
    pid_t daemon = Daemon();
    const std::string referer = "Referer: https://evil.example/page";
    const std::vector<std::string> script = {"-H", firefox89,       "-H", "Accept: */*",
                                             "-H", firefoxLanguage, "-H", referer};
    const std::vector<std::string> image = {"-H", "Accept: image/webp,*/*", "-H", referer};
    const std::vector<std::string> style = {"-H", "Accept: text/css,*/*;q=0.1", "-H", referer};
    const std::vector<std::string> link = {"-H", firefox89,
                                           "-H", firefoxDocument,
                                           "-H", firefoxLanguage,
                                           "-H", referer,
                                           "-H", "Upgrade-Insecure-Requests: 1"};
    const std::string entries = EventLog();
    ASSERT_NE(entries.find("WriteEventLog("), std::string::npos) << entries;
    const char* const data[] = {"/diagnostics/eventlog.js",          "/diagnostics/EventLog.JS",
                                "/diagnostics/status.htm",           "/diagnostics/survey.htm",
                                "/diagnostics/surveysnapshot.xml",   "/diagnostics/diagnostics.gif",
                                "/diagnostics/stylesheets/main.css", "/tzkopts.htm"};
    for (const auto& part : {script, image, style})
        for (const char* path : data) {
            std::string reply = Page(path, part);
            SCOPED_TRACE(std::string(path) + " " + part[1] + "\n" + reply);
            EXPECT_EQ(Status(reply), "403");
            EXPECT_EQ(reply.find("WriteEventLog("), std::string::npos);
            EXPECT_EQ(HeaderOf(reply, "Set-Cookie"), "");
            EXPECT_LT(reply.size() - reply.find("\r\n\r\n"), 100u);
        }
    // Its links: the pages as plain views without a cookie; the acting
    // addresses, in any letter case, refused.
    EXPECT_EQ(Status(Page("/diagnostics/status.htm", link)), "200");
    for (const char* acting :
         {"/diagnostics/autoquicktest.xml", "/diagnostics/AutoQuickTest.XML", "/diagnostics/AUTOCOMPLETETEST.xml",
          "/diagnostics/SurveySnapshot.Xml?language=en", "/diagnostics/exit.htm?killDiags=1",
          "/diagnostics/Exit.HTM?KillDiags=1", "/diagnostics/./EXIT.frm?killdiags=1"}) {
        std::string reply = Page(acting, link);
        SCOPED_TRACE(std::string(acting) + "\n" + reply);
        EXPECT_EQ(Status(reply), "403");
        EXPECT_EQ(HeaderOf(reply, "Set-Cookie"), "");
        EXPECT_EQ(kill(daemon, 0), 0);
    }
    EXPECT_EQ(Read(program + "/scriptedengine.log").find("diagRun"), std::string::npos)
        << Read(program + "/scriptedengine.log");
    std::string own = Page("/diagnostics/eventlog.js",
                           {"-H", "Accept: */*", "-H", "Referer: " + serverUrl + "/diagnostics/eventlog.html"});
    EXPECT_EQ(Status(own), "200") << own;
    EXPECT_NE(own.find("WriteEventLog("), std::string::npos) << own;
    EXPECT_EQ(kill(daemon, 0), 0);
}

// Exactly what Firefox 89 sends when another site's page holds its Referer
// back (referrerpolicy="no-referrer"), as for a typed address: neither
// Origin nor Referer, no Fetch Metadata. Its link and its image of the
// options, login and device pages change no setting, the login
// requirement among them; its script gets no entry of the event log; the
// acting addresses answer 403 and none of its replies sets a cookie. curl
// still switches the login requirement and gets the event log.
TEST_F(DaemonRequestSource, ABrowserWithoutAnyMarkActsNowhereAndGetsNoEventLog) {
    RUN_INSIDE_NAMESPACES();
    StartDaemon();
    pid_t daemon = Daemon();
    const std::vector<std::string> link = {"-H", firefox89,       "-H", firefoxDocument,
                                           "-H", firefoxLanguage, "-H", "Upgrade-Insecure-Requests: 1"};
    const std::vector<std::string> image = {"-H", firefox89, "-H", "Accept: image/webp,*/*", "-H", firefoxLanguage};
    const std::vector<std::string> script = {"-H", firefox89, "-H", "Accept: */*", "-H", firefoxLanguage};
    const std::map<std::string, std::string> before = IniFiles();
    ASSERT_FALSE(before.empty());
    ASSERT_NE(EventLog().find("WriteEventLog("), std::string::npos) << EventLog();

    for (const char* address :
         {"/tzkopts.htm?LoginRequired=no", "/tzkopts.htm?LoginRequired=yes", "/TZKOPTS.HTM?LoginRequired=no",
          "/tzklogin.htm?LocalAccessEnabled=false", "/tzkdev.htm?LoginRequired=no",
          "/tzkopts.htm?KeyExpirationMins=7&LocalAccessEnabled=false"})
        for (const auto& marks : {link, image}) {
            std::string reply = Page(address, marks);
            SCOPED_TRACE(std::string(address) + " " + marks[3] + "\n" + reply);
            EXPECT_NE(Status(reply), "");
            EXPECT_EQ(HeaderOf(reply, "Set-Cookie"), "");
            EXPECT_EQ(IniFiles(), before);
        }
    for (const char* data : {"/diagnostics/eventlog.js", "/diagnostics/EventLog.JS"}) {
        std::string reply = Page(data, script);
        SCOPED_TRACE(std::string(data) + "\n" + reply);
        EXPECT_EQ(Status(reply), "403");
        EXPECT_EQ(reply.find("WriteEventLog("), std::string::npos);
        EXPECT_EQ(HeaderOf(reply, "Set-Cookie"), "");
    }
    for (const char* acting : {"/diagnostics/surveysnapshot.xml?language=en", "/diagnostics/autoquicktest.xml",
                               "/diagnostics/exit.htm?killDiags=1"})
        for (const auto& marks : {link, script}) {
            std::string reply = Page(acting, marks);
            SCOPED_TRACE(std::string(acting) + " " + marks[3] + "\n" + reply);
            EXPECT_EQ(Status(reply), "403");
            EXPECT_EQ(kill(daemon, 0), 0);
        }
    EXPECT_EQ(Read(program + "/scriptedengine.log").find("diagRun"), std::string::npos)
        << Read(program + "/scriptedengine.log");
    // The survey page is served to its link as a plain view.
    std::string survey = Page("/diagnostics/survey.htm?rediscover=1", link);
    EXPECT_EQ(Status(survey), "200") << survey;
    EXPECT_EQ(survey.find("idStatus"), std::string::npos) << survey;

    // curl, which names itself, does both.
    std::string log = Page("/diagnostics/eventlog.js");
    EXPECT_EQ(Status(log), "200") << log;
    EXPECT_NE(log.find("WriteEventLog("), std::string::npos) << log;
    std::string switched = Page("/tzkopts.htm?LoginRequired=no");
    EXPECT_EQ(Status(switched), "200") << switched;
    EXPECT_NE(IniFiles(), before) << switched;
}

}  // namespace
