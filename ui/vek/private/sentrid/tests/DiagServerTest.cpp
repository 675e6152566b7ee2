// The diagnostics extension in a real server instance of the test process
// (base directory in a scratch directory, anonymous access allowed, this
// machine's browser the local administrator), asked
// over HTTPS with curl: its registration, the pass-through page, the error
// pages raised during a page's expansion, the refusal of requests from
// other sites, the exit page, the header in the program's language, and the
// real engine with the sample component. The tests bind the fixed ports.
#include "ui/vek/private/sentrid/pages/ConfigRecords.h"
#include "testsupport/webserver/ProvenCurl.h"
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"

#include "testsupport/FakeCrontab.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/webserver/InjectionMarkers.h"
#include "testsupport/webserver/ServerFixture.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/PlainViewNotice.h"
#include "webserver/http/RequestSource.h"
#include "ui/vek/private/sentrid/extension/GeneratedPages.h"
#include "webserver/core/UserOptions.h"
#include "ui/vek/private/sentrid/daemon/WebDaemon.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <thread>

namespace {

using diagtest::DiagProgram;
using diagtest::ReadFile;

const std::string origin = "https://127.0.0.1:2381";
// What a browser sends for a link opened from a mail or chat program, a
// bookmark or a typed address.
const std::string outsideLink = "-H 'Sec-Fetch-Site: none' -H 'Sec-Fetch-Mode: navigate' -H 'Sec-Fetch-User: ?1'";

class DiagServer : public ServerTest {
protected:
    std::optional<DiagProgram> program;

    // The engine library the program directory gets, and the files beside it.
    virtual void LinkEngine(const std::string&) {}
    virtual std::string Engine() const { return diagtest::scriptedEngine; }

    void SetUp() override {
        ServerTest::SetUp();
        program.emplace(scratch.File("program"), Engine());
        LinkEngine(program->path);
        program->Script("percentComplete='100' currentComponent='libcheckmem.so'");
        program->WritePage("once.frm", "[<!.CommandResult>]");
        program->WritePage("init.frm", "before<!.DiagInit>after");
        program->WritePage("id.frm", "before<!.DiagID>after");
        ConnectServerEntryPoints();
        pServer = new DiagVekServer("sentrid", "sentrid -w now");
        ASSERT_EQ(pServer->Start(), 0);
        WorkingSet* ws = pServer->serverHandle;
        ASSERT_TRUE(Eventually([ws] { return Registered(ws); }));
        TzkWexoConfigureUserOptions(ws, "AnonymousAccess", "on");
        // The requests of the tests come from this machine's browser as the
        // local administrator: they may do all the pages offer.
        TzkWexoConfigureUserOptions(ws, "LocalAccessEnabled", "true");
        TzkWexoConfigureUserOptions(ws, "LocalAccessType", "Administrator");
        ASSERT_TRUE(Eventually([] { return Connects(2381); }));
        DiagVekServer::Language = "en";
        ASSERT_TRUE(InitializeEngine());
        serverActive = true;
        RunDiscoveryPasses(10);
    }
    void TearDown() override {
        delete pServer;
        pServer = nullptr;
        serverActive = false;
        diagtest::ClearServerEntryPoints();
        program.reset();
        ServerTest::TearDown();
    }

    static CommandResult Curl(const std::string& options) {
        return RunCommand("curl -s -k --max-time 20 -w '|%{http_code}' " + ProvenCurlOptions(options));
    }
    static CommandResult Get(const std::string& page, const std::string& headers = "") {
        return Curl(headers + " '" + origin + "/diagnostics/" + page + "'");
    }
    static CommandResult Post(const std::string& page, const std::string& body, const std::string& headers) {
        return Curl(headers + " --data-raw '" + body + "' '" + origin + "/diagnostics/" + page + "'");
    }
    static std::string Code(const CommandResult& result) { return result.output.substr(result.output.rfind('|') + 1); }
    static std::string Body(const CommandResult& result) { return result.output.substr(0, result.output.rfind('|')); }
    static std::string FromHere() { return "-H 'Origin: " + origin + "'"; }
    // Every page of the extension but the exit page (which stops the
    // server), by the address it is asked with.
    std::vector<std::string> PagesButExit() const {
        namespace fs = std::filesystem;
        std::vector<std::string> pages;
        for (const auto& entry : fs::recursive_directory_iterator(program->Pages())) {
            std::string name = fs::relative(entry.path(), program->Pages()).string();
            if (entry.path().extension() == ".frm" && name != "exit.frm")
                pages.push_back(name.substr(0, name.size() - 4) + ".htm");
        }
        std::sort(pages.begin(), pages.end());
        return pages;
    }
};

TEST_F(DiagServer, TheExtensionFileListsTheExtension) {
    std::string file;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("EX", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".CFG")
            file = ReadFile(entry.path().string());
    }
    // The reference image: Size, then Name; Flags after the four 260-byte texts.
    std::string::size_type name = file.find(std::string("/diagnostics") + '\0');
    ASSERT_NE(name, std::string::npos);
    ASSERT_GE(name, 4u);
    ASSERT_LE(name - 4 + 1048, file.size());
    uint32_t flags = 0;
    std::memcpy(&flags, file.data() + name - 4 + 1044, sizeof flags);
    EXPECT_EQ(flags, 12u);
    EXPECT_NE(file.find(program->Pages() + '\0'), std::string::npos);
}

