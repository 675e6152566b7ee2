// The request dispatch of the diagnostics extension, called as the server
// calls it, with a control block whose server callbacks record what the
// extension sends: the Loading page, the pages that are never replaced, the
// rediscovery, the test menu during a job, the start window, the content
// type of XML pages, the special POST pages, the error pages and the
// refusal of requests from other sites.
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"
#include "ui/vek/private/sentrid/tests/FakeDiagRequest.h"

#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/private/sentrid/pages/SurveyPages.h"
#include "ui/vek/private/sentrid/saving/SavedPages.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/IsapiControlBlock.h"
#include "platform/jvrcommon/machine/MachineState.h"
#include "testsupport/ScopedEnv.h"
#include "xml/DebugOutput.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using diagtest::DiagProgram;
using diagtest::FakeRequest;
using diagtest::SentPage;

// Each test sets the diagnostics' shared state, sends a request through the extension and checks
// what was sent and what changed. Data runs from Identified, which plants the last identification
// result, and program.Script, which sets the engine's next answer, into FakeRequest::Run, and
// comes back as the sent page, the status code, the engine log and the globals. Those globals
// outlive a request, so the loops set them again before the next row. The order counts: a result
// below 100 percent makes an ordinary page come back as the Loading page, so tests of other
// behaviour call Identified("100") first.
const std::vector<std::string> sameOrigin = {"Host: 127.0.0.1:2381", "Origin: https://127.0.0.1:2381"};
// What a browser sends for a link opened from a mail or chat program, a
// bookmark or a typed address.
const std::vector<std::string> outsideLink = {"Host: 127.0.0.1:2381", "Sec-Fetch-Site: none",
                                              "Sec-Fetch-Mode: navigate", "Sec-Fetch-User: ?1"};

const char* const englishLoadingPage = R"page(<html>
<head>
  <title>Orvane Perceva Diagnostics</title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<style> body { background: white; } </style>
<SCRIPT language='JavaScript'>
var ctrl = false;
var alt = false;
var d_key = false;
function KeyDown(e)
{
  var scanCode = e.keyCode;
  if (scanCode == 17)
    ctrl = true;
  else if (scanCode == 18)
    alt = true;
  else if (scanCode == 68)
    d_key = true;
  if (ctrl && alt && d_key)
  {
    ctrl = false;
    alt = false;
    parent.location='http://localhost:80/eventlog.html';
  }
  return true;
}
function KeyUp(e)
{
  var scanCode = e.keyCode;
  if (scanCode == 17)
    ctrl = false;
  else if (scanCode == 18)
    alt = false;
  return true;
}
function reloadPage()
{
   parent.location.replace(parent.location.pathname);
}
</SCRIPT>
</head>
<body onLoad="setTimeout('reloadPage()',1000)" onKeyDown="KeyDown(event)" onKeyUp="KeyUp(event)">
<SCRIPT LANGUAGE='javascript' SRC='/diagnostics/norightclick.js'></SCRIPT>
<table align=center>
  <tr><td class=head align=center>Loading Orvane Perceva Diagnostics</td></tr>
  <tr><td align=center>Identifying system hardware, please wait...</td></tr>
  <tr><td align=center><img src='hourglassani.gif'></td></tr>
</table>
<table align=center>
  <tr><td id='idStatus' align=center>Loading checkmem</td></tr>
  <tr>
    <td width=400><div style='border:thin inset; width:100%;'><div id='idProgress' style='background-color:#3399CC; width:40%'><center><b>40%</b></center></div></div></td>
  </tr>
</table>
</body>
</html>
)page";

// Works on a copy and changes the first match only, so one constant can be the source of several
// expectations. Calls nest: the German page is the result of two of them.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    std::string::size_type at = text.find(from);
    // EXPECT is used because gtest's ASSERT macros need a function that returns void. A phrase
    // that is not found fails the test here, with the phrase in the message, rather than as a
    // puzzling difference between two long pages.
    EXPECT_NE(at, std::string::npos) << from;
    // std::string::replace throws when its position is past the end, so a missing phrase returns
    // the text unchanged.
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// gtest builds a new fixture for each test, so the directory and the program start afresh. The
// static members of DiagVekServer and the other globals do not, which is why tests set the ones
// they depend on themselves.
class DiagDispatch : public ::testing::Test {
protected:
    // Must stay declared before program: members are initialised in the order of declaration, and
    // program's initialiser already asks scratch for a path. Destruction runs the other way, so
    // the directory outlives the program in it.
    ScratchDir scratch;
    DiagProgram program{scratch.File("program")};

    // Points the extension at this program's pages, which IsTemplate later uses as the expected
    // path, and lets the engine answer with a finished identification unless a test scripts
    // something else.
    void SetUp() override {
        extensionDirectory = program.Pages();
        program.Script("percentComplete='100' currentComponent='libcheckmem.so'");
    }
    // The directory is a global that would otherwise go on naming a program that ends with this
    // fixture.
    void TearDown() override { extensionDirectory.clear(); }

    // Replaces the stored identification directly, without asking the engine, so the next request
    // sees exactly this percentage. Both arguments are pasted into the XML as they are: a
    // component name with markup has to arrive already escaped. The percentage is text, as in the
    // attribute.
    static void Identified(const std::string& percent, const std::string& component = "libcheckmem.so") {
        DiagVekServer::IDObject = XmlObject("<diagOutput type='idResult' percentComplete='" + percent +
                                            "' currentComponent='" + component + "'/>");
    }
    // The send code alone is not enough, since error pages and refusals also go out as a buffer.
    // The reloadPage() script is what tells the Loading page from them.
    static bool IsLoadingPage(const SentPage& page) {
        return page.code == HSE_REQ_SEND_BUFFER_FORM && page.text.find("reloadPage()") != std::string::npos;
    }
    // For a template the extension sends a path and not the content: the text is the pages'
    // directory followed by the page as requested, so name must repeat the request's own spelling
    // and letter case. The tag table is part of the check because the template's tags are filled
    // in through it.
    bool IsTemplate(const SentPage& page, const std::string& name) const {
        return page.code == HSE_REQ_SEND_GENERIC_FORM && page.text == program.Pages() + name &&
               page.table == DiagVekServer::Tags;
    }
};

// Compares the complete page for several pairs of the two language settings. Wording and character
// set are expected separately, so a change in one shows up without hiding the other.
TEST_F(DiagDispatch, TheLoadingPageLineForLineInEachLanguage) {
    // In German the verb follows the name, in the heading and in the status line. The markup
    // around each phrase ties the match to its own table cell.
    const std::string german = Replaced(Replaced(englishLoadingPage, "Loading Orvane Perceva Diagnostics</td>",
                                                 "Orvane Perceva Diagnostics Loading</td>"),
                                        ">Loading checkmem<", ">checkmem Loading<");
    // Begins with the very text it replaces, so the head tag stays and the meta line lands
    // directly after it.
    const std::string meta =
        "<head>\n<meta http-equiv=\"content-type\" content=\"text/html; charset=x-sjis\"></meta>\n";
    // boot goes into quillonLanguage and language into DiagVekServer::Language. In these rows "de"
    // in either one gives the German wording and "ja" in either one adds the meta line. The last
    // row has both: German wording with the Japanese character set.
    struct Case {
        const char* boot;
        const char* language;
        std::string expected;
    } cases[] = {
        {"", "", englishLoadingPage},
        {"", "en", englishLoadingPage},
        {"de", "", german},
        {"", "de", german},
        {"ja", "", Replaced(englishLoadingPage, "<head>\n", meta)},
        {"", "ja", Replaced(englishLoadingPage, "<head>\n", meta)},
        {"de", "ja", Replaced(german, "<head>\n", meta)},
    };
    for (const Case& c : cases) {
        // Both settings are written on each turn, empty ones too, so that a row does not inherit
        // the language of the row before it.
        quillonLanguage = c.boot;
        DiagVekServer::Language = c.language;
        // Serving a Loading page can fetch a newer result from the engine and store it, and the
        // fixture's engine reports 100. Without setting 40 again, a later row could get the survey
        // page in place of the Loading page.
        Identified("40");
        FakeRequest get("GET", "/survey.htm", "");
        get.Run();
        SentPage page = get.Page();
        EXPECT_EQ(page.code, HSE_REQ_SEND_BUFFER_FORM);
        EXPECT_EQ(page.table, DiagVekServer::Tags);
        EXPECT_EQ(page.text, c.expected) << c.boot << "/" << c.language;
    }
}

