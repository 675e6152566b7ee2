// Which requests act, asked of the web daemon as a user runs it ("sentrid
// -w" in the private namespaces of DaemonProgramFixture.h), with curl from
// 127.0.0.1, the local administrator (as ./run.sh sets it up):
// a link opened from outside the browser changes no setting of the login,
// options and device pages, the login page hands no query on through the
// login, a program with an Origin of this server gets the survey snapshot,
// the rediscovery and the slot check acting, a browser without Fetch
// Metadata gives another site's page none of the data nor an act, not even
// when that page holds its Referer back or names our own origin in it, and
// our own pages' forms act in every browser by the page token they carry.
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
    // The page token of the local client, from the hidden field of the
    // options page's form.
    static std::string PageToken() {
        std::string page = Page("/tzkopts.htm");
        std::smatch match;
        return std::regex_search(page, match, std::regex("name=\"pageToken\" value=\"([0-9A-F]{32})\""))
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

// A program that sends an Origin of this server gets the survey snapshot,
// the rediscovery and the slot check acting, as the diagnostics' own pages
// do; the same addresses opened from outside the browser, or by a program
// without that proof, do not act, and the refusal says what was missing.
TEST_F(DaemonRequestSource, AProgramGetsTheSnapshotTheRediscoveryAndTheSlotCheck) {
    RUN_INSIDE_NAMESPACES();
    StartDaemon();
    std::string outsideSnapshot = Page("/diagnostics/surveysnapshot.xml?language=en", outsideLink);
    EXPECT_EQ(Status(outsideSnapshot), "403") << outsideSnapshot;
    EXPECT_NE(outsideSnapshot.find("Sec-Fetch-Site header names another site"), std::string::npos)
        << outsideSnapshot;
    std::string unproven = Page("/diagnostics/surveysnapshot.xml?language=en");
    EXPECT_EQ(Status(unproven), "403") << unproven;
    EXPECT_NE(unproven.find("carries no proof"), std::string::npos) << unproven;
    std::string snapshot = Page("/diagnostics/surveysnapshot.xml?language=en", ownPage);
    EXPECT_EQ(Status(snapshot), "200") << snapshot;
    EXPECT_NE(snapshot.find("percentComplete='100'"), std::string::npos) << snapshot;

    std::string outsideCheck = Page("/diagnostics/slotverify.htm?cards=5", outsideLink);
    EXPECT_EQ(outsideCheck.find("FAILED<br>ID Mismatch"), std::string::npos) << outsideCheck;
    EXPECT_NE(outsideCheck.find("slotVerifyForm"), std::string::npos) << outsideCheck;
    std::string check = Page("/diagnostics/slotverify.htm?cards=5", ownPage);
    EXPECT_NE(check.find("FAILED<br>ID Mismatch"), std::string::npos) << check;

    std::string outsideRediscovery = Page("/diagnostics/survey.htm?rediscover=1", outsideLink);
    EXPECT_EQ(outsideRediscovery.find("idStatus"), std::string::npos) << outsideRediscovery;
    // The identification starts again: the page is the Loading page.
    std::string rediscovery = Page("/diagnostics/survey.htm?rediscover=1", ownPage);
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
    // A Referer of this server proves nothing; the page's token does,
    // which the event log's page reads from the token page.
    std::string page = Page("/diagnostics/pagetoken.htm", {"-H", "Referer: " + serverUrl + "/diagnostics/eventlog.html"});
    EXPECT_NE(page.find("<form id='pageToken'><input type=\"hidden\" name=\"pageToken\" value=\"" + PageToken() +
                        "\"></form>"),
              std::string::npos)
        << page;
    std::string asked = Page("/diagnostics/eventlog.js?pageToken=" + PageToken(),
                             {"-H", "Accept: */*", "-H", "Referer: " + serverUrl + "/diagnostics/eventlog.html"});
    EXPECT_EQ(Status(asked), "200") << asked;
    std::string referred = Page("/diagnostics/eventlog.js",
                                {"-H", "Accept: */*", "-H", "Referer: " + serverUrl + "/diagnostics/eventlog.html"});
    EXPECT_EQ(Status(referred), "403") << referred;
    std::string own = Page("/diagnostics/eventlog.js", {"-H", "Accept: */*", "-H",
                                                        "Referer: " + serverUrl + "/diagnostics/eventlog.html", "-H",
                                                        "X-Page-Token: " + PageToken()});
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
            EXPECT_EQ(IniFiles(), before);
        }
    for (const char* data : {"/diagnostics/eventlog.js", "/diagnostics/EventLog.JS"}) {
        std::string reply = Page(data, script);
        SCOPED_TRACE(std::string(data) + "\n" + reply);
        EXPECT_EQ(Status(reply), "403");
        EXPECT_EQ(reply.find("WriteEventLog("), std::string::npos);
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

    // curl with an Origin of this server does both.
    std::string log = Page("/diagnostics/eventlog.js", ownPage);
    EXPECT_EQ(Status(log), "200") << log;
    EXPECT_NE(log.find("WriteEventLog("), std::string::npos) << log;
    std::string switched = Page("/tzkopts.htm?LoginRequired=no", ownPage);
    EXPECT_EQ(Status(switched), "200") << switched;
    EXPECT_NE(IniFiles(), before) << switched;
}

}  // namespace