TEST_F(DiagServer, ThePassThroughPageShowsTheEnginesReply) {
    CommandResult posted = Post("passthru.htm", "xmlCommand=%3CdiagID%2F%3E", FromHere());
    EXPECT_EQ(Code(posted), "200");
    // The reply is text on the page, never markup.
    EXPECT_NE(Body(posted).find(
                  "<pre id='reply'>\n&lt;diagOutput type=&#39;idResult&#39; percentComplete=&#39;100&#39; "
                  "currentComponent=&#39;libcheckmem.so&#39;/&gt;\n</pre>"),
              std::string::npos)
        << Body(posted);
    CommandResult first = Get("once.htm");
    EXPECT_EQ(Body(first),
              "[&lt;diagOutput type=&#39;idResult&#39; percentComplete=&#39;100&#39; "
              "currentComponent=&#39;libcheckmem.so&#39;/&gt;]");
    EXPECT_EQ(Body(Get("once.htm")), "[]");
}

TEST_F(DiagServer, TheSurveyPagesTakeTheirPostsFromTheirOwnPages) {
    CommandResult menu = Post("surveymenu.htm", "level=Advanced", FromHere());
    EXPECT_EQ(Code(menu), "200");
    EXPECT_NE(Body(menu).find("<option name=Advanced value=Advanced selected>Advanced</option>"), std::string::npos)
        << Body(menu);
    CommandResult compare =
        Post("survey.htm", "vm=compare&leftConfig=originalConfiguration&rightConfig=currentConfiguration", FromHere());
    EXPECT_EQ(Code(compare), "200");
    EXPECT_NE(Body(compare).find("<option value='originalConfiguration' selected>"), std::string::npos)
        << Body(compare);
    EXPECT_NE(Body(compare).find("<option value='currentConfiguration' selected>"), std::string::npos);
    // Another site's post is a plain view that changes nothing.
    EXPECT_EQ(Code(Post("surveymenu.htm", "level=Summary", "-H 'Origin: https://evil.example'")), "200");
    EXPECT_NE(Body(Get("surveymenu.htm")).find("value=Advanced selected>"), std::string::npos);
}

// A request that does not come from a page of this server nor from a
// program (a link opened from outside the browser, another site's page) is
// a plain view of its page; the addresses that act by themselves refuse it
// before anything runs. A program, which sends no browser marks, acts.
TEST_F(DiagServer, RequestsFromElsewhereAreRefusedBeforeAnythingRuns) {
    std::filesystem::remove(program->path + "/scriptedengine.log");
    CommandResult crossSite = Post("passthru.htm", "xmlCommand=%3Cprobe%2F%3E", "-H 'Origin: https://evil.example'");
    EXPECT_EQ(Code(crossSite), "200");
    CommandResult outside = Get("survey.htm?xmlCommand=%3Cprobe%2F%3E", outsideLink);
    EXPECT_EQ(Code(outside), "200");
    CommandResult exit = Get("exit.htm?killDiags=1", outsideLink);
    EXPECT_EQ(Code(exit), "403");
    EXPECT_EQ(Code(Get("surveysnapshot.xml?language=en", outsideLink)), "403");
    EXPECT_TRUE(serverActive);
    EXPECT_EQ(program->EngineLog(), "");

    CommandResult byProgram = Get("survey.htm?xmlCommand=%3Cprogram%2F%3E");
    EXPECT_EQ(Code(byProgram), "200");
    EXPECT_NE(program->EngineLog().find("Execute <program/>"), std::string::npos) << program->EngineLog();
    CommandResult snapshot = Get("surveysnapshot.xml?language=en");
    EXPECT_EQ(Code(snapshot), "200");
    EXPECT_NE(Body(snapshot).find("percentComplete='100'"), std::string::npos) << Body(snapshot);

    // A Referer of this server proves nothing; the page's own marks do.
    CommandResult referred =
        Get("about.htm?xmlCommand=%3Creferred%2F%3E", "-H 'Referer: " + origin + "/diagnostics/x.htm'");
    EXPECT_EQ(Code(referred), "200");
    EXPECT_EQ(program->EngineLog().find("Execute <referred/>"), std::string::npos) << program->EngineLog();
    CommandResult asked = Get("about.htm?xmlCommand=%3Cprobe%2F%3E", "-H 'Sec-Fetch-Site: same-origin' -H 'Referer: " +
                                                                         origin + "/diagnostics/x.htm'");
    EXPECT_EQ(Code(asked), "200");
    EXPECT_NE(program->EngineLog().find("Execute <probe/>"), std::string::npos);
}