// The attribute parses to lib<b>x</b><!.DiagExit>.so.2. With "lib" and everything from ".so" taken
// off, <b>x</b><!.DiagExit> remains, and it has to be escaped again on its way into the page. The
// page goes out with the tag table, so the tag-like part must not appear in it unescaped.
TEST_F(DiagDispatch, TheComponentNameIsShownAsText) {
    Identified("7", "lib&lt;b&gt;x&lt;/b&gt;&lt;!.DiagExit&gt;.so.2");
    FakeRequest get("GET", "/survey.htm", "");
    get.Run();
    std::string text = get.Page().text;
    EXPECT_NE(text.find(">Loading &lt;b&gt;x&lt;/b&gt;&lt;!.DiagExit&gt;</td>"), std::string::npos) << text;
    // The percentage appears twice, as the width of the bar and as its label, and both must show
    // the same 7.
    EXPECT_NE(text.find("width:7%'><center><b>7%</b>"), std::string::npos);
}

// With the identification at 40 percent an ordinary page would be replaced. The configuration
// pages, the exit page, .xml in either letter case and the style sheet must come through as
// themselves.
TEST_F(DiagDispatch, ConfigurationExitAndXmlPagesAreNeverReplaced) {
    Identified("40");
    for (const char* page :
         {"/diagconfig.htm", "/configframe.htm", "/configparam.htm", "/data.xml", "/DATA.XML", "/style.css"}) {
        FakeRequest get("GET", page, "");
        // The configuration pages are refused to other logins, so without the administrator the
        // loop would get a refusal in place of the template.
        get.AsAdministrator().Run();
        EXPECT_TRUE(IsTemplate(get.Page(), page)) << page;
    }
    // The exit page acts by being opened, so it is refused without proof that the request comes
    // from this server. The headers are there for that, not for the loading rule.
    FakeRequest exit("GET", "/exit.htm", "", sameOrigin);
    exit.Run();
    EXPECT_TRUE(IsTemplate(exit.Page(), "/exit.htm"));
    // A missing percentage has to count as unfinished: with an empty object these ordinary pages,
    // one of them in a subdirectory, still give the Loading page.
    DiagVekServer::IDObject = XmlObject();  // no percentComplete at all
    for (const char* page : {"/survey.htm", "/blank.htm", "/diagstart.htm", "/help/helpmenu.htm"}) {
        FakeRequest get("GET", page, "");
        get.Run();
        EXPECT_TRUE(IsLoadingPage(get.Page())) << page;
    }
}

// The stored result says 100, which would normally serve the survey page. rediscover=1 discards
// it, so the Loading page comes back and its bar starts at 0 and not at the old 100.
TEST_F(DiagDispatch, RediscoveryStartsTheLoadingPageAtZero) {
    Identified("100");
    FakeRequest get("GET", "/survey.htm", "rediscover=1&currentTab=3&mostRecentMenu=logmenu.htm", sameOrigin);
    get.Run();
    EXPECT_NE(get.Page().text.find("width:0%'><center><b>0%</b>"), std::string::npos);
    // The tab and the menu page travel in the same query, so that the header can return to them
    // once the discovery is over.
    EXPECT_EQ(currentTabIndex, 3);
    EXPECT_STREQ(mostRecentMenuPage, "logmenu.htm");

    // A page with a handler of its own takes no rediscovery.
    Identified("100");
    // Here the page's own handler takes the form. The identification stays at 100, so the template
    // is served, and the tab keeps the 3 of the first request although the form says 4.
    FakeRequest post("POST", "/passthru.htm", "rediscover=1&currentTab=4", sameOrigin);
    post.AsAdministrator().Run();
    EXPECT_TRUE(IsTemplate(post.Page(), "/passthru.htm"));
    EXPECT_EQ(currentTabIndex, 3);
}

// The tab and menu page come back into the header's script: only the
// header's own tab numbers and menu pages are taken, anything else leaves
// the value there was.
TEST_F(DiagDispatch, RediscoveryKeepsOnlyTheHeadersOwnTabsAndMenuPages) {
    // tab and menu are the values after the row, and rows build on each other: the fourth leaves
    // tab 2 and statusmenu.htm, and the eight after it must keep exactly those. Accepted tabs are
    // 0 to 4. A space before or after the digit is enough to refuse it, and page names are
    // compared with their letter case. The two fields are judged separately: in the row with
    // logmenu.htm%27 the tab becomes 3 while the menu page stays. Changing the order of rows
    // changes the expectations.
    struct Case {
        const char* query;
        int tab;
        const char* menu;
    } cases[] = {
        {"currentTab=4&mostRecentMenu=help%2Fhelpmenu.htm", 4, "help/helpmenu.htm"},
        {"currentTab=0&mostRecentMenu=surveymenu.htm", 0, "surveymenu.htm"},
        {"currentTab=1&mostRecentMenu=testmenu.htm", 1, "testmenu.htm"},
        {"currentTab=2&mostRecentMenu=statusmenu.htm", 2, "statusmenu.htm"},
        {"currentTab=0%7C%7Calert(1)&mostRecentMenu=x%27;alert(2);%27", 2, "statusmenu.htm"},
        {"currentTab=5&mostRecentMenu=%3C!.DiagCancel%3E", 2, "statusmenu.htm"},
        {"currentTab=-1&mostRecentMenu=%3C!.StringSessionKey%3E", 2, "statusmenu.htm"},
        {"currentTab=02&mostRecentMenu=%3C!%23header.frm%3E", 2, "statusmenu.htm"},
        {"currentTab=%201&mostRecentMenu=survey.htm", 2, "statusmenu.htm"},
        {"currentTab=1%20&mostRecentMenu=SURVEYMENU.HTM", 2, "statusmenu.htm"},
        {"currentTab=&mostRecentMenu=", 2, "statusmenu.htm"},
        {"", 2, "statusmenu.htm"},
        {"currentTab=3&mostRecentMenu=logmenu.htm%27", 3, "statusmenu.htm"},
        {"currentTab=3x&mostRecentMenu=logmenu.htm", 3, "logmenu.htm"},
    };
    for (const Case& c : cases) {
        // A rediscovery throws the stored result away, so each row begins again with a finished
        // one.
        Identified("100");
        FakeRequest get("GET", "/survey.htm", std::string("rediscover=1&") + c.query, sameOrigin);
        get.Run();
        EXPECT_EQ(currentTabIndex, c.tab) << c.query;
        EXPECT_STREQ(mostRecentMenuPage, c.menu) << c.query;
    }
}

// The page is built from the stored result first and the newer result is stored afterwards, so
// what the user sees is one reload behind. The first request shows 20 and stores 60, the second
// shows 60 and stores 80.
TEST_F(DiagDispatch, TheLoadingPageShowsTheLastResultAndAsksAgain) {
    // With the engine initialised, the newer result is the engine's answer, here the scripted 60.
    engineInitialized = true;
    Identified("20");
    program.Script("percentComplete='60' currentComponent='libchecknext.so'");
    FakeRequest get("GET", "/survey.htm", "");
    get.Run();
    EXPECT_NE(get.Page().text.find("width:20%"), std::string::npos);
    // Read only after the request: the 60 is already stored, though the page just sent still said
    // 20.
    EXPECT_EQ(DiagVekServer::IDObject.Get().GetAttributeValue(xmldef::percentComplete), "60");

    // Survey-only: the result comes from the discovery child's file.
    engineInitialized = false;
    DiagVekServer::surveyOnlyEnvior = true;
    // The file has to be there before the request, which reads it while serving the page. Its 80
    // differs from the scripted 60, so the final check shows which of the two sources was used.
    std::ofstream(program.path + "/idobject.xml") << "<diagOutput type='idResult' percentComplete='80'/>";
    FakeRequest again("GET", "/survey.htm", "");
    again.Run();
    // The bar shows what the first request stored, not the 80 that this request is about to read.
    EXPECT_NE(again.Page().text.find("width:60%"), std::string::npos);
    EXPECT_EQ(DiagVekServer::IDObject.Get().GetAttributeValue(xmldef::percentComplete), "80");
}

