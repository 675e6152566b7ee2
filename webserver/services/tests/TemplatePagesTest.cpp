// Pages of an in-process server over HTTPS with the test extension at
// "/test": which file answers a page (raw page or template, language
// directories, the home-page tree, a stored archive), translations, the
// server's status page, tags of an extension that another server process
// serves, and the user cache emptied after every request.
#include "webserver/http/HomePageFiles.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSAbsentDirectories.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/PoolText.h"
#include "testsupport/PrivateNamespaces.h"
#include "testsupport/webserver/ScriptedPeer.h"
#include "testsupport/webserver/TestExtensionServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

namespace {

class TemplatePages : public TestExtensionServerTest {
protected:
    void Write(const std::string& name, const std::string& text) {
        std::string path = files + "/" + name;
        RunCommand("mkdir -p \"$(dirname '" + path + "')\"");
        std::ofstream(path, std::ios::binary) << text;
    }
    // The body of a GET over HTTPS; "|" and the status code follow it.
    std::string Get(const std::string& path, const std::string& options = "") {
        CommandResult result = RunCommand("curl -s -k --max-time 20 -w '|%{http_code}' " + options +
                                          " 'https://127.0.0.1:2381" + path + "'");
        EXPECT_TRUE(Eventually([this] { return CacheFiles().empty(); })) << path << ": " << CacheFiles();
        return result.output;
    }
    static std::string Status(const std::string& output) { return output.substr(output.rfind('|') + 1); }
    std::string CacheFiles() { return RunCommand("find " + scratch.File("cache") + " -type f").output; }
    // Marks the home-page copy as installed and unchanged since.
    void RecordInstalledCopy(const std::string& path) {
        struct stat information;
        ASSERT_EQ(stat(path.c_str(), &information), 0);
        SupersededFile* node = static_cast<SupersededFile*>(
            TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(SupersededFile), "test", __LINE__));
        node->Path = TzkWexoDuplicateString(path.c_str(), &ws->MemoryRoot, &ws->MemoryGroup, "test", __LINE__);
        node->Length = static_cast<uint32_t>(path.size());
        node->ModificationTime = information.st_mtime;
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        node->Next = ws->SupersededFiles;
        ws->SupersededFiles = node;
        OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
    }
    // Registers "/ext" as served by another server process at the port.
    void RegisterForeignExtension(unsigned port) {
        WEXOIsapiExtension image = {};
        image.Size = sizeof image;
        std::snprintf(image.Name, sizeof image.Name, "%s", "/ext");
        std::snprintf(image.UrlBase, sizeof image.UrlBase, "%s", files.c_str());
        image.HttpExtensionProc = test_extension::Proc;
        ASSERT_EQ(WEXORegisterIsapiExtension(ws, &image), 0);
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        for (WEXOIsapiReference* r = ws->Extensions; r; r = r->Next)
            if (std::strcmp(r->Name, "/ext") == 0)
                std::snprintf(r->HostInetPort, sizeof r->HostInetPort, "%u", port);
        OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
        AllowAnonymousUsers();
    }
};

TEST_F(TemplatePages, RawPagesGoOutAsTheyAreAndTemplatesExpanded) {
    Write("raw.htm", "raw <!.Tag>");
    Write("tpl.frm", "tpl <!.Tag> <!^x=none> <!./test/Tag> <!.Row=3>");
    EXPECT_EQ(Get("/test/raw.htm"), "raw <!.Tag>|200");
    EXPECT_EQ(Get("/test/tpl.htm?x=1"), "tpl local tag 1 local tag " + test_extension::RowText("3") + "|200");
    // A raw page beats its template in the same directory.
    Write("tpl.htm", "page");
    EXPECT_EQ(Get("/test/tpl.htm"), "page|200");
    EXPECT_EQ(Status(Get("/test/none.htm")), "404");
}