// A plain view that left out its query or its form says so in one
// sentence right after the page's body tag; a plain view without either,
// a request that may act and a refusal do not.
TEST_F(DiagServer, APlainViewSaysItLeftOutItsQuery) {
    program->WritePage("plain.frm", "<html><head><title>t</title></head><body class=page>the plain page</body></html>");
    const std::string notice = HtmlEscape(QueryLeftOutReason);
    const std::string evil = "-H 'Origin: https://evil.example'";
    struct Case {
        const char* name;
        CommandResult reply;
        const char* code;
        bool told;
    } cases[] = {
        {"a query typed in", Get("plain.htm?currentTab=2", outsideLink), "200", true},
        {"another site's form", Post("plain.htm", "currentTab=2", evil), "200", true},
        {"an address typed in without a query", Get("plain.htm", outsideLink), "200", false},
        {"the own page's query", Get("plain.htm?currentTab=2", FromHere()), "200", false},
        {"a program's query", Get("plain.htm?currentTab=2"), "200", false},
        {"an acting address refused", Get("exit.htm?killDiags=1", outsideLink), "403", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Code(c.reply), c.code) << c.name << "\n" << c.reply.output;
        std::string body = Body(c.reply);
        EXPECT_EQ(body.find(notice) != std::string::npos, c.told) << c.name << "\n" << body;
        if (c.told) {
            size_t at = body.find("<body class=page>" + QueryLeftOutNotice() + "the plain page</body>");
            EXPECT_EQ(at, body.find("<body")) << c.name << "\n" << body;
        } else if (std::string(c.code) == "200") {
            EXPECT_NE(body.find("<body class=page>the plain page</body>"), std::string::npos) << c.name << "\n" << body;
        }
    }
    EXPECT_NE(Body(cases[5].reply).find(HtmlEscape(RefusedRequestText("").c_str())), std::string::npos)
        << Body(cases[5].reply);

    // The directory's address without its slash is sent to the directory:
    // a typed query is left out of the address it is sent to, and the page
    // there says so; the marker alone asks nothing, whoever sends it.
    program->WritePage("default.frm", "<html><body class=page>the start page</body></html>");
    CommandResult redirect = Curl(outsideLink + " -D - '" + origin + "/diagnostics?currentTab=2'");
    EXPECT_EQ(Code(redirect), "302") << redirect.output;
    std::smatch location;
    ASSERT_TRUE(std::regex_search(redirect.output, location, std::regex("Location: ([^\r\n]*)"))) << redirect.output;
    EXPECT_EQ(location[1], "/diagnostics/?" + std::string(QueryLeftOutMarker));
    EXPECT_EQ(location[1].str().find("currentTab"), std::string::npos);
    for (const std::string& headers : {outsideLink, FromHere(), std::string()}) {
        CommandResult followed = Curl(headers + " '" + origin + location[1].str() + "'");
        EXPECT_EQ(Code(followed), "200") << headers << "\n" << followed.output;
        EXPECT_NE(Body(followed).find("<body class=page>" + QueryLeftOutNotice() + "the start page</body>"),
                  std::string::npos)
            << headers << "\n"
            << Body(followed);
    }
}