// The running job is looked at before the loading rule: at 40 percent the test menu still answers
// with the page that switches to the status tab. Once the job is idle, the same request at the
// same percentage falls back to the Loading page.
TEST_F(DiagDispatch, TheTestMenuDuringAJobSendsTheStatusTabEvenWhileLoading) {
    Identified("40");
    program.Script("percentComplete='40' jobState='running'");
    FakeRequest get("GET", "/testmenu.htm", "");
    get.Run();
    // The script turns the header to tab 2 and loads statusmenu.htm into the menu frame. The whole
    // text is compared because the frame names and the tab number must agree with the pages around
    // it.
    EXPECT_EQ(get.Page().text,
              "<html>\n<head>\n<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/menu.css'>\n"
              "</head>\n<body onLoad=\"parent.frames.headerFrame.doTab(2);parent.frames.menuFrame.location="
              "'statusmenu.htm';\">\n<SCRIPT LANGUAGE='javascript' SRC='/diagnostics/norightclick.js'></SCRIPT>\n"
              "</body>\n</html>\n");
    // Only jobState changes from the first script, so the different answer can come from nothing
    // else.
    program.Script("percentComplete='40' jobState='idle'");
    FakeRequest idle("GET", "/testmenu.htm", "");
    idle.Run();
    EXPECT_TRUE(IsLoadingPage(idle.Page()));
}

// Once identification is complete, the start window sends the window that opened it to the start
// page and closes itself. If that window is missing or closed, it loads the start page in its own
// place, so the user is not left with nothing.
TEST_F(DiagDispatch, TheStartWindowAtAHundredPercent) {
    Identified("100");
    FakeRequest get("GET", "/diagstart.htm", "");
    get.Run();
    EXPECT_EQ(get.Page().text,
              "<html>\n<head>\n  <title>Orvane Perceva Diagnostics</title>\n"
              "<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>\n</head>\n"
              "<SCRIPT language='JavaScript'>\nfunction diagHomePage()\n{\n"
              "  if (!window.opener || window.opener.closed) {\n"
              "    location.replace('/diagnostics/default.htm');\n    return;\n  }\n"
              "  opener.location='/diagnostics/default.htm';\n  window.close();\n}\n</SCRIPT>\n"
              "<body onLoad='diagHomePage()'>\n"
              "<SCRIPT LANGUAGE='javascript' SRC='/diagnostics/norightclick.js'></SCRIPT>\n</body>\n</html>\n");
    // The limit is exactly 100: one percent less still gives the Loading page.
    Identified("99");
    FakeRequest early("GET", "/diagstart.htm", "");
    early.Run();
    EXPECT_TRUE(IsLoadingPage(early.Page()));
}

// A browser resolves relative addresses against the last slash, so a page served at /diagnostics
// would look for its neighbours in the root. GET and HEAD are therefore redirected to the address
// with the slash, in lower case whatever was asked for, and with the query kept. A POST, a longer
// name such as /diagnosticsx and an address that already has its slash get the template.
TEST_F(DiagDispatch, TheDirectoryWithoutItsSlashIsSentToItsStartPage) {
    Identified("100");
    struct Case {
        const char* method;
        const char* pathInfo;
        const char* query;
        const char* location;  // none: the template is sent
    } cases[] = {
        {"GET", "/diagnostics", "", "/diagnostics/"},
        {"HEAD", "/DIAGNOSTICS", "", "/diagnostics/"},
        {"GET", "/diagnostics", "rediscover=1", "/diagnostics/?rediscover=1"},
        {"GET", "/diagnostics/", "", nullptr},
        {"GET", "/diagnostics/default.htm", "", nullptr},
        {"GET", "/diagnosticsx", "", nullptr},
        {"POST", "/diagnostics", "", nullptr},
    };
    for (const Case& c : cases) {
        // The request is built for /default.htm, which fixes the file to be sent, and then only
        // the address and the query are exchanged below. That is why the rows without a redirect
        // can all expect the template of /default.htm.
        FakeRequest get(c.method, "/default.htm", "", sameOrigin);
        // The control block keeps bare pointers to these strings, so they must live until Run has
        // returned. They are copies because the fields point to writable characters.
        std::string pathInfo = c.pathInfo, query = c.query;
        get.ecb.lpszPathInfo = &pathInfo[0];
        get.ecb.lpszQueryString = &query[0];
        get.Run();
        SentPage page = get.Page();
        if (c.location) {
            // For a redirect the recorded text is the target address and not a page.
            EXPECT_EQ(page.code, static_cast<uint32_t>(HSE_REQ_SEND_URL_REDIRECT_RESP)) << c.pathInfo;
            EXPECT_EQ(page.text, c.location);
        } else {
            EXPECT_TRUE(IsTemplate(page, "/default.htm")) << c.method << " " << c.pathInfo;
        }
    }
    // A request that may not act is sent on without its query, with the
    // marker that makes the page say so (a program's without proof too),
    // and a program's with the Origin of this server with it.
    for (const auto& [headers, location] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {outsideLink, "/diagnostics/?queryLeftOut"},
             {{"Host: 127.0.0.1:2381", "Referer: https://evil.example/"}, "/diagnostics/?queryLeftOut"},
             {{"Host: 127.0.0.1:2381"}, "/diagnostics/?queryLeftOut"},
             {{"Host: 127.0.0.1:2381", "Origin: https://127.0.0.1:2381"}, "/diagnostics/?rediscover=1"}}) {
        // As above, the translated file stays /default.htm and only the address and query change.
        // The query asks for a rediscovery, which is why a request without proof loses it:
        // rediscover=1 becomes the marker queryLeftOut.
        FakeRequest get("GET", "/default.htm", "", headers);
        std::string pathInfo = "/diagnostics", query = "rediscover=1";
        get.ecb.lpszPathInfo = &pathInfo[0];
        get.ecb.lpszQueryString = &query[0];
        get.Run();
        EXPECT_EQ(get.Page().text, location) << headers.back();
    }
}

// The type is overwritten in the server's own buffer, so the new text must fit into the old one.
// "abc" has just enough room for "xml" and its terminator, while "ab" is too short and stays. The
// extension is matched in any letter case and as a whole: .xmlx is not XML.
TEST_F(DiagDispatch, XmlPagesMarkTheirContentType) {
    Identified("100");
    struct Case {
        const char* page;
        const char* contentType;
        const char* after;
    } cases[] = {
        {"/data.XML", "text/plain", "xml"},
        {"/data.xml", "abc", "xml"},
        {"/data.xml", "ab", "ab"},
        {"/data.xmlx", "text/plain", "text/plain"},
        {"/noextension", "text/plain", "text/plain"},
    };
    for (const Case& c : cases) {
        FakeRequest get("GET", c.page, "", {}, c.contentType);
        get.Run();
        // Read from the control block after the request, since the change is made there in place
        // and not in the page sent.
        EXPECT_STREQ(get.ecb.lpszContentType, c.after) << c.page << " " << c.contentType;
    }
}

// A post with a device concerns that device's test, so its cancelTesting must not stop the whole
// run. Without a device the engine gets diagCancel and the factory file records it.
TEST_F(DiagDispatch, StatusPostsCancelOnlyWithoutADevice) {
    Identified("100");
    // The root's station='2' decides which src is marked. With a second station beside it, the
    // test can tell marking the right one from marking them all.
    std::ofstream(program.path + "/factory.xml")
        << "<factory station='2'><src station='1'/><src station='2'/></factory>";
    FakeRequest both("POST", "/status.htm", "device=d1&cancelTesting=1", sameOrigin);
    both.Run();
    // Checked before the second request, because the engine log keeps growing and a diagCancel
    // from there would hide one sent here.
    EXPECT_EQ(program.EngineLog().find("diagCancel"), std::string::npos);

    // The method is written in lower case on purpose: it must count as a POST all the same.
    FakeRequest cancel("post", "/status.htm", "cancelTesting=1", sameOrigin);
    cancel.Run();
    EXPECT_NE(program.EngineLog().find("Execute <diagCancel/>"), std::string::npos);
    XmlObject factory;
    ASSERT_TRUE(factory.LoadFromFile(program.path + "/factory.xml"));
    // Station 2 is the root's own and becomes canceled; station 1 must keep an empty status.
    EXPECT_EQ(factory.FindFirstMatch("src[@station='2']", "")->GetAttributeValue(xmldef::status), "canceled");
    EXPECT_EQ(factory.FindFirstMatch("src[@station='1']", "")->GetAttributeValue(xmldef::status), "");
}