// Every form of an expanded page carries the page token as a hidden field
// before its end tag, in any letter case, where its end tag falls on a
// boundary of the engine's pieces of text, in a tag's output and in a
// script's text; a form whose address names another server carries none,
// and a raw page is sent as it is.
TEST_F(TemplatePages, EveryFormOfOursCarriesThePageTokenAndNoOtherDoes) {
    const std::string padding(8192 - 3, 'x');
    Write("forms.frm", "<form action='a.htm'><input name=a></form>\n"
                       "<FORM method=post action=\"https://other.example/x\"><input name=b></FORM>\n"
                       "<script>document.write('<form id=w></form>');</script>\n"
                       "<form action=//other.example/y></form>\n" +
                           padding + "<form></form>\n<form><!.Tag></Form >");
    Write("raw.htm", "<form></form>");
    std::string page = Get("/test/forms.htm");
    ASSERT_EQ(Status(page), "200") << page;
    std::smatch token;
    ASSERT_TRUE(std::regex_search(page, token, std::regex("<input type=\"hidden\" name=\"pageToken\" value=\"([0-9A-F]{32})\">")))
        << page;
    const std::string field = token[0];
    EXPECT_NE(page.find("<input name=a>" + field + "</form>"), std::string::npos) << page;
    EXPECT_NE(page.find("<input name=b></FORM>"), std::string::npos) << page;
    EXPECT_NE(page.find("document.write('<form id=w>" + field + "</form>');"), std::string::npos) << page;
    EXPECT_NE(page.find("<form action=//other.example/y></form>"), std::string::npos) << page;
    EXPECT_NE(page.find(padding + "<form>" + field + "</form>"), std::string::npos) << page.substr(0, 200);
    EXPECT_NE(page.find("<form>local tag" + field + "</Form >"), std::string::npos) << page.substr(8000);
    EXPECT_EQ(Get("/test/raw.htm"), "<form></form>|200");
}

// Every address of this server with a query that an expanded page holds (a
// link's, a script's, a query a script adds to a page name it holds) gets
// the page token as its first field; an address of another server or of
// a scheme, a query without a field, one that carries the token already
// and a "?" in prose are left as they are; so is an address that falls on
// a boundary of the engine's pieces of text.
TEST_F(TemplatePages, EveryAddressOfOursWithAQueryCarriesThePageTokenAndNoOtherDoes) {
    // One session, one token: the requests keep the session's cookie.
    const std::string session = "-b '" + scratch.File("cookies") + "' -c '" + scratch.File("cookies") + "'";
    Write("token.frm", "<form></form>");
    std::smatch found;
    std::string tokenPage = Get("/test/token.htm", session);
    ASSERT_TRUE(std::regex_search(tokenPage, found, std::regex("value=\"([0-9A-F]{32})\"")));
    const std::string carried = "?pageToken=" + found[1].str() + "&";
    struct Case {
        const char* text;
        const char* expected;  // "?" + T + "&" stands for the token's field
    } cases[] = {
        {"location='status.htm?saveConfig=2';", "location='status.htm?T&saveConfig=2';"},
        {"<a href=exit.htm?killDiags=1>x</a>", "<a href=exit.htm?T&killDiags=1>x</a>"},
        {"<img src=\"/diagnostics/a.xml?x=1\">", "<img src=\"/diagnostics/a.xml?T&x=1\">"},
        {"location = page+'?saveAs=x';", "location = page+'?T&saveAs=x';"},
        {"frame.location = 'p.htm?device=' + d + '&test=' + t;", "frame.location = 'p.htm?T&device=' + d + '&test=' + t;"},
        {"open('https://other.example/a.htm?x=1')", "open('https://other.example/a.htm?x=1')"},
        {"<a href=//other.example/a.htm?x=1>", "<a href=//other.example/a.htm?x=1>"},
        {"location = 'http://' + host + ':2301/?x=1';", "location = 'http://' + host + ':2301/?x=1';"},
        {"<a href='javascript:go(\"a.htm?x=1\")'>", "<a href='javascript:go(\"a.htm?T&x=1\")'>"},
        {"if (location.search == '?queryLeftOut')", "if (location.search == '?queryLeftOut')"},
        {"Why? x=1 a?1=2", "Why? x=1 a?1=2"},
    };
    // Each text in a page of its own name, so that no page is taken for another.
    int page = 0;
    for (const Case& c : cases) {
        std::string expected = c.expected;
        size_t at = expected.find("?T&");
        if (at != std::string::npos)
            expected.replace(at, 3, carried);
        std::string name = "address" + std::to_string(++page);
        Write(name + ".frm", c.text);
        EXPECT_EQ(Get("/test/" + name + ".htm", session), expected + "|200") << c.text;
        // Expanded twice (a tag's text is expanded again), it carries one.
        Write(name + "again.frm", expected);
        EXPECT_EQ(Get("/test/" + name + "again.htm", session), expected + "|200") << c.text;
    }
    // The address at every place around the end of the engine's first piece:
    // a tag longer than the engine's token size goes in parts, and the first
    // piece ends after its first part.
    const std::string text(8192, 'x');
    for (size_t before = 2047 - 9 - 20; before < 2047 - 9 + 4; ++before) {
        std::string name = "split" + std::to_string(before);
        std::string path(before, 'y');
        Write(name + ".frm", text + "<a href='" + path + "/slot.htm?cards=5'>");
        EXPECT_EQ(Get("/test/" + name + ".htm", session),
                  text + "<a href='" + path + "/slot.htm" + carried + "cards=5'>|200")
            << before;
    }
    Write("raw.htm", "<a href=exit.htm?killDiags=1>");
    EXPECT_EQ(Get("/test/raw.htm"), "<a href=exit.htm?killDiags=1>|200");
}