// Links, images and forms of another site, and links opened from outside
// the browser, at the pages whose tags act: no job is cancelled, no survey
// taken, no tab stored, no station started, the server keeps running; the
// same from the server's own page acts, and the acting addresses are told
// apart in any letter case. An image (any part of another site's page),
// and an older browser's script that names that site only in its Referer,
// are refused at every page.
TEST_F(DiagServer, NoTagActsForAnotherSite) {
    const std::string navigation = " -H 'Sec-Fetch-Mode: navigate' -H 'Sec-Fetch-Dest: document'";
    const std::string image = "-H 'Sec-Fetch-Site: cross-site' -H 'Sec-Fetch-Mode: no-cors' -H 'Sec-Fetch-Dest: image'";
    // A browser without Fetch Metadata: a link asks for a document, a
    // script does not.
    const std::string document = " -H 'Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8'";
    const std::string olderScript = "-H 'Accept: */*' -H 'Referer: https://evil.example/page'";
    const std::vector<std::string> otherSites = {
        "-H 'Sec-Fetch-Site: cross-site' -H 'Referer: https://evil.example/'" + navigation,
        outsideLink,
        "-H 'Sec-Fetch-Site: same-site'" + navigation,
        "-H 'Origin: null'",
        image,
        "-H 'Origin: https://evil.example'",
        "-H 'Referer: http://127.0.0.1:2301/diagnostics/header.htm'" + document,
        "-H 'Referer: https://evil.example/page'" + document,
        olderScript,
    };
    struct Case {
        const char* page;
        const char* code;
    } cases[] = {
        {"exit.htm?killDiags=1", "403"},
        {"surveysnapshot.xml?language=en", "403"},
        {"autoquicktest.xml", "403"},
        {"autocompletetest.xml", "403"},
        {"header.htm?rediscover=1&currentTab=0%7C%7Calert(1)&mostRecentMenu=x%27;alert(2);%27", "200"},
        {"survey.htm?rediscover=1&currentTab=3&mostRecentMenu=logmenu.htm", "200"},
        // The acting addresses in other letter cases and spellings.
        {"Exit.HTM?killDiags=1", "403"},
        {"./EXIT.frm?KillDiags=1", "403"},
        {"SurveySnapshot.XML?language=en", "403"},
        {"AutoQuickTest.XML", "403"},
        {"AUTOCOMPLETETEST.xml", "403"},
        {"slotverify.htm?cards=0", "200"},
        {"status.htm?saveAs=x", "200"},
        {"configrecordheader.htm?saveConfig=1", "200"},
    };
    {
        MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
        currentTabIndex = 0;
    }
    std::filesystem::remove(program->path + "/scriptedengine.log");
    for (const std::string& headers : otherSites)
        for (const Case& c : cases) {
            const std::string code = headers == image || headers == olderScript ? "403" : c.code;
            CommandResult reply = Get(c.page, headers);
            EXPECT_EQ(Code(reply), code) << headers << " " << c.page;
            CommandResult posted = Curl(headers + " --data-raw '" +
                                        std::string(c.page).substr(std::string(c.page).find('?') + 1) + "' '" + origin +
                                        "/diagnostics/" + c.page + "'");
            EXPECT_EQ(Code(posted), code) << headers << " POST " << c.page;
        }
    EXPECT_TRUE(serverActive);
    // The pages' own reads of the logs and the job's state are all the
    // engine got.
    for (const char* acting : {"diagCancel", "diagRun", "rediscover", "action=", "testTimeExpired"}) {
        EXPECT_EQ(program->EngineLog().find(acting), std::string::npos) << acting << "\n" << program->EngineLog();
    }
    EXPECT_FALSE(std::filesystem::exists(program->path + "/x.html"));
    {
        MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
        EXPECT_EQ(currentTabIndex, 0);
        EXPECT_EQ(DiagVekServer::IDObject.Get().GetAttributeValue(xmldef::percentComplete), "100");
    }
    // The survey page's own rediscovery.
    CommandResult own = Get("survey.htm?rediscover=1&currentTab=3&mostRecentMenu=logmenu.htm",
                            "-H 'Sec-Fetch-Site: same-origin' -H 'Referer: " + origin + "/diagnostics/survey.htm'");
    EXPECT_EQ(Code(own), "200");
    MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
    EXPECT_EQ(currentTabIndex, 3);
}

TEST_F(DiagServer, TheExitPageStopsTheServerWhenAskedFromItsOwnPages) {
    std::string referer = "-H 'Sec-Fetch-Site: same-origin' -H 'Referer: " + origin + "/diagnostics/header.htm'";
    CommandResult look = Get("exit.htm", referer);
    EXPECT_EQ(Code(look), "200");
    EXPECT_NE(Body(look).find("Closing Diagnostics...\n<script language=Javascript>\ntop.close();\n</script>"),
              std::string::npos)
        << Body(look);
    EXPECT_TRUE(serverActive);
    CommandResult stop = Get("exit.htm?killDiags=1", referer);
    EXPECT_EQ(Code(stop), "200");
    EXPECT_FALSE(serverActive);
    EXPECT_NE(program->EngineLog().find("Execute <diagCancel/>"), std::string::npos);
}