TEST_F(DiagDispatch, ManagementLogPostsAndTheSavePage) {
    // Redirects the machine's state files into the scratch directory. The management log read back
    // below is then the one this test wrote, without entries of the real machine.
    ScopedEnv state("SENTRID_STATE_DIR", scratch.File("state"));
    Identified("100");
    // A plain POST to the log page clears the log and then notes the clearing, so exactly one
    // entry is left and not zero.
    FakeRequest clear("POST", "/hvllog.htm", "", sameOrigin);
    clear.Run();
    std::string log;
    ASSERT_TRUE(ReadMachineStateFile("mgmtlog.xml", log));
    XmlObject entries(log);
    ASSERT_EQ(entries.FindObjects(xmldef::hvlEntry).size(), 1u);
    EXPECT_NE(log.find(">HVL Cleared<"), std::string::npos);

    // The note is entered in a window of its own, so the answer is a page that sends the opener to
    // the log and closes the window.
    FakeRequest entry("POST", "/hvlentry.htm", "maintenanceNote=x", sameOrigin);
    entry.Run();
    EXPECT_EQ(entry.Page().text,
              "<html><body onLoad=\"window.opener.location.href='hvllog.htm';window.close();\"></body></html>");

    // Looking for files, saving a page or the current configuration on the
    // server: only for a local administrator, which a request of another's
    // control block never is; nothing is written. (The status page answers
    // the save itself, with the same refusal.)
    auto directoryEntries = [this] {
        // Counts the entries directly in the program's directory, without going into
        // subdirectories. Compared before and after a request, the number shows whether a save
        // left a file there.
        size_t count = 0;
        for (auto it = std::filesystem::directory_iterator(program.path); it != std::filesystem::directory_iterator();
             ++it)
            ++count;
        return count;
    };
    // The same-origin headers let the forms through to the check of the login, so the refusal
    // comes from the login and not from the origin. saveConfig=%31 decodes to 1 and is refused
    // like the plain form, which shows that the check works on decoded values.
    for (auto page : {std::make_tuple("POST", "/filesave.htm", "saAs=x&saveAs=x"),
                      std::make_tuple("GET", "/testlog.htm", "saAs=x&saveAs=x"),
                      std::make_tuple("GET", "/configrecordheader.htm", "saveConfig=1"),
                      std::make_tuple("POST", "/configrecordheader.htm", "saveConfig=%31")}) {
        // Counted anew in each turn, so one unexpected file fails its own row only.
        size_t before = directoryEntries();
        FakeRequest save(std::get<0>(page), std::get<1>(page), std::get<2>(page), sameOrigin);
        save.Run();
        EXPECT_EQ(save.request.StatusCode, 403u) << std::get<1>(page);
        EXPECT_NE(save.Page().text.find("Only a local administrator can save files on the server."), std::string::npos);
        EXPECT_EQ(directoryEntries(), before) << std::get<1>(page);
    }
    // The survey page's own save of the chosen surveys, and its delete of
    // them: the page again, which tells why (its outcome message), and
    // nothing written or deleted.
    std::ofstream(program.path + "/kept.xml") << "<x/>";
    for (const char* form : {"vm=manage&manageAction=save&path=x.html&configuration0=kept.xml",
                             "vm=manage&manageAction=delete&configuration0=kept.xml"}) {
        SCOPED_TRACE(form);
        FakeRequest survey("POST", "/survey.htm", form, sameOrigin);
        survey.Run();
        // The refusal is told on the survey page itself, so the status stays something other than
        // 403 and the template is sent as usual.
        EXPECT_NE(survey.request.StatusCode, 403u);
        EXPECT_TRUE(IsTemplate(survey.Page(), "/survey.htm"));
        EXPECT_EQ(writeFailed, SurveyWriteRefused);
        // The outcome is a global that the page reads. It is put back so that the second form has
        // to set it by itself.
        writeFailed = SurveyWriteNone;
    }
    // The save must not have created x.html, and the delete must have left kept.xml in place.
    EXPECT_FALSE(std::filesystem::exists(program.path + "/x.html"));
    EXPECT_TRUE(std::filesystem::exists(program.path + "/kept.xml"));
}

// Each kind of failure, from the library's exception to malformed XML, has to end as a complete
// HTML page while the extension still reports success to the server. A failure must not leave the
// lock held or spoil the request after it.
TEST_F(DiagDispatch, ErrorsBecomeTheErrorPageAndTheNextRequestIsServed) {
    const std::string head =
        "<html>\n<head>\n<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>\n"
        "</head>\n<body>\n";
    const std::string tail = "</body>\n</html>\n";
    // body is the part expected between the fixed head and tail. Markup from the engine's message
    // has to appear escaped, the tag-like <!.ProductName> included. For malformed XML only the
    // start of the message is pinned down, which is why the body is searched for and not compared.
    struct Case {
        const char* script;
        std::string body;
    } cases[] = {
        {"throwOn='diagStatus' throwKind='jvr'",
         "Engine failure &lt;b&gt;bold&lt;/b&gt;\n&lt;script&gt;alert(1)&lt;/script&gt;&lt;!.ProductName&gt;\n"},
        {"throwOn='diagStatus' throwKind='std'", "engine broke: &lt;script&gt;alert(2)&lt;/script&gt;\n"},
        // A shortage is told as such, never by the exception's name.
        {"throwOn='diagStatus' throwKind='memory'",
         "No memory is left\nThe server found no memory for this request.\n"},
        {"throwOn='diagStatus' throwKind='other'", "Unexpected error\n"},
        {"malformed='1'", "XML Parsing Error"},
    };
    for (const Case& c : cases) {
        // The request that closes each turn can leave a different stored result, so each row
        // begins with a finished identification and its own script.
        Identified("100");
        program.Script(c.script);
        FakeRequest post("POST", "/passthru.htm", "xmlCommand=%3CdiagStatus%2F%3E", sameOrigin);
        // Sending a command is reserved to the administrator. Any other login would be refused
        // before the engine is called, and the scripted failure would never happen.
        EXPECT_EQ(post.AsAdministrator().Run(), HSE_STATUS_SUCCESS);
        SentPage page = post.Page();
        EXPECT_EQ(page.code, HSE_REQ_SEND_BUFFER_FORM);
        // Head and tail are compared at the two ends, so a page that broke off in the middle or
        // was sent without its frame fails even if the message is in it.
        EXPECT_EQ(page.text.compare(0, head.size(), head), 0) << page.text;
        EXPECT_NE(page.text.find(c.body), std::string::npos) << c.script << "\n" << page.text;
        EXPECT_EQ(page.text.compare(page.text.size() - tail.size(), tail.size(), tail), 0);

        // The lock is free again and the next request is served.
        diagWEXOMutex.Lock(1, __LINE__, nullptr);
        diagWEXOMutex.Unlock();
        // Takes the scripted failure away, so the following page shows how the extension recovers
        // and not the same error again.
        program.Script("percentComplete='100'");
        FakeRequest next("GET", "/blank.htm", "");
        next.Run();
        EXPECT_TRUE(IsTemplate(next.Page(), "/blank.htm")) << c.script;
    }
}