TEST_F(TemplatePages, LanguageDirectoriesTheHomePageTreeAndTranslations) {
    const std::string french = "-H 'Accept-Language: fr'";
    Write("FRE/lang.frm", "fre");
    Write("ENG/lang.frm", "eng");
    Write("lang.frm", "plain");
    EXPECT_EQ(Get("/test/lang.htm", french), "fre|200");
    EXPECT_EQ(Get("/test/lang.htm"), "eng|200");
    Write("FRE/lang.htm", "fre page");
    EXPECT_EQ(Get("/test/lang.htm", french), "fre page|200");
    unlink((files + "/FRE/lang.htm").c_str());
    unlink((files + "/FRE/lang.frm").c_str());
    EXPECT_EQ(Get("/test/lang.htm", french), "eng|200");
    unlink((files + "/ENG/lang.frm").c_str());
    EXPECT_EQ(Get("/test/lang.htm", french), "plain|200");

    // The home-page tree's copy wins, unless the installer recorded it and
    // nobody changed it since.
    std::string copy = scratch.File("homepage/test/lang.frm");
    RunCommand("mkdir -p " + scratch.File("homepage/test"));
    std::ofstream(copy) << "home copy";
    EXPECT_EQ(Get("/test/lang.htm"), "home copy|200");
    RecordInstalledCopy(copy);
    EXPECT_EQ(Get("/test/lang.htm"), "plain|200");
    struct utimbuf later = {time(nullptr) + 100, time(nullptr) + 100};
    utime(copy.c_str(), &later);
    EXPECT_EQ(Get("/test/lang.htm"), "home copy|200");

    Write("title.frm", "<title><!=Title>Default<!/Title></title>");
    Write("FRE/title.fmg", "<!=Title>Titre <!.Tag><!/Title>");
    EXPECT_EQ(Get("/test/title.htm", french), "<title>Titre local tag</title>|200");
    EXPECT_EQ(Get("/test/title.htm"), "<title>Default</title>|200");
}

// The search remembers the language and home-page directories that are
// missing, so that a page asked again costs no look at them; one made while
// the server runs answers the very next request, and one removed is no
// longer asked.
TEST_F(TemplatePages, DirectoriesMadeOrRemovedWhileTheServerRunsAnswerTheNextRequest) {
    const std::string french = "-H 'Accept-Language: fr'";
    Write("late.htm", "plain");
    EXPECT_EQ(Get("/test/late.htm", french), "plain|200");
    unsigned long looks = OSDirectoryLooks();
    EXPECT_EQ(Get("/test/late.htm", french), "plain|200");
    EXPECT_EQ(OSDirectoryLooks(), looks) << "the missing directories are remembered";

    Write("ENG/late.htm", "eng");
    EXPECT_EQ(Get("/test/late.htm", french), "eng|200");
    // Made elsewhere and renamed into place, as an installer does.
    RunCommand("mkdir -p " + scratch.File("staging") + " && echo -n fre > " + scratch.File("staging/late.htm") +
               " && mv " + scratch.File("staging") + " " + files + "/FRE");
    EXPECT_EQ(Get("/test/late.htm", french), "fre|200");
    RunCommand("mkdir -p " + scratch.File("homepage/FRE/test") + " && echo -n home > " +
               scratch.File("homepage/FRE/test/late.htm"));
    EXPECT_EQ(Get("/test/late.htm", french), "home|200");

    RunCommand("rm -r " + scratch.File("homepage/FRE") + " " + files + "/FRE");
    EXPECT_EQ(Get("/test/late.htm", french), "eng|200");
    RunCommand("rm -r " + files + "/ENG");
    EXPECT_EQ(Get("/test/late.htm", french), "plain|200");
}

// The pages' server started only in the run inside private namespaces
// (PrivateNamespaces.h), once loopback is up there; the run outside starts
// that run and nothing else.
class TemplatePagesInNamespaces : public TemplatePages {
protected:
    void SetUp() override {
        if (!PrivateNamespaces::InsideNow()) {
            ServerTest::SetUp();
            return;
        }
        PrivateNamespaces::Outcome(scratch);
        TemplatePages::SetUp();
    }
};