// The header's links to the server's pages come from the catalogs of the
// program's language, as its tabs do; a translation is text, not markup.
TEST_F(DiagServer, TheHeaderLinksAreInTheProgramsLanguage) {
    std::ofstream(program->path + "/vqt.de.xml")
        << "<catalog><entry><key>Options</key><value>Optionen</value></entry>"
           "<entry><key>Log out</key><value>Abmelden &lt;!.ProductName&gt;</value></entry></catalog>";
    TranslatorInitialize("de");
    TranslatorAddCatalog("vqt");
    CommandResult header = Get("header.htm");
    TranslatorInitialize("en");
    EXPECT_EQ(Code(header), "200");
    EXPECT_NE(Body(header).find("<a href='/tzkopts.htm' target='_top'>Optionen</a> | "
                                "<span id='logout' data-local='Local access needs no login'>"
                                "<a href='/tzklogout.htm' target='_top'>Abmelden &lt;!.ProductName&gt;</a></span>"),
              std::string::npos)
        << Body(header);
}

TEST_F(DiagServer, ErrorsDuringAPagesExpansionGiveTheErrorPage) {
    program->Script("percentComplete='100' initialize='exception'");
    CommandResult init = Get("init.htm");
    EXPECT_EQ(Code(init), "200");
    std::string body = Body(init);
    EXPECT_NE(body.find("<body>\nUnable to Initialize Diagnostics\nengine refused &lt;i&gt;start&lt;/i&gt;\n"
                        "<p><a href=\"javascript:history.back()\">Back</a></p>\n</body>"),
              std::string::npos)
        << body;
    EXPECT_EQ(body.find("before"), std::string::npos) << "none of the page is sent";

    program->Script("percentComplete='100' throwOn='diagID' throwKind='jvr'");
    body = Body(Get("id.htm"));
    EXPECT_NE(body.find("Engine failure &lt;b&gt;bold&lt;/b&gt;\n&lt;script&gt;alert(1)&lt;/script&gt;"
                        "&lt;!.ProductName&gt;\n"),
              std::string::npos)
        << body;
    EXPECT_EQ(body.find("Orvane Perceva Diagnostics"), std::string::npos) << "no tag in the error runs";

    program->Script("percentComplete='100' throwOn='diagID' throwKind='other'");
    body = Body(Get("id.htm"));
    EXPECT_NE(body.find("<body>\nUnexpected error\n<p><a href=\"javascript:history.back()\">Back</a></p>\n</body>"),
              std::string::npos)
        << body;

    program->Script("percentComplete='100'");
    CommandResult next = Get("id.htm");
    EXPECT_EQ(Code(next), "200");
    EXPECT_EQ(Body(next), "beforeafter");
}

TEST_F(DiagServer, TheLoadingPageAndTheStartWindow) {
    program->Script("percentComplete='40' currentComponent='libcheckmem.so'");
    {
        MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
        DiagVekServer::IDObject = XmlObject("<diagOutput percentComplete='40' currentComponent='libcheckmem.so'/>");
    }
    CommandResult loading = Get("survey.htm");
    EXPECT_EQ(Code(loading), "200");
    EXPECT_NE(Body(loading).find("  <tr><td id='idStatus' align=center>Loading checkmem</td></tr>\n"),
              std::string::npos);
    EXPECT_NE(Body(loading).find("width:40%'><center><b>40%</b>"), std::string::npos);

    program->Script("percentComplete='100'");
    RunDiscoveryPasses(10);
    CommandResult start = Get("diagstart.htm");
    EXPECT_NE(Body(start).find("  opener.location='/diagnostics/default.htm';\n"), std::string::npos);
    EXPECT_NE(Body(Get("about.htm")).find("Orvane Perceva Diagnostics Online edition"), std::string::npos);
}

TEST_F(DiagServer, TheSnapshotAnswersOnceTheIdentificationIsComplete) {
    program->Script("percentComplete='50'");
    std::filesystem::remove(program->path + "/scriptedengine.log");
    std::optional<CommandResult> snapshot;
    std::thread waiting([&snapshot] { snapshot = Get("surveysnapshot.xml?language=en", FromHere()); });
    struct Join {
        std::thread& thread;
        ~Join() {
            if (thread.joinable())
                thread.join();
        }
    } join{waiting};
    // The snapshot polls the engine, and the pages' lock is free meanwhile.
    ASSERT_TRUE(Eventually([this] { return program->EngineLog().find("Execute <diagID/>") != std::string::npos; }));
    { MutexLock free(diagWEXOMutex, 1, __LINE__); }
    program->Script("percentComplete='100'");
    waiting.join();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(Code(*snapshot), "200");
    EXPECT_EQ(Body(*snapshot), "<diagOutput type='idResult' percentComplete='100' currentComponent=''/>");
    EXPECT_EQ(program->EngineLog().rfind("Execute <diagID rediscover=\"1\"/>\n", 0), 0u) << program->EngineLog();
}