// Only a request of a page of this server or of a program (no browser
// marks) acts; any other is a plain view of its page without its form, and
// the addresses that act by themselves refuse it.
TEST_F(DiagDispatch, RequestsThatActMustComeFromAPageOfThisServer) {
    // An origin is scheme, host and port together, and the rows vary one of the three at a time:
    // http for https, port 2301 for 2381, another host name.
    const std::string here = "https://127.0.0.1:2381";
    // Acts means the form is carried out. PlainView serves the page with its form and query
    // emptied. Refused answers 403, for addresses that act merely by being opened and so have no
    // harmless view.
    enum Outcome { Acts, PlainView, Refused };
    // clang-format off
    struct Case {
        const char* what;
        const char* method;
        const char* page;
        const char* form;
        std::vector<std::string> headers;
        Outcome outcome;
    } cases[] = {
        {"a program's post without proof", "POST", "/about.htm", "testMode=probe", {"Host: 127.0.0.1:2381"}, PlainView},
        {"a program's post with the origin of here", "POST", "/about.htm", "testMode=probe",
         {"Host: 127.0.0.1:2381", "Origin: " + here}, Acts},
        {"a post of a link opened outside", "POST", "/about.htm", "testMode=probe", outsideLink, PlainView},
        {"a post of a sibling site", "POST", "/about.htm", "testMode=probe",
         {"Host: 127.0.0.1:2381", "Sec-Fetch-Site: same-site"}, PlainView},
        {"a fetch mark without a site", "POST", "/about.htm", "testMode=probe",
         {"Host: 127.0.0.1:2381", "Sec-Fetch-Dest: document"}, PlainView},
        {"an opaque origin alone", "POST", "/about.htm", "testMode=probe",
         {"Host: 127.0.0.1:2381", "Origin: null"}, PlainView},
        {"a same-origin fetch without referer", "POST", "/about.htm", "testMode=probe",
         {"Host: 127.0.0.1:2381", "Sec-Fetch-Site: same-origin"}, Acts},
        {"a post from here", "POST", "/about.htm", "testMode=probe", sameOrigin, Acts},
        {"a lower-case post from elsewhere", "post", "/about.htm", "testMode=probe",
         {"Host: 127.0.0.1:2381", "Origin: https://evil.example"}, PlainView},
        {"an opaque origin", "POST", "/about.htm", "testMode=probe",
         {"Host: 127.0.0.1:2381", "Origin: null", "Referer: " + here + "/diagnostics/x.htm"}, PlainView},
        {"a referer from here, which proves nothing", "POST", "/about.htm", "testMode=probe",
         {"Host: 127.0.0.1:2381", "Referer: " + here + "/diagnostics/passthru.htm"}, PlainView},
        {"from here, but a fetch of another site", "POST", "/about.htm", "testMode=probe",
         {"Host: 127.0.0.1:2381", "Referer: " + here + "/diagnostics/passthru.htm", "Sec-Fetch-Site: cross-site"},
         PlainView},
        {"another port", "POST", "/about.htm", "testMode=probe",
         {"Host: 127.0.0.1:2381", "Origin: https://127.0.0.1:2301"}, PlainView},
        {"plain http", "POST", "/about.htm", "testMode=probe",
         {"Host: 127.0.0.1:2381", "Origin: http://127.0.0.1:2381"}, PlainView},
        {"the default port spelt out", "POST", "/about.htm", "testMode=probe",
         {"Host: diag.example", "Origin: https://DIAG.example:443"}, Acts},
        {"two origins", "POST", "/about.htm", "testMode=probe",
         {"Host: 127.0.0.1:2381", "Origin: " + here, "Origin: https://evil.example"}, PlainView},
        {"a look-alike host", "POST", "/about.htm", "testMode=probe",
         {"Host: 127.0.0.1:2381", "Referer: https://127.0.0.1:2381.evil.example/"}, PlainView},
        {"a command in a query", "GET", "/survey.htm", "xmlCommand=%3Cprobe%2F%3E", outsideLink, PlainView},
        {"a program's field in a query without proof", "GET", "/survey.htm", "testMode=probe",
         {"Host: 127.0.0.1:2381"}, PlainView},
        {"advanced mode in a query", "GET", "/survey.htm", "a=1&AdvancedMode=1", outsideLink, PlainView},
        {"a test mode in a query", "GET", "/survey.htm", "testMode=probe", outsideLink, PlainView},
        {"a rediscovery in a query", "GET", "/header.htm", "rediscover=1&currentTab=0||alert(1)", outsideLink, PlainView},
        {"a stop in a query", "GET", "/exit.htm", "killDiags=1", outsideLink, Refused},
        {"a save in a query", "GET", "/status.htm", "saveAs=x", outsideLink, PlainView},
        {"the exit page", "GET", "/exit.htm", "", outsideLink, Refused},
        {"an unattended run", "GET", "/autoquicktest.xml", "", outsideLink, Refused},
        {"the survey snapshot of a link opened outside", "GET", "/surveysnapshot.xml", "", outsideLink, Refused},
        {"the survey snapshot from elsewhere", "GET", "/surveysnapshot.xml", "",
         {"Host: 127.0.0.1:2381", "Sec-Fetch-Site: cross-site"}, Refused},
        {"a plain page", "GET", "/survey.htm", "currentTab=1", outsideLink, PlainView},
        {"a field in a query from here", "GET", "/survey.htm", "testMode=probe", sameOrigin, Acts},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The state is set to values that differ from what the rows ask for: advanced mode off, a
        // test mode other than "probe", tab 0. A field that gets through is then visible, and a
        // row that acts cannot influence the next.
        Identified("100");
        DiagVekServer::advancedMode = false;
        DiagVekServer::testMode = "unattended";
        currentTabIndex = 0;
        // The engine log is appended to across requests, so it is removed to let the checks below
        // expect an empty one.
        std::filesystem::remove(program.path + "/scriptedengine.log");
        FakeRequest request(c.method, c.page, c.form, c.headers);
        request.Run();
        SentPage page = request.Page();
        if (c.outcome == Refused) {
            EXPECT_EQ(request.request.StatusCode, 403u) << c.what;
            EXPECT_NE(page.text.find("Forbidden"), std::string::npos) << c.what;
        } else {
            // Zero here means that no status was set at all, which is how an ordinary page leaves
            // the request.
            EXPECT_EQ(request.request.StatusCode, 0u) << c.what;
            EXPECT_EQ(page.text.find("Forbidden"), std::string::npos) << c.what;
        }
        if (c.outcome == PlainView) {
            EXPECT_TRUE(IsTemplate(page, c.page)) << c.what;
            // The form travels in the body for a POST and in the query for a GET. Both must be
            // empty whatever the method was, or a tag on the page could still read the field.
            EXPECT_STREQ(reinterpret_cast<const char*>(request.ecb.lpbData), "") << c.what;
            EXPECT_STREQ(request.ecb.lpszQueryString, "") << c.what;
        }
        if (c.outcome == Acts) {
            // The rows that act all send testMode=probe, so this one setting is enough to show
            // that the form was taken.
            EXPECT_EQ(DiagVekServer::testMode, "probe") << c.what;
        }
        if (c.outcome != Acts) {
            // Holds for plain views and refusals alike: from outside, not even a status question
            // reaches the engine.
            EXPECT_EQ(program.EngineLog(), "") << c.what;
            EXPECT_FALSE(DiagVekServer::advancedMode) << c.what;
            EXPECT_EQ(DiagVekServer::testMode, "unattended") << c.what;
            EXPECT_EQ(currentTabIndex, 0) << c.what;
        }
    }
}

// The pages with a handler of their own for a POST.
const char* const postedPages[] = {
    "/xmldemo.htm",          "/passthru.htm",          "/quicktest.htm",      "/completetest.htm",
    "/customtest.htm",       "/parameters.htm",        "/debugenable.htm",    "/errorlog.htm",
    "/configrecordmenu.htm", "/scriptload.htm",        "/scripterheader.htm", "/surveymenu.htm",
    "/testlog.htm",          "/reportticket.htm",      "/diagconfig.htm",     "/schedule.htm",
    "/testdefinition.htm",   "/tdefinitionparam.htm",  "/testmenu.htm",       "/status.htm",
    "/teststatus.htm",       "/hvlentry.htm",          "/filesave.htm",       "/hvllog.htm",
    "/survey.htm",           "/configrecordheader.htm"};

// What the diagnostics keep between requests, and the files of the
// program's directory, for a before and after.
struct DiagState {
    // The values are kept as text so that they can be compared and copied simply. files maps each
    // path to its size only; where contents matter, FileTexts is used.
    std::string engineLog, testMode, tab, menu, identified, savedName;
    bool advanced;
    std::map<std::string, std::uintmax_t> files;
    // The two ties must name the same members in the same order. A member added to the struct but
    // not here would be left out of the comparison, and a change to it would pass unnoticed.
    bool operator==(const DiagState& other) const {
        return std::tie(engineLog, testMode, tab, menu, identified, savedName, advanced, files) ==
               std::tie(other.engineLog, other.testMode, other.tab, other.menu, other.identified, other.savedName,
                        other.advanced, other.files);
    }
};

// The engine commands of the log that change something: views ask for the
// job's status and the identification without changing them.
std::string ActingCommands(const std::string& log) {
    // Lines are compared whole, so only the two plain questions are dropped. A log of "Execute
    // <diagID/>" and "Execute <diagCancel/>" leaves just the second, and either question with an
    // attribute added would count as acting. An empty log gives an empty string.
    std::string acting;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line != "Execute <diagJobStatus/>" && line != "Execute <diagID/>")
            acting += line + "\n";
    return acting;
}

DiagState StateOf(const DiagProgram& program) {
    // The struct is filled by position, so the values must follow the order of its members. The
    // engine log goes in filtered, because a plain view may ask the engine for the job's status.
    DiagState state{ActingCommands(program.EngineLog()),
                    DiagVekServer::testMode,
                    std::to_string(currentTabIndex),
                    mostRecentMenuPage,
                    DiagVekServer::IDObject.Get().GetXmlString(),
                    saveAsFileName,
                    DiagVekServer::advancedMode,
                    {}};
    // The engine's log file is left out because it also grows with those harmless questions; what
    // matters in it is already in engineLog.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(program.path))
        if (entry.is_regular_file() && entry.path().filename() != "scriptedengine.log")
            state.files[entry.path().string()] = entry.file_size();
    return state;
}