// What the kernel's change reports of the watched directories never show
// answers the next request too: a file system mounted over the extension's
// directory or the home-page tree, the home-page link retargeted as a
// deployment is switched ("ln -sfn"), and the whole web base swapped for a
// mount. In the test's own mount namespace; every mount is undone before
// the scratch directory goes.
TEST_F(TemplatePagesInNamespaces, APageBroughtByAMountOrARetargetedLinkAnswersTheNextRequest) {
    switch (PrivateNamespaces::Outcome(scratch)) {
    case PrivateNamespaces::Inside: break;
    case PrivateNamespaces::Unavailable: SKIP_FOR_WANT_OF("namespaces", "no private mount namespace here");
    case PrivateNamespaces::Done: return;
    }
    struct Mounts {
        std::vector<std::string> at;
        ~Mounts() {
            for (auto point = at.rbegin(); point != at.rend(); ++point)
                umount2(point->c_str(), MNT_DETACH);
        }
        void Bind(const std::string& from, const std::string& to) {
            ASSERT_EQ(mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr), 0) << to;
            at.push_back(to);
        }
        void Undo() {
            ASSERT_EQ(umount2(at.back().c_str(), MNT_DETACH), 0) << at.back();
            at.pop_back();
        }
    } mounts;
    const std::string homePage = scratch.File("homepage");
    RunCommand("rm -rf '" + homePage + "' && mkdir -p " + scratch.File("deployA") + " && ln -s " +
               scratch.File("deployA") + " '" + homePage + "'");
    Write("late.htm", "plain");
    EXPECT_EQ(Get("/test/late.htm"), "plain|200");
    unsigned long looks = OSDirectoryLooks();
    EXPECT_EQ(Get("/test/late.htm"), "plain|200");
    EXPECT_EQ(OSDirectoryLooks(), looks) << "the missing directories are remembered";

    // A mount over the extension's directory, then over the home-page tree.
    scratch.Write("own/ENG/late.htm", "own mounted");
    mounts.Bind(scratch.File("own"), files);
    EXPECT_EQ(Get("/test/late.htm"), "own mounted|200");
    mounts.Undo();
    EXPECT_EQ(Get("/test/late.htm"), "plain|200");
    scratch.Write("home/ENG/test/late.htm", "home mounted");
    mounts.Bind(scratch.File("home"), homePage);
    EXPECT_EQ(Get("/test/late.htm"), "home mounted|200");
    mounts.Undo();
    EXPECT_EQ(Get("/test/late.htm"), "plain|200");

    // The home-page link retargeted, and back.
    scratch.Write("deployB/ENG/test/late.htm", "deployment B");
    RunCommand("ln -sfn " + scratch.File("deployB") + " '" + homePage + "'");
    EXPECT_EQ(Get("/test/late.htm"), "deployment B|200");
    RunCommand("ln -sfn " + scratch.File("deployA") + " '" + homePage + "'");
    EXPECT_EQ(Get("/test/late.htm"), "plain|200");

    // The web base swapped for a copy mounted over it, whose home-page tree
    // holds the page.
    const std::string next = scratch.File("next");
    RunCommand("mkdir " + next + " && cd " + scratch.path +
               " && find . -mindepth 1 -maxdepth 1 ! -name next "
               "-exec cp -a {} " +
               next + "/ ';'");
    scratch.Write("next/deployA/ENG/test/late.htm", "new base");
    mounts.Bind(next, scratch.path);
    EXPECT_EQ(Get("/test/late.htm"), "new base|200");
}

TEST_F(TemplatePages, APageInsideAStoredHomePageArchive) {
    std::string staging = scratch.File("staging");
    mkdir(staging.c_str(), 0755);
    std::ofstream(staging + "/zipped.frm") << "zipped <!.Tag>";
    std::ofstream(staging + "/other.frm") << "other";
    ASSERT_EQ(RunCommand("cd " + staging + " && zip -0 -q " + files + "/homepage.zip other.frm zipped.frm").status, 0);
    ASSERT_EQ(AddHomePageFile(ws, "/test", "homepage.zip"), 0);
    EXPECT_EQ(Get("/test/zipped.htm"), "zipped local tag|200");
    EXPECT_EQ(Get("/test/other.htm"), "other|200");
    EXPECT_EQ(Status(Get("/test/absent.htm")), "404");
}

// Requests of one session for the same archived page at once: each gets
// the whole page, though their copies share one name in the user's cache.
class UnserialisedTemplatePages : public TemplatePages {
protected:
    UnserialisedTemplatePages() { extensionFlags = 0; }
};

