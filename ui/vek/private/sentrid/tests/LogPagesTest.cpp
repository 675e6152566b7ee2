// The test log and error log pages on fixture logs (the test log through
// the scripted engine's reply, the error log from its file), their clear
// posts through the dispatch, and the page's save step at its end.
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"
#include "ui/vek/private/sentrid/tests/FakeDiagRequest.h"

#include "testsupport/webserver/CapturingWriter.h"
#include "ui/vek/private/sentrid/pages/LogPages.h"
#include "ui/vek/private/sentrid/tests/MediaFakes.h"
#include "testsupport/ScopedEnv.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using diagtest::DiagProgram;
using diagtest::FakeRequest;
using diagtest::ReadFile;

const std::vector<std::string> sameOrigin = {"Host: 127.0.0.1:2381", "Origin: https://127.0.0.1:2381"};

using diagtest::Has;

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The rows of the scrolling table (between its start and its end).
std::string ScrollRows(const std::string& page, const std::string& tableStart) {
    std::string start = "<div style='height:310px;overflow:auto'>\n" + tableStart + "\n";
    size_t begin = page.find(start);
    size_t end = page.find("</table>\n</div>\n", begin);
    if (begin == std::string::npos || end == std::string::npos)
        return "(no scrolling table)";
    return page.substr(begin + start.size(), end - begin - start.size());
}

class LogPages : public ::testing::Test {
protected:
    ScratchDir scratch;
    DiagProgram program{scratch.File("program")};
    MediaFakes fakes{scratch, program.path};  // the report writer unmounts the diskette
    ScopedEnv factory{"FACTORY", std::nullopt};
    ScopedEnv quillon{"QUILLON", std::nullopt};

    void SetUp() override { DiagVekServer::IDObject = XmlObject("<diagOutput percentComplete='100'/>"); }

    // The page tag's text for a request with the query.
    static std::string Run(TagHandler handler, const std::string& query = "") {
        FakeRequest request("GET", "/x.htm", query);
        CapturedPage().clear();
        EXPECT_EQ(handler(&request.ecb, CapturingWriter, 0), 1);
        return CapturedPage();
    }
    std::string TestLogOf(const std::string& log, const std::string& query = "") {
        std::ofstream(program.path + "/testlog-reply.xml") << log;
        program.Script("testLogFile='testlog-reply.xml'");
        return Run(TestLog, query);
    }
    std::string ErrorLogOf(const std::string& log, const std::string& query = "") {
        std::ofstream(program.path + "/errorlog.xml") << log;
        return Run(ErrorLog, query);
    }
};

const char testTable[] = "<table width=100%>";