TEST_F(DiagServer, TheSlotCheckPageAndTheUnattendedQuickTest) {
    CommandResult form = Get("slotverify.htm");
    EXPECT_EQ(Code(form), "200");
    EXPECT_NE(Body(form).find("<title>Orvane Perceva Diagnostics</title>"), std::string::npos) << Body(form);
    EXPECT_NE(Body(form).find("</head><body><form name=slotVerifyForm method=POST>"), std::string::npos);
    // The count starts the station's script: from the check's own page or a
    // program, never from a link opened from outside the browser.
    EXPECT_NE(Body(Get("slotverify.htm?cards=5",
                       "-H 'Sec-Fetch-Site: same-origin' -H 'Referer: " + origin + "/diagnostics/slotverify.htm'"))
                  .find("FAILED<br>ID Mismatch"),
              std::string::npos);
    EXPECT_NE(Body(Get("slotverify.htm?cards=5")).find("FAILED<br>ID Mismatch"), std::string::npos);
    EXPECT_EQ(Body(Get("slotverify.htm?cards=5", outsideLink)).find("FAILED<br>ID Mismatch"), std::string::npos);

    program->Script("percentComplete='100' jobPercent='100'");
    std::filesystem::remove(program->path + "/scriptedengine.log");
    CommandResult test = Get("autoquicktest.xml", "-H 'Origin: " + origin + "'");
    EXPECT_EQ(Code(test), "200");
    EXPECT_EQ(Body(test), "<diagOutput type=\"jobStatus\" currentState=\"idle\" percentComplete=\"100\"/>\n");
    EXPECT_NE(program->EngineLog().find("Execute <diagRun testLoops=\"1\" caption=\"Quick Test\"/>"), std::string::npos)
        << program->EngineLog();

    // A job that runs: nothing is submitted.
    program->Script("percentComplete='100' jobState='cancelling'");
    std::filesystem::remove(program->path + "/scriptedengine.log");
    CommandResult blocked = Get("autocompletetest.xml", "-H 'Origin: " + origin + "'");
    EXPECT_EQ(Body(blocked), "<diagOutput type=\"jobStatus\" currentState=\"blocked\" percentComplete=\"100\"/>");
    EXPECT_EQ(program->EngineLog().find("diagRun"), std::string::npos);
}

// The real engine and the sample component in the program directory.
TEST_F(DiagServer, TheConfigurationHeaderSavesForItsOwnPagesOnly) {
    {
        MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
        DiagVekServer::IDObject = XmlObject(
            "<diagOutput type='identification' percentComplete='100'>"
            "<category name='overview' caption='Overview 10:05'/>"
            "<category name='system' caption='System'><device name='cpu' caption='CPU'>"
            "<property name='speed' caption='Speed' value='2 GHz'/><test name='t' caption='CPU test'/></device>"
            "</category></diagOutput>");
        configRecordState = ConfigRecordState();
    }
    auto dated = [this] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(program->path)) {
            std::string name = entry.path().filename().string();
            if (name.size() == 30 && name.compare(19, 11, ".config.xml") == 0)
                names.push_back(name);
        }
        return names;
    };
    EXPECT_EQ(Code(Get("configrecordheader.htm?saveConfig=1", outsideLink)), "200");
    EXPECT_EQ(Code(Get("configrecordheader.htm?saveConfig=1", "-H 'Origin: https://evil.example'")), "200");
    EXPECT_TRUE(dated().empty());

    CommandResult saved =
        Get("configrecordheader.htm?saveConfig=1",
            "-H 'Sec-Fetch-Site: same-origin' -H 'Referer: " + origin + "/diagnostics/configrecordheader.htm'");
    EXPECT_EQ(Code(saved), "200");
    std::vector<std::string> names = dated();
    ASSERT_EQ(names.size(), 1u);
    std::string snapshot = ReadFile(program->path + "/" + names[0]);
    EXPECT_EQ(snapshot, ReadFile(program->path + "/base.config.xml"));
    EXPECT_EQ(snapshot.find("<test"), std::string::npos);
    EXPECT_EQ(snapshot.find("overview"), std::string::npos);
    std::string option = "<option>" + SnapshotDisplayName(names[0].substr(0, 19)) + "</option>";
    std::string page = Body(saved);
    ASSERT_NE(page.find(option), std::string::npos) << page;
    EXPECT_NE(page.find(option, page.find(option) + 1), std::string::npos) << "listed in both pickers";

    // A picker value that is no listed snapshot: the error page, the choices kept.
    CommandResult bad =
        Post("configrecordheader.htm", "leftConfigFile=..%2Fx&rightConfigFile=Current+Configuration", FromHere());
    EXPECT_NE(Body(bad).find("Unknown configuration file"), std::string::npos) << Body(bad);
    EXPECT_NE(Body(Get("configrecordheader.htm")).find("<option selected>Original Configuration</option>"),
              std::string::npos);
}