// Every field the diagnostics pages take, at once and one by one, posted
// and in the query of every page with a handler and of the fixed
// addresses, with each of a browser's signs of another site or of a link
// opened from outside the browser: nothing the diagnostics keep changes, no
// engine command is sent and no file is written. The same requests from a
// page of this server or from a program do act.
TEST_F(DiagDispatch, NoFieldActsForAnotherSite) {
    // Keeps the machine's state files in the scratch directory while requests try to change them.
    ScopedEnv state("SENTRID_STATE_DIR", scratch.File("state"));
    // Gives a cancel something to mark: if one got through, the status written for station 1 would
    // change the file's size and with it the state compared below.
    std::ofstream(program.path + "/factory.xml") << "<factory station='1'><src station='1'/></factory>";
    // An entry can hold several fields that only work together, such as a rediscovery with its tab
    // and menu page, so each entry is sent as one form.
    const std::vector<std::string> fields = {"xmlCommand=%3CdiagCancel%2F%3E",
                                             "testMode=interactive",
                                             "advancedMode=1",
                                             "killDiags=1",
                                             "saveAs=x",
                                             "saAs=x",
                                             "rediscover=1&currentTab=3&mostRecentMenu=logmenu.htm",
                                             "saveConfig=1",
                                             "cancelTesting=1",
                                             "clearerrorlog=1",
                                             "maintenanceNote=x",
                                             "vm=manage&manageAction=save&path=x.html",
                                             "cards=1",
                                             "device=d1&test=t1&response=Yes",
                                             "hvlEntry1=on",
                                             "level=Advanced",
                                             "loops=2&testList=a"};
    // Joined with "&" between entries and none in front. Sent together, the fields show whether
    // one of them opens the way for another.
    std::string all;
    for (const std::string& field : fields)
        all += (all.empty() ? "" : "&") + field;
    std::vector<std::string> forms = fields;
    forms.push_back(all);
    // None of these rows carries proof of coming from this server. They include a Referer that
    // differs only in its port and navigation marks without an initiating site.
    const std::vector<std::vector<std::string>> otherSites = {
        {"Host: 127.0.0.1:2381", "Sec-Fetch-Site: cross-site", "Referer: https://evil.example/"},
        outsideLink,
        {"Host: 127.0.0.1:2381", "Sec-Fetch-Site: none"},
        {"Host: 127.0.0.1:2381", "Sec-Fetch-Site: same-site"},
        {"Host: 127.0.0.1:2381", "Sec-Fetch-Mode: navigate"},
        {"Host: 127.0.0.1:2381", "Origin: null"},
        {"Host: 127.0.0.1:2381", "Origin: https://evil.example"},
        {"Host: 127.0.0.1:2381", "Referer: https://127.0.0.1:2301/diagnostics/survey.htm"},
    };
    // Addresses that act or read fields without a posting handler. Together with the 26 posted
    // pages this makes 33.
    std::vector<std::string> pages = {
        "/header.htm",           "/about.htm",          "/exit.htm",      "/autoquicktest.xml",
        "/autocompletetest.xml", "/surveysnapshot.xml", "/slotverify.htm"};
    for (const char* page : postedPages)
        pages.push_back(page);
    Identified("100");
    DiagVekServer::testMode = "unattended";
    // Taken after the identification and the test mode are set, since both are part of what is
    // compared.
    DiagState before = StateOf(program);
    int runs = 0;
    for (const std::string& page : pages)
        for (const std::string& form : forms)
            for (const char* method : {"GET", "POST"})
                for (const auto& headers : otherSites) {
                    FakeRequest request(method, page, form, headers);
                    request.Run();
                    // Counts 33 pages, 18 forms (17 entries and their combination), 2 methods and
                    // 8 sets of headers, 9504 requests in all.
                    ++runs;
                    // Stops at the first change: the comparison is with one fixed state, so every
                    // later request would fail as well and bury the one that caused it.
                    ASSERT_TRUE(StateOf(program) == before)
                        << method << " " << page << "?" << form << " " << headers.back() << "\n"
                        << program.EngineLog();
                    // A page that is not refused has to be the ordinary template, which rules out
                    // a result or error page produced by a handler.
                    if (request.request.StatusCode != 403u) {
                        EXPECT_TRUE(IsTemplate(request.Page(), page)) << method << " " << page << "?" << form;
                    }
                }
    // Guards against empty lists, with which the loops would pass without having sent anything.
    EXPECT_GT(runs, 0);

    // From a page of this server the same fields act.
    FakeRequest command("POST", "/passthru.htm", "xmlCommand=%3CdiagCancel%2F%3E", sameOrigin);
    // The counterpart to the loops: the same fields do have an effect when the request may act.
    // Otherwise unchanged state could just mean that the fields do nothing.
    command.AsAdministrator().Run();
    EXPECT_NE(program.EngineLog().find("diagCancel"), std::string::npos);
    FakeRequest rediscovery("GET", "/header.htm", "rediscover=1&currentTab=3&mostRecentMenu=logmenu.htm", sameOrigin);
    rediscovery.Run();
    EXPECT_EQ(currentTabIndex, 3);
    FakeRequest mode("GET", "/about.htm", "advancedMode=1&testMode=interactive", sameOrigin);
    // The advanced mode is taken from the administrator only, so both fields need this login to be
    // seen acting in one request.
    mode.AsAdministrator().Run();
    EXPECT_TRUE(DiagVekServer::advancedMode);
    EXPECT_EQ(DiagVekServer::testMode, "interactive");
    // And from a program with the Origin of this server.
    FakeRequest programMode("GET", "/about.htm", "testMode=unattended",
                            {"Host: 127.0.0.1:2381", "Origin: https://127.0.0.1:2381"});
    programMode.Run();
    EXPECT_EQ(DiagVekServer::testMode, "unattended");
    FakeRequest programRediscovery("GET", "/header.htm", "rediscover=1&currentTab=2&mostRecentMenu=logmenu.htm", {});
    // With an empty list of headers the rediscovery acts too: the tab goes from the 3 set above to
    // 2.
    programRediscovery.Run();
    EXPECT_EQ(currentTabIndex, 2);
}

// The texts of the files under a directory, by path.
std::map<std::string, std::string> FileTexts(const std::string& directory) {
    // Compares contents and not sizes, so an overwrite of equal length is noticed. A directory
    // that does not exist gives an empty map, because the recursive iterator would throw on it.
    std::map<std::string, std::string> texts;
    if (std::filesystem::exists(directory))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
            if (entry.is_regular_file())
                texts[entry.path().string()] = diagtest::ReadFile(entry.path().string());
    return texts;
}