TEST_F(LogPages, TheTestLogShowsARowPerTest) {
    struct Case {
        const char* what;
        const char* log;
        const char* rows;
        bool button;
    } cases[] = {
        {"an empty log", "<diagOutput/>", "", false},
        {"3 passed and 2 failed",
         "<diagOutput><TestLogRecord TestCaption='Disk, Read' PassedCount='3' FailedCount='2' testTime='0:01'/>"
         "</diagOutput>",
         "  <tr bgcolor=''>\n    <td width=500><img src='failed.gif'>&nbsp;&nbsp;Disk, Read</td>\n"
         "    <td width=150 align=center>5</td>\n    <td width=100 align=center>2</td>\n"
         "    <td align=center>0:01</td>\n  </tr>\n",
         true},
        {"no failed count, colours alternate, texts escaped",
         "<diagOutput><TestLogRecord TestCaption='a' PassedCount='1'/>"
         "<testlogrecord TestCaption='b' failedcount='0' PassedCount='x'/>"
         "<TestLogRecord TestCaption='&lt;b&gt;c' FailedCount='1' testTime='&lt;i&gt;'/></diagOutput>",
         "  <tr bgcolor=''>\n    <td width=500><img src='ok.gif'>&nbsp;&nbsp;a</td>\n"
         "    <td width=150 align=center>1</td>\n    <td width=100 align=center>0</td>\n"
         "    <td align=center></td>\n  </tr>\n"
         "  <tr bgcolor='#eeeeee'>\n    <td width=500><img src='ok.gif'>&nbsp;&nbsp;b</td>\n"
         "    <td width=150 align=center>0</td>\n    <td width=100 align=center>0</td>\n"
         "    <td align=center></td>\n  </tr>\n"
         "  <tr bgcolor=''>\n    <td width=500><img src='failed.gif'>&nbsp;&nbsp;&lt;b&gt;c</td>\n"
         "    <td width=150 align=center>1</td>\n    <td width=100 align=center>1</td>\n"
         "    <td align=center>&lt;i&gt;</td>\n  </tr>\n",
         true},
    };
    for (const Case& c : cases) {
        std::string page = TestLogOf(c.log);
        EXPECT_EQ(page.rfind("<script language=Javascript>\nfunction ClearLog(){\n  if (window.confirm('Are you sure "
                             "that you want to clear the log?'))\n    document.testLogForm.submit();\n}\n</script>\n"
                             "<table>\n<tr valign=top><td class='head'>Test Log</td></tr>\n</table><hr>\n"
                             "<table width=100%>\n  <tr class=heading>\n    <td class=heading width=500>Device, "
                             "Test</td>\n",
                             0),
                  0u)
            << c.what << "\n"
            << page;
        EXPECT_EQ(ScrollRows(page, testTable), c.rows) << c.what;
        EXPECT_EQ(Has(page, "Clear Test Log"), c.button) << c.what;
        EXPECT_TRUE(Has(page, "<form name='testLogForm' method='post'>\n")) << c.what;
        EXPECT_EQ(page.substr(page.size() - 8), "</form>\n") << c.what;
    }
}

const char errorTable[] = "<table width=100% cellspacing=0 cellpadding=0>";