// Client text sent into every field of every page, by GET and by POST from
// the server's own pages, comes back in no page as markup, script or an
// expanded tag: neither in the answer nor in any page served afterwards,
// the header that another client loads later included.
TEST_F(DiagServer, ClientTextInEveryFieldComesBackOnlyAsText) {
    ScopedEnv path("PATH", scratch.File("fakes") + ":/usr/bin:/bin");
    WriteFakeCrontab(scratch.File("fakes"), scratch.File("crontab"), scratch.File("crontab.log"));
    // The exit page stops the server; the management-log pages clear the
    // machine's log.
    const std::set<std::string> notPosted = {"exit.htm", "hvllog.htm", "hvlentry.htm"};
    std::vector<std::string> pages = PagesButExit();
    ASSERT_GT(pages.size(), 50u);
    const std::string own =
        "-H 'Sec-Fetch-Site: same-origin' -H 'Referer: " + origin + "/diagnostics/header.htm' " + FromHere();

    // Every field any page names, and those the dispatch reads on every page.
    std::set<std::string> fields = {"rediscover", "currentTab",   "mostRecentMenu", "saveAs", "saAs",  "xmlCommand",
                                    "testMode",   "advancedMode", "level",          "vm",     "cards", "language"};
    std::regex named("name\\s*=\\s*['\"]?([A-Za-z_][A-Za-z0-9_]*)");
    // Every form of every page, those its scripts write too, carries the
    // page token as its last field.
    std::regex formEnd("</form", std::regex::icase);
    std::regex tokenThenEnd("<input type=\"hidden\" name=\"pageToken\" value=\"[0-9A-F]{32}\"></form",
                            std::regex::icase);
    size_t forms = 0;
    for (const std::string& page : pages) {
        std::string body = Body(Get(page, own));
        for (std::sregex_iterator it(body.begin(), body.end(), named), end; it != end; ++it)
            fields.insert((*it)[1]);
        auto count = [&body](const std::regex& pattern) {
            return std::distance(std::sregex_iterator(body.begin(), body.end(), pattern), std::sregex_iterator());
        };
        forms += static_cast<size_t>(count(formEnd));
        EXPECT_EQ(count(tokenThenEnd), count(formEnd)) << page << "\n" << body.substr(0, 4000);
    }
    EXPECT_GT(forms, 20u);
    // Fields whose presence alone acts on the job: cancelling is asked for by name.
    fields.erase("cancelTesting");
    fields.erase("killDiags");

    auto expectText = [](const std::string& what, const CommandResult& reply) {
        std::string misread = MarkerMisread(Body(reply));
        EXPECT_EQ(misread, "") << what << "\n" << Body(reply).substr(0, 4000);
    };
    for (const Marker& marker : markers) {
        std::string value = UrlQueryText(marker.value);
        std::string form;
        for (const std::string& field : fields)
            form += (form.empty() ? "" : "&") + field + "=" + value;
        for (const std::string& page : pages) {
            expectText(std::string(marker.context) + " GET " + page, Get(page + "?" + form, own));
            if (!notPosted.count(page))
                expectText(std::string(marker.context) + " POST " + page, Post(page, form, own));
        }
        // The header's tab and menu page after a rediscovery asked for with them.
        std::string header = "rediscover=1&currentTab=" + value + "&mostRecentMenu=" + value;
        expectText(std::string(marker.context) + " rediscovery GET", Get("survey.htm?" + header, own));
        expectText(std::string(marker.context) + " rediscovery POST", Post("survey.htm", header, own));
        // The first header answers with the Loading page, the second is the header.
        for (int load = 0; load < 2; ++load)
            expectText(std::string(marker.context) + " header after the rediscovery", Get("header.htm", own));
    }
    // Every page again, plainly asked for, and the header by another client.
    RunDiscoveryPasses(10);
    for (const std::string& page : pages)
        expectText("later " + page, Get(page, own));
    CommandResult header =
        Get("header.htm", "-H 'Sec-Fetch-Site: same-origin' -H 'Referer: https://127.0.0.1:2381/diagnostics/' -A other");
    EXPECT_EQ(Code(header), "200");
    expectText("the header for another client", header);
    EXPECT_NE(Body(header).find("function doCurrentTab(){\n  if (currenttab != 0)\n  {\n"
                                "    parent.menuFrame.location='surveymenu.htm';\n    doTab(0);\n  }\n}\n"),
              std::string::npos)
        << Body(header);
    // No tag of the markers ran.
    EXPECT_EQ(program->EngineLog().find("<diagCancel"), std::string::npos);
}