namespace {

// Exactly what the browsers that send no Fetch Metadata send: Dillo names
// the target's own origin as Referer on every request, another site's
// too; NetSurf sends no mark from a data: frame, Links none on a click from
// another site's page, and each names itself without "Mozilla/".
const std::string dillo = "User-Agent: Dillo/3.0.5";
const std::string netsurf = "User-Agent: NetSurf/3.10 (Linux; x86_64)";
const std::string links = "User-Agent: Links (2.28; Linux 6.1.0-13-amd64 x86_64; GNU C 12.2; text)";
const std::string powershell =
    "User-Agent: Mozilla/5.0 (Windows NT; Windows NT 10.0; en-US) WindowsPowerShell/5.1.19041.1";

// Another site's page in each of these browsers acts nowhere: its image
// of the options page leaves the login requirement as it is, its form post
// sets no password, and its script gets no event data; each refusal says
// what the request lacked.
TEST_F(DaemonRequestSource, BrowsersWithoutFetchMetadataActNowhereForAnotherSite) {
    RUN_INSIDE_NAMESPACES();
    StartDaemon();
    const std::map<std::string, std::string> before = IniFiles();
    ASSERT_FALSE(before.empty());
    ASSERT_NE(EventLog().find("WriteEventLog("), std::string::npos) << EventLog();
    struct Case {
        const char* name;
        std::vector<std::string> marks;
    } cases[] = {
        {"Dillo with our own origin as Referer", {"-H", dillo, "-H", "Accept: */*", "-H", "Referer: " + serverUrl + "/"}},
        {"NetSurf from a data: frame", {"-H", netsurf, "-H", "Accept: */*"}},
        {"Links on a click from another site", {"-H", links, "-H", "Accept: */*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* address : {"/tzkopts.htm?LoginRequired=no", "/TZKOPTS.HTM?LoginRequired=no",
                                    "/tzkdev.htm?LoginRequired=no", "/tzklogin.htm?LocalAccessEnabled=false"}) {
            std::string reply = Page(address, c.marks);
            EXPECT_NE(Status(reply), "") << address;
            EXPECT_EQ(IniFiles(), before) << address << "\n" << reply;
        }
        std::vector<std::string> post = c.marks;
        post.insert(post.end(), {"--data-raw", "user=administrator&password=evil&confpassword=evil"});
        std::string password = Page("/Proxy/SSLPwdChange", post);
        EXPECT_EQ(Status(password), "403") << password;
        EXPECT_NE(password.find("carries no proof"), std::string::npos) << password;
        EXPECT_EQ(password.find("Password successfully changed."), std::string::npos) << password;
        std::string events = Page("/diagnostics/eventlog.js", c.marks);
        EXPECT_EQ(Status(events), "403") << events;
        EXPECT_EQ(events.find("WriteEventLog("), std::string::npos) << events;
        EXPECT_NE(events.find("carries no proof"), std::string::npos) << events;
        std::string snapshot = Page("/diagnostics/surveysnapshot.xml?language=en", c.marks);
        EXPECT_EQ(Status(snapshot), "403") << snapshot;
    }
}

// The options page as each browser fetches it and posts its form, with
// every field the form holds and the browser's own Referer and Origin
// behaviour: Firefox 89 sends its Origin with the post, Dillo only our own
// origin as Referer; both change the option, by the token of the page.
TEST_F(DaemonRequestSource, OurOptionsFormChangesTheOptionInEveryBrowser) {
    RUN_INSIDE_NAMESPACES();
    StartDaemon();
    struct Case {
        const char* name;
        std::vector<std::string> fetch;
        std::vector<std::string> post;
        const char* value;
    } cases[] = {
        {"Firefox 89",
         {"-H", firefox89, "-H", firefoxDocument, "-H", firefoxLanguage},
         {"-H", firefox89, "-H", firefoxDocument, "-H", firefoxLanguage, "-H", "Origin: " + serverUrl, "-H",
          "Referer: " + serverUrl + "/tzkopts.htm"},
         "no"},
        {"Dillo",
         {"-H", dillo, "-H", "Accept: */*", "-H", "Referer: " + serverUrl + "/"},
         {"-H", dillo, "-H", "Accept: */*", "-H", "Referer: " + serverUrl + "/"},
         "yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string page = Page("/tzkopts.htm", c.fetch);
        ASSERT_EQ(Status(page), "200") << page;
        size_t start = page.find("<form method='post' action='/tzkopts.htm'");
        size_t end = page.find("</form>", start);
        ASSERT_NE(start, std::string::npos) << page;
        ASSERT_NE(end, std::string::npos) << page;
        std::string form = page.substr(start, end - start);
        // Every named field of the form: its hidden ones as they are, the
        // radio button of the login requirement as chosen.
        std::string body = std::string("LoginRequired=") + c.value;
        static const std::regex hidden("<input type=\"hidden\" name=\"([^\"]+)\" value=\"([^\"]*)\">");
        bool token = false;
        for (std::sregex_iterator at(form.begin(), form.end(), hidden), none; at != none; ++at) {
            body += "&" + std::string((*at)[1]) + "=" + std::string((*at)[2]);
            token = token || (*at)[1] == "pageToken";
        }
        EXPECT_TRUE(token) << form;
        const std::map<std::string, std::string> before = IniFiles();
        std::vector<std::string> post = c.post;
        post.insert(post.end(), {"--data-raw", body});
        std::string reply = Page("/tzkopts.htm", post);
        EXPECT_EQ(Status(reply), "200") << reply;
        EXPECT_NE(IniFiles(), before) << body << "\n" << reply;
    }
}

// Windows PowerShell 5.1 presents itself with "Mozilla/": its agent decides
// nothing. It reads the survey snapshot with an Origin of this server or
// the token read from our page, and without either is told what it lacked.
TEST_F(DaemonRequestSource, APowerShellAgentWorksByWhatItProves) {
    RUN_INSIDE_NAMESPACES();
    StartDaemon();
    std::string refused = Page("/diagnostics/surveysnapshot.xml?language=en", {"-H", powershell});
    EXPECT_EQ(Status(refused), "403") << refused;
    EXPECT_NE(refused.find("carries no proof"), std::string::npos) << refused;
    for (const std::vector<std::string>& proof :
         {std::vector<std::string>{"-H", powershell, "-H", "Origin: " + serverUrl},
          std::vector<std::string>{"-H", powershell, "-H", "X-Page-Token: " + PageToken()}}) {
        std::string snapshot = Page("/diagnostics/surveysnapshot.xml?language=en", proof);
        EXPECT_EQ(Status(snapshot), "200") << proof[3] << "\n" << snapshot;
        EXPECT_NE(snapshot.find("percentComplete='100'"), std::string::npos) << snapshot;
    }
    std::string queried = Page("/diagnostics/surveysnapshot.xml?language=en&pageToken=" + PageToken(),
                               {"-H", powershell});
    EXPECT_EQ(Status(queried), "200") << queried;
}

}  // namespace