TEST_F(LogPages, TheErrorLogShowsARowPerError) {
    struct Case {
        const char* what;
        const char* log;
        bool factoryStation;
        const char* rows;
        bool button;
    } cases[] = {
        {"no file", nullptr, false, "", false},
        {"an empty log", "<diagOutput/>", false, "", false},
        {"a record without test results", "<diagOutput><ErrorLogRecord FailedCount='1'/></diagOutput>", false, "",
         true},
        {"two errors in one record",
         "<diagOutput><ErrorLogRecord time='t1' FailedCount='3'>"
         "<testResult TestCaption='Disk, Read'><error caption='Bad sector' errorCode='E1'>sector 9"
         "<repairAction>Replace the disk.</repairAction></error></testResult>"
         "<testResult TestCaption='other'><error caption='Slow' errorCode='E2'/></testResult>"
         "</ErrorLogRecord></diagOutput>",
         false,
         "  <tr bgcolor=''>\n    <td width=150>Disk, Read&nbsp;<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
         "sector 9\n</td>\n    <td width=100>\nBad sector</td>\n"
         "    <td width=300 id='repairAction0'>Replace the disk.</td>\n    <td width=50>3&nbsp;</td>\n"
         "    <td width=50>E1</td>\n  </tr>\n"
         "  <tr bgcolor='#eeeeee'>\n    <td width=150>&nbsp;\n</td>\n    <td width=100>\nSlow</td>\n"
         "    <td width=300 id='repairAction0'></td>\n    <td width=50>&nbsp;</td>\n"
         "    <td width=50>E2</td>\n  </tr>\n",
         true},
        {"an empty caption writes no row and keeps the colour; factory time first; escaped",
         "<diagOutput><ErrorLogRecord time='t1' FailedCount='1'>"
         "<testResult TestCaption='A'><error caption='' errorCode='E0'/></testResult>"
         "<testResult TestCaption='B'/></ErrorLogRecord>"
         "<ErrorLogRecord time='&lt;t2&gt;' FailedCount='2'><testResult TestCaption='&lt;C&gt;'>"
         "<error caption='&lt;s&gt;' errorCode='&lt;E&gt;'><repairAction>&lt;r&gt;</repairAction></error>"
         "</testResult></ErrorLogRecord></diagOutput>",
         true,
         "  <tr bgcolor=''>\n    <td width=150>&lt;C&gt;&nbsp;\n</td>\n    <td width=100>\n&lt;t2&gt;<br>\n"
         "&lt;s&gt;</td>\n    <td width=300 id='repairAction1'>&lt;r&gt;</td>\n    <td width=50>2&nbsp;</td>\n"
         "    <td width=50>&lt;E&gt;</td>\n  </tr>\n",
         true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(program.path + "/errorlog.xml");
        ScopedEnv station("FACTORY", c.factoryStation ? std::optional<std::string>("1") : std::nullopt);
        std::string page = c.log ? ErrorLogOf(c.log) : Run(ErrorLog);
        EXPECT_EQ(page.rfind("<SCRIPT Language='JavaScript'>\nfunction saveConfig()\n{\n  if (document.all)\n"
                             "    document.execCommand('SaveAs');\n  else\n    location = "
                             "\"errorlog.htm?saveConfig=2\";\n}\nfunction ClearLog(){\n",
                             0),
                  0u)
            << c.what << "\n"
            << page;
        EXPECT_TRUE(Has(page,
                        "</SCRIPT>\n<form name='errorLogForm' method='post'>\n<table>\n<tr valign=top><td "
                        "class='head'>Error Log</td></tr>\n</table><hr>\n"))
            << c.what;
        EXPECT_EQ(ScrollRows(page, errorTable), c.rows) << c.what;
        EXPECT_EQ(Has(page, "Clear Error Log"), c.button) << c.what;
        EXPECT_EQ(page.substr(page.size() - 8), "</form>\n") << c.what;
    }
    EXPECT_TRUE(Has(program.EngineLog(), "Execute <diagErrorLog/>")) << program.EngineLog();
}

TEST_F(LogPages, TheErrorLogFileIsInTheLogDirectoryJoinedAsItStands) {
    std::filesystem::create_directories(program.path + "/logs");
    const char record[] =
        "<diagOutput><ErrorLogRecord FailedCount='1'><testResult TestCaption='%s'>"
        "<error caption='x'/></testResult></ErrorLogRecord></diagOutput>";
    auto log = [&](const char* caption) {
        char text[512];
        std::snprintf(text, sizeof text, record, caption);
        return std::string(text);
    };
    std::ofstream(program.path + "/logs/errorlog.xml") << log("inside");
    std::ofstream(program.path + "/logserrorlog.xml") << log("joined");
    std::ofstream(program.path + "/errorlog.xml") << log("here");
    struct Case {
        const char* config;
        const char* file;
        const char* caption;
    } cases[] = {{"<diagConfig/>", "./errorlog.xml", "here"},
                 {"<diagConfig><logDirectory name='logs/'/></diagConfig>", "logs/errorlog.xml", "inside"},
                 {"<diagConfig><logDirectory name='logs'/></diagConfig>", "logserrorlog.xml", "joined"},
                 {"<diagConfig><logDirectory/></diagConfig>", "errorlog.xml", "here"}};
    for (const Case& c : cases) {
        DiagVekServer::diagConfigObject = XmlObject(c.config);
        EXPECT_EQ(ErrorLogFileName(), c.file) << c.config;
        EXPECT_TRUE(Has(Run(ErrorLog), std::string("<td width=150>") + c.caption + "&nbsp;")) << c.config;
    }
}

TEST_F(LogPages, TheSaveStepEndsEitherPage) {
    std::string log = "<diagOutput><TestLogRecord TestCaption='Disk' PassedCount='1'/></diagOutput>";
    std::string moving = TestLogOf(log, "saveConfig=2");
    std::string moveOn = "</form>\n<script language=Javascript>\nwindow.location = 'filesave.htm';\n</script>\n";
    ASSERT_GE(moving.size(), moveOn.size());
    EXPECT_EQ(moving.substr(moving.size() - moveOn.size()), moveOn);
    std::string saved = TestLogOf(log, "saveAs=tl&saveConfig=2");
    EXPECT_FALSE(Has(saved, "filesave.htm"));
    EXPECT_TRUE(Has(saved,
                    "</form>\n<script language=Javascript>\n  alert('File write complete');\n"
                    "  location = \"testlog.htm?saveConfig=0\";\n</SCRIPT>\n"))
        << saved;
    std::string file = ReadFile(program.path + "/tl.html");
    EXPECT_TRUE(Has(file, "Disk</td>")) << file;
    EXPECT_EQ(TestLogOf(log, "saveConfig=0"), TestLogOf(log));

    std::string errors = ErrorLogOf("<diagOutput/>", "saveAs=el.htm");
    EXPECT_TRUE(Has(errors, "  location = \"errorlog.htm?saveConfig=0\";\n</SCRIPT>\n")) << errors;
    EXPECT_TRUE(std::filesystem::exists(program.path + "/el.htm"));
}

TEST_F(LogPages, TheClearPostsClearTheEngineLogs) {
    for (const char* page : {"/testlog.htm", "/errorlog.htm"}) {
        std::filesystem::remove(program.path + "/scriptedengine.log");
        FakeRequest refused("POST", page, "anything=1",
                            {"Host: 127.0.0.1:2381", "Sec-Fetch-Site: none", "Sec-Fetch-Mode: navigate"});
        refused.Run();
        EXPECT_EQ(refused.ecb.dwHttpStatusCode, 0u) << page;
        EXPECT_FALSE(Has(program.EngineLog(), "action='clear'")) << page;
        FakeRequest post("POST", page, "anything=1", sameOrigin);
        post.Run();
        std::string tag = std::string(page).substr(1, 3) == "tes" ? "diagTestLog" : "diagErrorLog";
        EXPECT_TRUE(Has(program.EngineLog(), "Execute <" + tag + " action='clear'/>")) << program.EngineLog();
    }
    // A save asked for by a page of another site never writes a file: the
    // page is a plain view.
    FakeRequest save("GET", "/testlog.htm", "saveAs=x",
                     {"Host: 127.0.0.1:2381", "Sec-Fetch-Site: cross-site", "Referer: https://evil.example/"});
    save.Run();
    EXPECT_EQ(save.ecb.dwHttpStatusCode, 0u);
    EXPECT_FALSE(std::filesystem::exists(program.path + "/x.html"));
    EXPECT_EQ(Occurrences(program.EngineLog(), "diagTestLog/>"), 0u);
}

// A clear the engine could not write (a full disk: it answers with the
// error naming the file) is the error page with that sentence, never the
// log page as if it had been cleared; the factory menu's clear too.
TEST_F(LogPages, AClearTheEngineCouldNotWriteIsTheErrorPage) {
    const std::string cause = "/logs/errorlog.xml: No space left on device";
    std::ofstream(program.path + "/unwritten.xml")
        << "<error caption='Unable to write to file'>" << cause << "</error>";
    program.Script("diagTestLogReply='unwritten.xml' diagErrorLogReply='unwritten.xml'");
    ScopedEnv factoryMode{"FACTORY", std::string("1")};
    const struct {
        const char* page;
        const char* form;
    } clears[] = {{"/testlog.htm", "anything=1"},
                  {"/errorlog.htm", "anything=1"},
                  {"/testmenu.htm", "clearErrorLog=clearerrorlog"}};
    for (const auto& clear : clears) {
        std::filesystem::remove(program.path + "/scriptedengine.log");
        FakeRequest post("POST", clear.page, clear.form, sameOrigin);
        post.Run();
        std::string page = post.Page().text;
        EXPECT_TRUE(Has(page, "Unable to write to file")) << clear.page << "\n" << page;
        EXPECT_TRUE(Has(page, cause)) << clear.page << "\n" << page;
        EXPECT_TRUE(Has(program.EngineLog(), " action='clear'/>")) << clear.page;
    }
}

}  // namespace