class DiagServerWithEngine : public DiagServer {
protected:
    std::string Engine() const override { return diagtest::binDirectory + "/libjvri.so"; }
    void LinkEngine(const std::string& directory) override {
        for (const char* name : {"libchecksample.so", "checksample.en.xml", "checksample.err.xml"})
            std::filesystem::create_symlink(std::string(SAMPLE_COMPONENT_DIR) + "/" + name, directory + "/" + name);
    }
};

// Every address with a query that a page or its scripts build (a link, a
// frame's or window's location, a script's request, the C++ tags' output
// too) asks for something only a proven request gets, and a browser
// without Fetch Metadata and without Origin on a GET (Firefox 89) proves
// nothing else: each carries the page token as its first field, unless it
// names another server, and the addresses the pages hold, replayed with
// Firefox 89's exact headers of a navigation from that page, act.
TEST_F(DiagServer, EveryAddressOurPagesBuildCarriesThePageToken) {
    const std::string own =
        "-H 'Sec-Fetch-Site: same-origin' -H 'Referer: " + origin + "/diagnostics/header.htm' " + FromHere();
    // "?field=" in an address: what goes before it back to a quote, a blank
    // or a sign that ends an attribute's name or a script's term.
    const std::regex query("([^'\"` \t\r\n=(<>+,;]*)\\?([A-Za-z_][A-Za-z0-9_]*)=([0-9A-F]{32}&)?");
    // A whole address of a page of this server, up to its closing quote.
    const std::regex whole("['\"]([A-Za-z0-9_./]+\\.(htm|xml)\\?pageToken=[0-9A-F]{32}&[^'\"<>\\s]*)['\"]");
    std::map<std::string, std::string> replayed;  // address -> the page that holds it
    size_t carried = 0;
    for (const std::string& page : PagesButExit()) {
        std::string body = Body(Get(page, own));
        for (std::sregex_iterator it(body.begin(), body.end(), query), end; it != end; ++it) {
            std::string before = (*it)[1];
            if (before.find(':') != std::string::npos || before.rfind("//", 0) == 0)
                continue;
            EXPECT_EQ((*it)[2], "pageToken") << page << ": " << it->str();
            EXPECT_TRUE((*it)[3].matched) << page << ": " << it->str();
            carried += (*it)[2] == "pageToken" ? 1 : 0;
        }
        for (std::sregex_iterator it(body.begin(), body.end(), whole), end; it != end; ++it)
            replayed.emplace((*it)[1], page);
    }
    // The header's exit button, the status page's save, the survey's
    // categories: scripts and tags build them.
    EXPECT_GT(carried, 5u);
    ASSERT_FALSE(replayed.empty());

    const std::string notice = HtmlEscape(QueryLeftOutReason);
    for (const auto& [address, page] : replayed) {
        if (address.find("killDiags") != std::string::npos || address.find("saveAs") != std::string::npos)
            continue;
        std::string firefox89 =
            "-H 'User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:89.0) Gecko/20100101 Firefox/89.0' "
            "-H 'Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8' "
            "-H 'Accept-Language: en-US,en;q=0.5' -H 'Upgrade-Insecure-Requests: 1' -H 'Referer: " +
            origin + "/diagnostics/" + page + "'";
        CommandResult reply = Get(address, firefox89);
        EXPECT_EQ(Code(reply), "200") << address << " from " << page << "\n" << Body(reply).substr(0, 2000);
        EXPECT_EQ(Body(reply).find(notice), std::string::npos)
            << address << " from " << page << "\n"
            << Body(reply).substr(0, 2000);
    }
}

TEST_F(DiagServerWithEngine, IdentifiesTheMachineAndServesThePages) {
    // The engine keeps objects of its identification in globals that its
    // Uninitialize leaves alone; kept mapped, they stay reachable rather
    // than being reported when the bridge closes the library.
    dlopen((program->path + "/libjvri.so").c_str(), RTLD_NOW | RTLD_NODELETE);
    RunDiscoveryPasses(100);
    {
        MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
        EXPECT_EQ(DiagVekServer::IDObject.Get().GetAttributeValue(xmldef::percentComplete), "100");
    }
    CommandResult status = Post("passthru.htm", "xmlCommand=%3CdiagJobStatus%2F%3E", FromHere());
    EXPECT_EQ(Code(status), "200");
    EXPECT_NE(Body(status).find("jobStatus"), std::string::npos) << Body(status);
    EXPECT_NE(Body(Get("about.htm")).find("Version 1.0.0"), std::string::npos);

    delete pServer;
    pServer = nullptr;
    std::string log = ReadFile(program->Pages() + "/eventlog.js");
    EXPECT_NE(log.find("','checksample','Device Discovered','Sample Device');"), std::string::npos) << log;
    EXPECT_NE(log.find("'sentrid','Diagnostics Completed',''"), std::string::npos);
}

}  // namespace