// Every refusal is decided before the page's handler, a tag or an engine
// command acts: each page's POST, with the fields that make it act (clear a
// log, start a test, write a project, schedule, change a setting, take a
// note), refused for each reason that applies to a lower login from a page
// of this server, changes nothing: no engine command, no file of the
// program's or of the machine's, nothing the diagnostics keep.
TEST_F(DiagDispatch, ARefusedRequestHasChangedNothing) {
    ScopedEnv state("SENTRID_STATE_DIR", scratch.File("state"));
    // As in the test before, so that a cancel which got through would leave a mark in a file.
    std::ofstream(program.path + "/factory.xml") << "<factory station='1'><src station='1'/></factory>";
    // One form with fields for many pages, so that a handler finds something to act on whichever
    // page receives it. It has no saveAs and no xmlCommand: the reasons below add these, and one
    // of them alone then explains the refusal.
    const std::string acting =
        "testList=a&loops=2&device=d1&test=t1&response=Yes&cancelTesting=1&clearerrorlog=1&maintenanceNote=x"
        "&hvlEntry1=on&level=Advanced&fileName=refused.tdf&numTests=0&task=quick&hour=1&minute=2"
        "&vm=manage&manageAction=save&path=x.html&configuration0=kept.xml&saAs=x&testMode=interactive";
    // Says who would have been allowed, or that the save name itself is wrong. The last kind is
    // recognised by its message and not by a status code.
    enum Refusal { LocalAdministrator, Administrator, BadName };
    // Each form is refused for a reason independent of the page. SAVEAS must be caught like
    // saveAs, and %01 decodes to a control byte inside the file name.
    struct Reason {
        const char* what;
        std::string form;
        Refusal refusal;
    } reasons[] = {
        {"a save on the server", acting + "&saveAs=kept", LocalAdministrator},
        {"a save alone", "saveAs=kept", LocalAdministrator},
        {"a save named in another letter case", acting + "&SAVEAS=kept", LocalAdministrator},
        {"an engine command", acting + "&xmlCommand=%3CdiagCancel%2F%3E", Administrator},
        {"a save name with a control byte", acting + "&saveAs=a%01b", BadName},
    };
    // Pages whose very POST only a local administrator's may send; the
    // administrator's own pages.
    const std::set<std::string> localAdministratorPosts = {"/filesave.htm", "/reportticket.htm"};
    const std::set<std::string> administratorPages = {"/passthru.htm", "/diagconfig.htm", "/debugenable.htm"};
    Identified("100");
    DiagVekServer::testMode = "unattended";
    std::ofstream(program.path + "/kept.xml") << "<x/>";
    FakeRequest clear("POST", "/hvllog.htm", "", sameOrigin);
    // Clearing the log writes the first machine state file. Without it there would be nothing
    // whose change could be noticed, and the comparison would be between two empty maps.
    clear.Run();
    // Must come after kept.xml and the clearing, or these preparations would themselves count as
    // changes.
    const DiagState before = StateOf(program);
    const std::map<std::string, std::string> machine = FileTexts(scratch.File("state"));
    ASSERT_FALSE(machine.empty());
    // Checks the three places a handler could leave a trace: the program and the diagnostics'
    // globals, the machine's files, and the outcome of a survey write. The outcome is put back
    // afterwards so that one failure is not reported again for each later request.
    auto unchanged = [&](const std::string& what) {
        EXPECT_TRUE(StateOf(program) == before) << what << "\n" << program.EngineLog();
        EXPECT_TRUE(FileTexts(scratch.File("state")) == machine) << what;
        EXPECT_EQ(writeFailed, SurveyWriteNone) << what;
        writeFailed = SurveyWriteNone;
    };
    for (const char* page : postedPages) {
        for (const Reason& reason : reasons) {
            std::string what = std::string(page) + ": " + reason.what;
            FakeRequest request("POST", page, reason.form, sameOrigin);
            request.Run();
            // The bad name is answered with a page that tells it. The status page is excepted from
            // the 403 check for saves because it answers them itself; an engine command is refused
            // there like anywhere else. Whatever the answer, nothing may have changed.
            if (reason.refusal == BadName) {
                EXPECT_NE(request.Page().text.find("Bad filename format"), std::string::npos) << what;
            } else if (std::string(page) != "/status.htm" || reason.refusal == Administrator) {
                EXPECT_EQ(request.request.StatusCode, 403u) << what;
            }
            unchanged(what);
        }
        // Here the form holds no saveAs, so the refusal comes from posting to this page at all.
        if (localAdministratorPosts.count(page)) {
            FakeRequest request("POST", page, acting, sameOrigin);
            request.Run();
            EXPECT_EQ(request.request.StatusCode, 403u) << page;
            EXPECT_NE(request.Page().text.find("Only a local administrator"), std::string::npos) << page;
            unchanged(page);
        }
        // Likewise for the administrator's pages: the post is refused for the page's sake, without
        // a command in the form.
        if (administratorPages.count(page)) {
            FakeRequest request("POST", page, acting, sameOrigin);
            request.Run();
            EXPECT_EQ(request.request.StatusCode, 403u) << page;
            unchanged(page);
        }
    }
    // A query that saves, or ticks the management log's entries, and
    // another site's request to a page that acts by itself.
    for (const char* page : {"/hvllog.htm", "/testlog.htm", "/errorlog.htm", "/survey.htm", "/autoquicktest.xml"}) {
        // A GET carries these fields in its query, where they must be stopped just as in a posted
        // form. The headers are those of this server, so the login is the reason and not the
        // origin.
        FakeRequest request("GET", page, "hvlEntry1=on&saveAs=kept", sameOrigin);
        request.Run();
        EXPECT_EQ(request.request.StatusCode, 403u) << page;
        unchanged(page);
    }
    // The survey page's save and delete of saved surveys tell their refusal
    // on the page: nothing else of the form acts either.
    for (const char* form : {"vm=manage&manageAction=delete&configuration0=kept.xml&rediscover=1",
                             "vm=manage&manageAction=save&path=x.html&configuration0=kept.xml&rediscover=1"}) {
        // rediscover=1 is in the form as a probe: if it were taken, the stored identification
        // would change and the Loading page would come in place of the survey page.
        FakeRequest request("POST", "/survey.htm", form, sameOrigin);
        request.Run();
        EXPECT_EQ(writeFailed, SurveyWriteRefused) << form;
        EXPECT_TRUE(IsTemplate(request.Page(), "/survey.htm"));
        writeFailed = SurveyWriteNone;
        EXPECT_TRUE(StateOf(program) == before) << form;
    }
}

// A local administrator's POST that saves its page saves it as it stands:
// the log page's own clear, a test start or a note of the same form do not
// happen, and the page is served to save itself.
TEST_F(DiagDispatch, APostThatSavesActsOnNothingElse) {
    // The machine's files are compared below, so they must be the test's own.
    ScopedEnv state("SENTRID_STATE_DIR", scratch.File("state"));
    Identified("100");
    FakeRequest clear("POST", "/hvllog.htm", "", sameOrigin);
    // Puts an entry into the management log, so that a second clearing or an added note would show
    // in its text.
    clear.Run();
    const DiagState before = StateOf(program);
    const std::map<std::string, std::string> machine = FileTexts(scratch.File("state"));
    for (const char* page : {"/testlog.htm", "/errorlog.htm", "/hvllog.htm", "/quicktest.htm", "/status.htm",
                             "/scripterheader.htm", "/hvlentry.htm"}) {
        // Mixes the save with fields the listed pages would act on: a start of tests, a note, a
        // cancel and a project to write. Only the save may count.
        FakeRequest request("POST", page,
                            "saveAs=kept&testList=a&maintenanceNote=x&cancelTesting=1&fileName=p.tdf&numTests=0",
                            sameOrigin);
        request.AsAdministrator().Run();
        EXPECT_NE(request.request.StatusCode, 403u) << page;
        EXPECT_TRUE(IsTemplate(request.Page(), page)) << page;
        // The compared state includes the save name, so this also shows that the name does not
        // stay behind for the next request.
        EXPECT_TRUE(StateOf(program) == before) << page << "\n" << program.EngineLog();
        EXPECT_TRUE(FileTexts(scratch.File("state")) == machine) << page;
    }
}

// Walks through the two mode fields on a page without a handler of its own, which shows that they
// are read for a page in general and not by one handler.
TEST_F(DiagDispatch, FormFieldsOnAnyPage) {
    Identified("100");
    // Only the administrator's request changes the advanced mode, on any
    // page; the field from any other login is ignored.
    struct Case {
        // before is the advanced mode going in and advanced the one expected after. "yes" turns
        // the mode off, so it does not count as 1. In advancedMode=1&advancedMode=0 the first
        // value does not win. The last row shows the fields judged separately: another login's
        // advanced mode is ignored while its test mode is taken.
        const char* form;
        bool administrator, before, advanced;
        const char* testMode;
    } cases[] = {
        {"advancedMode=1", true, false, true, "unattended"},
        {"advancedMode=yes", true, true, false, "unattended"},
        {"advancedMode=1&advancedMode=0", true, false, false, "unattended"},
        {"testMode=interactive", true, true, true, "interactive"},
        {"advancedMode=1", false, false, false, "unattended"},
        {"advancedMode=0", false, true, true, "unattended"},
        {"advancedMode=1&testMode=interactive", false, false, false, "interactive"},
    };
    for (const Case& c : cases) {
        // Both modes are set for each row, since the previous row may have changed either.
        DiagVekServer::advancedMode = c.before;
        DiagVekServer::testMode = "unattended";
        FakeRequest get("GET", "/about.htm", c.form, sameOrigin);
        if (c.administrator)
            get.AsAdministrator();
        get.Run();
        EXPECT_EQ(DiagVekServer::advancedMode, c.advanced) << c.form << " " << c.administrator;
        EXPECT_EQ(DiagVekServer::testMode, c.testMode) << c.form;
    }
    // The test menu's post keeps the test mode, and an absent one empties it.
    FakeRequest menu("POST", "/testmenu.htm", "other=1", sameOrigin);
    menu.Run();
    // The last row above left "interactive", so the empty value can only come from this post.
    EXPECT_EQ(DiagVekServer::testMode, "");
}

}  // namespace