TEST_F(UnserialisedTemplatePages, RequestsAtOnceForAnArchivedPageEachGetItWhole) {
    std::string staging = scratch.File("staging");
    mkdir(staging.c_str(), 0755);
    std::string page;
    for (int line = 0; page.size() < 2000000; ++line)
        page += "line " + std::to_string(line) + "\n";
    std::ofstream(staging + "/big.htm", std::ios::binary) << page;
    ASSERT_EQ(RunCommand("cd " + staging + " && zip -0 -q " + files + "/homepage.zip big.htm").status, 0);
    ASSERT_EQ(AddHomePageFile(ws, "/test", "homepage.zip"), 0);
    std::ofstream(staging + "/expected", std::ios::binary) << page;
    // One browser session: a first request takes its cookie, then 24
    // requests with it at once, each comparing its body with the page.
    std::string jar = staging + "/jar";
    ASSERT_EQ(
        RunCommand("curl -s -k --max-time 60 -c " + jar + " https://127.0.0.1:2381/test/big.htm -o /dev/null").status,
        0);
    // A broken copy is told by its size and its reply's status line.
    const std::string got = staging + "/got$n", head = staging + "/head$n";
    CommandResult result = RunCommand("for n in $(seq 24); do (curl -s -k --max-time 60 -b " + jar + " -D " + head +
                                      " https://127.0.0.1:2381/test/big.htm -o " + got + " && cmp -s " + got + " " +
                                      staging + "/expected && echo whole || echo broken $(wc -c <" + got +
                                      ") $(head -n 1 " + head + ")) & done; wait");
    std::string lines = result.output;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 24) << lines;
    EXPECT_EQ(lines.find("broken"), std::string::npos) << lines;
    EXPECT_TRUE(Eventually([this] { return CacheFiles().empty(); })) << CacheFiles();
}

TEST_F(TemplatePages, TheStatusPageIsExpanded) {
    std::string page = Get("/test/absent.htm");
    EXPECT_EQ(Status(page), "404");
    EXPECT_EQ(page.find(
                  "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\"><html><head><title>HTTP Server Response</title>"),
              0u)
        << page;
    EXPECT_EQ(page.find("<!."), std::string::npos) << page;
    EXPECT_EQ(page.find("<!="), std::string::npos) << page;
    EXPECT_EQ(page.find("<!/"), std::string::npos) << page;
    EXPECT_NE(page.find("Device Home"), std::string::npos) << page;
}

TEST_F(TemplatePages, TagsOfAnExtensionThatAnotherProcessServes) {
    Write("remote.frm", "[<!./ext/Tag>][<!./ext/Tag=a=b>][<!=/ext/Title>Default<!/Title>]");
    {
        const std::string body = "from peer <!./test/Tag>";
        ScriptedPeer peer("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        RegisterForeignExtension(peer.port);
        EXPECT_EQ(Get("/test/remote.htm"), "[from peer local tag][from peer local tag][from peer local tag]|200");
        // The master's saved settings make the peer, an agent's port, reload
        // its ini files; the rest are the lookups.
        std::vector<std::string> requests;
        for (const std::string& request : peer.Requests())
            if (request.rfind("GET /Proxy/ReloadIniFile ", 0) != 0)
                requests.push_back(request);
        ASSERT_EQ(requests.size(), 3u) << peer.Requests().size();
        EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET /Proxy/LookupTag/ext?Tag HTTP/1.0");
        EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), "GET /Proxy/LookupTag/ext?Tag=a=b HTTP/1.0");
        EXPECT_EQ(requests[2].substr(0, requests[2].find("\r\n")), "GET /Proxy/TranslateTag/ext?Title HTTP/1.0");
    }
    // An answer without a body, another status, or no answer: the tag is
    // looked up here and the translation keeps its text.
    for (const char* reply : {"HTTP/1.0 204 No Content\r\n\r\n", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n",
                              "HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\nnone"}) {
        ScriptedPeer peer(reply);
        RegisterForeignExtension(peer.port);
        EXPECT_EQ(Get("/test/remote.htm"), "[local tag][local tag][Default]|200") << reply;
        size_t lookups = 0;
        for (const std::string& request : peer.Requests())
            lookups += request.rfind("GET /Proxy/ReloadIniFile ", 0) != 0;
        EXPECT_EQ(lookups, 3u);
    }
    unsigned closed = 0;
    {
        ScriptedPeer gone("x");
        closed = gone.port;
    }
    RegisterForeignExtension(closed);
    EXPECT_EQ(Get("/test/remote.htm"), "[local tag][local tag][Default]|200");
}

}  // namespace