namespace {

// Tests look for these sentences inside the page sent, so they must match the extension's wording
// exactly. Which of them appears shows which rule refused the request.
const char* const commandRefused = "Only the administrator can send commands to the engine.";
const char* const configurationRefused = "Only the administrator can change the engine configuration or debug output.";
const char* const stopRefused = "Only the administrator can stop the server.";

// What only the administrator may ask, from a page of this server: anyone
// else gets the refusal, which names what was refused, before any handler
// runs (no engine command, no debug output, no configuration written); the
// administrator's request is served.
TEST_F(DiagDispatch, OnlyTheAdministratorSendsCommandsReconfiguresAndStops) {
    // refused is the sentence expected for everyone but the administrator. When a command and a
    // stop come together, the command is what the refusal names.
    struct Case {
        const char* what;
        const char* method;
        const char* page;
        const char* form;
        const char* refused;
    } cases[] = {
        {"a command on its page", "POST", "/passthru.htm", "xmlCommand=%3CdiagStatus%2F%3E", commandRefused},
        {"a command in another page's form", "POST", "/quicktest.htm", "a=1&xmlCommand=%3CdiagStatus%2F%3E",
         commandRefused},
        {"a command in a query", "GET", "/survey.htm", "xmlCommand=%3CdiagStatus%2F%3E", commandRefused},
        {"a command beside the stop", "GET", "/exit.htm", "killDiags=1&xmlCommand=%3CdiagStatus%2F%3E", commandRefused},
        {"the command page", "GET", "/passthru.htm", "", commandRefused},
        {"the engine configuration", "POST", "/diagconfig.htm",
         "threads=1&foundScripts=none&configXML=", configurationRefused},
        {"the engine configuration page", "GET", "/diagconfig.htm", "", configurationRefused},
        {"its frame", "GET", "/configframe.htm", "", configurationRefused},
        {"debug output", "POST", "/debugenable.htm", "debugEnableCheckbox=on", configurationRefused},
        {"the configuration check's program", "GET", "/setupaudit.htm", "",
         "Only the administrator can start programs on the server."},
        {"the stop", "GET", "/exit.htm", "killDiags=1", stopRefused},
    };
    for (const Case& c : cases) {
        Identified("100");
        // The administrator's half of an earlier row may have switched debug output on or left a
        // log or a configuration file. All are taken back so that their absence below speaks for
        // this row.
        EnableDebugOutput(false);
        std::filesystem::remove(program.path + "/scriptedengine.log");
        std::filesystem::remove(program.path + "/diagconfig.xml");
        FakeRequest request(c.method, c.page, c.form, sameOrigin);
        request.Run();
        EXPECT_EQ(request.request.StatusCode, 403u) << c.what;
        EXPECT_NE(request.Page().text.find(c.refused), std::string::npos) << c.what << ": " << request.Page().text;
        EXPECT_EQ(program.EngineLog(), "") << c.what;
        EXPECT_FALSE(DebugOutputEnabled()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(program.path + "/diagconfig.xml")) << c.what;

        // The very same request with only the login changed, which shows that the refusal depended
        // on nothing else.
        FakeRequest administrator(c.method, c.page, c.form, sameOrigin);
        administrator.AsAdministrator().Run();
        EXPECT_NE(administrator.request.StatusCode, 403u) << c.what;
        // Where a command was sent, being served is not enough: it must have reached the engine.
        if (std::string(c.form).find("xmlCommand") != std::string::npos) {
            EXPECT_NE(program.EngineLog().find("diagStatus"), std::string::npos) << c.what;
        }
        if (std::string(c.page) == "/debugenable.htm") {
            EXPECT_TRUE(DebugOutputEnabled());
        }
    }
    // The debug output row ends with the administrator's request, which leaves this global
    // switched on.
    EnableDebugOutput(false);
    // The diagnostics pages themselves, and a blank command field, serve
    // everyone.
    for (const char* page : {"/survey.htm", "/quicktest.htm", "/testlog.htm", "/exit.htm"}) {
        // An xmlCommand without a value is no command: these pages are served to another login,
        // with no status set.
        FakeRequest request("GET", page, "xmlCommand=", sameOrigin);
        request.Run();
        EXPECT_EQ(request.request.StatusCode, 0u) << page;
        EXPECT_TRUE(IsTemplate(request.Page(), page)) << page;
    }
}

}  // namespace

namespace {

std::string UpperCase(std::string text) {
    // toupper is only defined for values of unsigned char, so a char that may be negative is
    // converted first.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The spellings of a page under which the server serves it: letter case,
// the template's own ".frm" name, "." segments and runs of slashes.
std::vector<std::string> Spellings(const std::string& page) {
    // page is a bare name without slash or extension and must not be empty, since the rest is
    // taken from its second character on. "exit" becomes "Exit".
    std::string capital = UpperCase(page.substr(0, 1)) + page.substr(1);
    // Gives eleven spellings, for "exit" from "/exit.HTM" over "/EXIT.HTM" to "/.//./exit.frm".
    // The ordinary "/exit.htm" comes last, so the plain form passes the same checks as the unusual
    // ones.
    return {"/" + page + ".HTM",      "/" + page + ".Htm",  "/" + UpperCase(page) + ".HTM",
            "/" + capital + ".htm",   "/" + page + ".frm",  "/" + page + ".FRM",
            "/./" + page + ".htm",    "//" + page + ".htm", "/././" + page + ".HTM",
            "/.//./" + page + ".frm", "/" + page + ".htm"};
}

// Every spelling of an administrator's page is that page: anyone else gets
// the refusal before any of it is sent or acts, by GET and by POST; the
// administrator gets the page from the file the server translated.
TEST_F(DiagDispatch, EverySpellingOfAnAdministratorsPageIsThatPage) {
    // Each page is paired with its own refusal, so a spelling that was refused under a different
    // page's rule would be noticed.
    const std::pair<const char*, const char*> pages[] = {{"configframe", configurationRefused},
                                                         {"diagconfig", configurationRefused},
                                                         {"debugenable", configurationRefused},
                                                         {"passthru", commandRefused},
                                                         {"setupaudit",
                                                          "Only the administrator can start programs on the server."}};
    for (const auto& [page, refused] : pages)
        for (const std::string& spelling : Spellings(page))
            for (const char* method : {"GET", "POST"}) {
                SCOPED_TRACE(std::string(method) + " " + spelling);
                Identified("100");
                std::filesystem::remove(program.path + "/scriptedengine.log");
                // The posted fields would switch on debug output or write a configuration if a
                // spelling slipped past the check. A GET brings none, so there the refusal
                // concerns the page alone.
                std::string form = std::string(method) == "POST" ? "debugEnableCheckbox=on&threads=1" : "";
                FakeRequest request(method, spelling, form, sameOrigin);
                request.Run();
                EXPECT_EQ(request.request.StatusCode, 403u);
                EXPECT_NE(request.Page().text.find(refused), std::string::npos);
                EXPECT_EQ(program.EngineLog(), "");
                EXPECT_FALSE(DebugOutputEnabled());

                // A GET even in the turn for POST: the administrator's debug form would really
                // switch the output on and upset the check in the next turn.
                FakeRequest administrator("GET", spelling, "", sameOrigin);
                administrator.AsAdministrator().Run();
                EXPECT_NE(administrator.request.StatusCode, 403u);
                // The path sent keeps the spelling of the request: for "//passthru.htm" it is the
                // pages' directory followed by exactly that.
                EXPECT_TRUE(IsTemplate(administrator.Page(), spelling));
            }
}

// The stop is read from its field in any letter case (the exit page's
// tag reads it so): so is the check of who may ask for it, under every
// spelling of the exit page, from the query and from a posted form.
TEST_F(DiagDispatch, TheStopInAnyLetterCaseIsTheAdministratorsOnly) {
    // Five spellings of the field, eleven of the page and two methods make 110 requests. The last
    // field follows another one, so the name must be found anywhere in the form. No identification
    // is set, because the exit page is not replaced by the Loading page.
    for (const char* field : {"killDiags=1", "KILLDIAGS=1", "killdiags=1", "KillDiags=1", "a=2&kIlLdIaGs=1"})
        for (const std::string& spelling : Spellings("exit"))
            for (const char* method : {"GET", "POST"}) {
                SCOPED_TRACE(std::string(method) + " " + spelling + "?" + field);
                FakeRequest request(method, spelling, field, sameOrigin);
                request.Run();
                EXPECT_EQ(request.request.StatusCode, 403u);
                SentPage page = request.Page();
                // The refusal is sent as finished text. Had the template gone out instead, its tag
                // could have carried out the stop.
                EXPECT_EQ(page.code, static_cast<uint32_t>(HSE_REQ_SEND_BUFFER_FORM));
                EXPECT_NE(page.text.find(stopRefused), std::string::npos);
            }
    // The exit page itself, without the stop, serves everyone.
    FakeRequest view("GET", "/EXIT.HTM", "killDiags=0", sameOrigin);
    view.Run();
    // killDiags=0 names the field without asking for the stop, so the check must look at the value
    // too.
    EXPECT_NE(view.request.StatusCode, 403u);
    EXPECT_TRUE(IsTemplate(view.Page(), "/EXIT.HTM"));
}

}  // namespace
