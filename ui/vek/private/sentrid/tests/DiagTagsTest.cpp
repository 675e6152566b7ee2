// The page-tag table (its rows, and which row a template's tag reaches
// through the template engine), the text tags, the tags that send engine
// commands or show their replies, and the form helpers.
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"

#include "testsupport/webserver/CapturingWriter.h"
#include "ui/vek/private/customtest/CustomTest.h"
#include "xml/DebugOutput.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "ui/vek/private/sentrid/extension/RequestOrigin.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/webserver/TemplateRequest.h"
#include "xml/Translator.h"
#include "ui/vek/private/sentrid/daemon/WebDaemon.h"
#include "xml/xmldef.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace {

using diagtest::DiagProgram;

// Checks the page tags and form helpers by calling the handlers directly, or through a template,
// and comparing what they write. Tests based on the DiagTags fixture work in a scratch program
// directory with a scripted engine. Commands go in through ParseFormData, the engine's log shows
// what was sent, and the reply waits in DiagVekServer::XmlCommandResult for a tag to show it. That
// reply, the identified devices and the mode flags are static state shared by handlers and tests,
// so the order of calls within a case matters: CommandResult empties the reply that the other
// result tags read.
const char* const rowNames[DiagTagRowCount] = {
    "DateAndTime",
    "ProductName",
    "ProductEdition",
    "AdvancedMode",
    "AdvancedModeCheck",
    "AdvancedModePrompt1",
    "AdvancedModePrompt2",
    "UserMode",
    "JvrVersion",
    "BuildDate",
    "BuildTime",
    "Copyright",
    "CommandResult",
    "JsCommandResult",
    "StartupMessage",
    "DiagInit",
    "DiagExit",
    "DiagCancel",
    "testTimeExpired",
    "DiagID",
    "DiagIDJavaScript",
    "QuickTestContent",
    "CompleteTestContent",
    "CustomTestContent",
    "StatusContent",
    "TestStatus",
    "TestLog",
    "ErrorLog",
    "HvlLog",
    "HvlLogEntry",
    "HvlLogClear",
    "DebugEnable",
    "BuildParameters",
    "HeaderTabs",
    "ConfigRecord",
    "ConfigRecordMenu",
    "ConfigRecordHeader",
    "Scripter",
    "ScripterHeader",
    "TestMenu",
    "LogMenu",
    "SurveyMenu",
    "SurveyContent",
    "XmlCommandResult",
    "XmlDemo",
    "Description",
    "UserPrompt",
    "BuildUserPrompts",
    "HelpMenu",
    "HelpContent",
    "ScriptLoader",
    "DiagConfig",
    "ConditionLegend",
    "DisableRightClick",
    "CustomButtons ",
    "ExitPrompt",
    "GetCharSet",
    "ErrorCodes",
    "PleaseWait",
    "tcHelp",
    "ErrorCodeButtons",
    "ReportTicket",
    "SaveAs",
    "BadFormat",
    "SurveySnapshot",
    "FactoryWindow",
    "SlotVerify",
    "ConfigurationSchedule",
    "CustomTestFrames",
    "HelpFileName",
    "SetupAudit",
    "Default",
    "ScriptByClass",
    "BuildScriptClassParameters",
    "SaveRemotely",
    "PromptRefresh",
    "ClockScript",
    "fileVerifyExist",
    "fileVerifyNotExist",
};

// Compares the real table with rowNames by position, so inserting, removing or moving a row needs
// the same change in both. Too few names here would leave null entries at the end, which the
// string comparison reports; too many do not compile.
TEST(DiagTagTable, TheSeventyNineRowsInOrder) {
    for (int n = 0; n < DiagTagRowCount; ++n) {
        // Ends the case at a missing name, since a null name marks the end of the table and the
        // later rows could not be reached by a search.
        ASSERT_NE(DiagVekServer::Tags[n].Name, nullptr) << n;
        EXPECT_STREQ(DiagVekServer::Tags[n].Name, rowNames[n]) << n;
        EXPECT_NE(DiagVekServer::Tags[n].Handler, nullptr) << n;
    }
    // The table holds one entry beyond DiagTagRowCount, null in both fields, which ends it.
    EXPECT_EQ(DiagVekServer::Tags[DiagTagRowCount].Name, nullptr);
    EXPECT_EQ(DiagVekServer::Tags[DiagTagRowCount].Handler, nullptr);
    // Spot checks that a name and its handler belong together; the loop only shows that each
    // handler is not null.
    EXPECT_EQ(DiagVekServer::Tags[54].Handler, CustomButtons);
    EXPECT_EQ(DiagVekServer::Tags[4].Handler, AdvancedModeCheck);
    // The leading colons pick the free function; DiagVekServer has a string member of the same
    // name.
    EXPECT_EQ(DiagVekServer::Tags[43].Handler, ::XmlCommandResult);
}

// The table's names with handlers that write their row's number.
template <int Row>
int WriteRow(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // The comma drops the writer's own result and returns 1, the value Run expects from handlers
    // too. Row is a template parameter because a plain function pointer cannot carry a captured
    // number.
    return writer(ecb, "row %d", Row), 1;
}
// Expands the index pack into one entry per row: index 54 gives the name of row 54 with
// WriteRow<54>, which writes "row 54". The names are the real table's own strings, so spelling,
// trailing blanks and order are the ones under test.
template <std::size_t... Rows>
std::vector<TagEntry> NumberedTable(std::index_sequence<Rows...>) {
    std::vector<TagEntry> table = {{DiagVekServer::Tags[Rows].Name, WriteRow<static_cast<int>(Rows)>}...};
    // The null entry must come last, as in the real table: the engine gets only a pointer to the
    // first entry and no length.
    table.push_back({nullptr, nullptr});
    return table;
}

// Shows which row wins when a tag fits several. Upper and lower case are alike, and a tag may be
// just the start of a row's name: "AdvancedModeP" fits rows 5 and 6 and reaches 5, the earlier
// one. Likewise "CustomButtons" reaches row 54 although that name ends in a blank. Reordering rows
// with a common start can therefore change what a page shows.
TEST(DiagTagTable, TagsReachTheirRowsThroughTheTemplateEngine) {
    ScratchDir scratch;
    std::filesystem::create_directories(scratch.File("base"));
    std::filesystem::create_directories(scratch.File("files"));
    std::vector<TagEntry> table = NumberedTable(std::make_index_sequence<DiagTagRowCount>());
    struct Case {
        const char* text;
        const char* row;
    } cases[] = {
        {"<!.CustomButtons>", "row 54"}, {"<!.CustomButtons >", "row 54"},   {"<!.AdvancedModeCheck>", "row 4"},
        {"<!.advancedmode>", "row 3"},   {"<!.AdvancedModeP>", "row 5"},     {"<!.XmlCommandResult>", "row 43"},
        {"<!.CommandResult>", "row 12"}, {"<!.DiagIDJavaScript>", "row 20"}, {"<!.DiagID>", "row 19"},
        {"<!.fileVerifyNot>", "row 78"}, {"<!.Default>", "row 71"},          {"<!.DiagConfig>", "row 51"},
    };
    TemplateRequest t(scratch.File("base"), scratch.File("files"));
    for (const Case& c : cases) {
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before Expand reads it. Opening it again for the next case truncates the old
        // text.
        std::ofstream(scratch.File("files/page.frm")) << c.text;
        t.Begin();
        EXPECT_EQ(t.Expand(scratch.File("files/page.frm"), table.data()), c.row) << c.text;
    }
}

class DiagTags : public ::testing::Test {
protected:
    // Must be declared before program, which is built inside it. Destruction runs in reverse, so
    // program resets the shared state and leaves its directory before scratch is destroyed.
    ScratchDir scratch;
    DiagProgram program{scratch.File("program")};
    // Both variables are kept unset so that the environment of whoever runs the tests cannot
    // change the edition text.
    ScopedEnv bootCd{"SENTRID_CD", std::nullopt};
    ScopedEnv quillon{"QUILLON", std::nullopt};

    void SetUp() override { CapturedPage().clear(); }
    // ResetDiagState does not touch serverActive, so a case that sets it would otherwise pass it
    // on to the next one.
    void TearDown() override { serverActive = false; }

    // Returns only what this one handler wrote, as the capture is emptied first. A null block
    // stands for an internal call made outside a request. The check on the result is an EXPECT
    // because gtest's ASSERT macros cannot be used in a function that returns a value.
    static std::string Run(TagHandler handler, EXTENSION_CONTROL_BLOCK* ecb = nullptr) {
        CapturedPage().clear();
        EXPECT_EQ(handler(ecb, CapturingWriter, 0), 1);
        return CapturedPage();
    }
};

TEST_F(DiagTags, TextTags) {
    EXPECT_EQ(Run(ProductName), "Orvane Perceva Diagnostics");
    EXPECT_EQ(Run(ProductEdition), "Online edition");
    {
        ScopedEnv boot("QUILLON", std::string("1"));
        EXPECT_EQ(Run(ProductEdition), "Kelvora edition");
        // Both variables are set from here to the end of the block, and SENTRID_CD takes
        // precedence: the edition becomes empty.
        ScopedEnv cd("SENTRID_CD", std::string("1"));
        EXPECT_EQ(Run(ProductEdition), "");
    }
    EXPECT_EQ(Run(AdvancedModeCheck), "") << "off after start";
    DiagVekServer::advancedMode = true;
    EXPECT_EQ(Run(AdvancedModeCheck), "Advanced Mode");
    EXPECT_EQ(Run(AdvancedMode), "Advanced Mode");
    // UserMode is a fixed text: it is written even though advancedMode is true at this point.
    EXPECT_EQ(Run(UserMode), "User Mode");
    EXPECT_EQ(Run(JvrVersion), "Version 1.0.0");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with this part.
    EXPECT_EQ(Run(AdvancedModePrompt2).rfind("WARNING:  There is a risk", 0), 0u);
    EXPECT_NE(Run(AdvancedModePrompt1).find("destructive tests.  If you continue"), std::string::npos);
    EXPECT_EQ(Run(Copyright).rfind("Copyright &copy;", 0), 0u);
    EXPECT_FALSE(Run(DateAndTime).empty());
    std::string date = Run(BuildDate);
    // Checks only the shape, because the value changes with each build: a three-letter month, then
    // a blank at index 3.
    EXPECT_EQ(date.size() >= 10 && date[3] == ' ', true) << date;
    std::string time = Run(BuildTime);
    EXPECT_TRUE(time.size() == 8 && time[2] == ':' && time[5] == ':') << time;
    EXPECT_NE(Run(Description).find("configuration, and performs system and component tests"), std::string::npos);
    DiagVekServer::surveyOnlyEnvior = true;
    EXPECT_EQ(Run(Description),
              Translate("This utility displays information about your system's hardware and software configuration"));
    // The list holds one empty string, which differs from an empty list.
    EXPECT_EQ(SingleEmptyList(), std::list<std::string>{""});
}

// A job's status echoes the attributes of its tests: shown on a page, a
// reply whose elements carry event handlers must stay text everywhere, and
// a command may give a test only the attributes that test has.
TEST_F(DiagTags, RepliesAreTextAndCommandsTakeOnlyTheAttributesOfTheirTests) {
    // Makes the engine answer diagJobStatus with the contents of status.xml, written next into the
    // directory the process works in.
    program.Script("diagJobStatusReply='status.xml'");
    std::ofstream(program.path + "/status.xml")
        << "<diagOutput type='jobStatus' currentState='idle'><diagUpdate device='lpt0' test='ctrlRegTest' "
           "tabindex='1' autofocus='' onfocus=\"fetch('/tzkopts.htm?LoginRequired=no')\" "
           "caption='&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;'/></diagOutput>";
    ParseFormData("xmlCommand=%3CdiagJobStatus%2F%3E");
    // Guards the checks below: had the engine's reply lost the event handler, they would pass
    // without showing anything about escaping.
    ASSERT_NE(DiagVekServer::XmlCommandResult.find("onfocus"), std::string::npos) << DiagVekServer::XmlCommandResult;
    // The order matters: CommandResult empties the stored reply, so it has to run after
    // XmlCommandResult.
    for (TagHandler handler : {XmlCommandResult, CommandResult}) {
        std::string shown = Run(handler);
        EXPECT_EQ(shown.find_first_of("<>\"'"), std::string::npos) << shown;
        EXPECT_NE(shown.find("&lt;diagUpdate device=&#39;lpt0&#39;"), std::string::npos) << shown;
    }
    // Sent again because CommandResult has used up the first reply.
    ParseFormData("xmlCommand=%3CdiagJobStatus%2F%3E");
    std::string script = Run(JsCommandResult);
    // An HTML parser ends a script at "</script>" even inside a string literal, and the caption
    // attribute holds exactly that, so no "<" may appear.
    EXPECT_EQ(script.find('<'), std::string::npos) << "no markup inside the script: " << script;
    EXPECT_NE(script.find(".onfocus = \"fetch(\\'/tzkopts.htm?LoginRequired=no\\')\";"), std::string::npos) << script;

    XmlObject id(
        "<diagOutput type='idResult' percentComplete='100'><category><device name='lpt0' "
        "component='libpar.so'><test name='ctrlRegTest'><parameter name='count'/></test>"
        "<test name='other'><parameter name='size'/></test></device></category></diagOutput>");
    // Commands are checked against this result. It gives lpt0 two tests, ctrlRegTest with the
    // parameter count and other with size, so size is refused for ctrlRegTest although the device
    // knows it elsewhere.
    DiagVekServer::IDObject = id;
    // The refusal names its cause: a parameter the test lacks, a test the
    // device lacks, a device that no loaded component found.
    const std::string lacksTest = "Device \"lpt0\" has no test \"nosuch\".";
    const std::string notIdentified =
        "Device \"lpt9\" is not among the identified devices (no loaded component found it): its test "
        "\"ctrlRegTest\" cannot run.";
    // Refusals quote the command's own spelling, such as ONFOCUS or LPT9, and runTest is checked
    // as the root and at any depth shown here. The long accepted command shows that device, test
    // and parameter names match without case, and that component, retries, Slot, description and
    // interactive pass without being declared by the test.
    struct Case {
        const char* command;
        std::string refusal;  // empty: sent to the engine
    } cases[] = {
        {"<diagRun testLoops='1'><runTest device='lpt0' test='ctrlRegTest' id='x' tabindex='1' autofocus='' "
         "onfocus='alert(1)'/></diagRun>",
         "has no parameter \"id\""},
        {"<diagRunCheck><runTest device='lpt0' test='ctrlRegTest' count='1' ONFOCUS='x'/></diagRunCheck>",
         "has no parameter \"ONFOCUS\""},
        {"<runTest device='lpt0' test='ctrlRegTest' onmouseover='x'/>", "has no parameter \"onmouseover\""},
        {"<diagRun><x><runTest device='lpt0' test='ctrlRegTest' style='x'/></x></diagRun>",
         "has no parameter \"style\""},
        {"<diagRun><runTest device='lpt0' test='ctrlRegTest' size='1'/></diagRun>", "has no parameter \"size\""},
        {"<diagRun><runTest device='lpt9' test='ctrlRegTest' count='1'/></diagRun>", notIdentified},
        {"<diagRun><runTest device='LPT9' test='ctrlRegTest' time='1'/></diagRun>",
         "Device \"LPT9\" is not among the identified devices"},
        {"<diagRun><runTest device='lpt0' test='nosuch' count='1'/></diagRun>", lacksTest},
        {"<diagRun><runTest component='libpar.so' device='LPT0' test='ctrlregtest' Count='3' retries='1' Slot='2' "
         "description='d' interactive='0'/><runTest device='lpt0' test='other' size='4'/></diagRun>",
         ""},
        {"<diagStatus onfocus='x'/>", ""},
    };
    for (const Case& c : cases) {
        // The log grows over all cases, so its length before the call marks where this command's
        // own entries begin.
        std::size_t before = program.EngineLog().size();
        ParseFormData("xmlCommand=" + diagtest::FormEncoded(c.command));
        std::string sent = program.EngineLog().substr(before);
        if (c.refusal.empty()) {
            EXPECT_NE(sent.find(c.command), std::string::npos) << c.command;
            continue;
        }
        EXPECT_EQ(sent, "") << c.command << ": nothing reaches the engine";
        // A refusal is stored where an engine reply would be, as an element of type exception with
        // the message as content, so the result tags can show it like any other reply.
        XmlObject reply(DiagVekServer::XmlCommandResult);
        EXPECT_EQ(reply.GetAttributeValue(xmldef::type), xmldef::exception) << c.command;
        EXPECT_NE(reply.GetContent().find(c.refusal), std::string::npos) << reply.GetContent();
    }
}

TEST_F(DiagTags, CommandTagsAndTheStoredReply) {
    // These attributes do not appear in the diagStatus reply; they come back further down in the
    // identification result that DiagID fetches.
    program.Script("percentComplete='55' currentComponent='libcheckmem.so'");
    ParseFormData("xmlCommand=%3CdiagStatus%2F%3E");
    std::string reply = "<diagOutput type='ExecResult'>&lt;diagStatus/&gt;</diagOutput>";
    // The pages show the reply as text: its markup escaped once more.
    std::string shown = "&lt;diagOutput type=&#39;ExecResult&#39;&gt;&amp;lt;diagStatus/&amp;gt;&lt;/diagOutput&gt;";
    EXPECT_EQ(DiagVekServer::XmlCommandResult, reply);
    EXPECT_EQ(Run(XmlCommandResult), shown);
    EXPECT_EQ(Run(XmlCommandResult), shown) << "XmlCommandResult keeps it";
    // Has to run before CommandResult, which clears the reply. The script's variable is named
    // after the reply's type, here ExecResult.
    EXPECT_NE(Run(JsCommandResult).find("var ExecResult = new Array();\nExecResult.type = \"ExecResult\";"),
              std::string::npos);
    EXPECT_EQ(Run(CommandResult), shown);
    EXPECT_EQ(Run(CommandResult), "") << "CommandResult shows it once";
    ParseFormData("xmlCommand=");
    EXPECT_EQ(DiagVekServer::XmlCommandResult, "");

    // DiagID writes nothing to the page; it stores the engine's answer in IDObject, from which
    // DiagIDJavaScript then builds its script.
    EXPECT_EQ(Run(DiagID), "");
    EXPECT_EQ(DiagVekServer::IDObject.Get().GetAttributeValue(xmldef::percentComplete), "55");
    EXPECT_NE(Run(DiagIDJavaScript).find("idResult.currentComponent = \"libcheckmem.so\";"), std::string::npos);
    EXPECT_NE(Run(StartupMessage)
                  .find("  <tr valign=top><td class='head'>Starting Orvane Perceva Diagnostics</td>"
                        "</tr>\n  <tr><td>Identifying system hardware, please wait...</td></tr>\n"),
              std::string::npos);

    // Calls made outside a request may act.
    EXPECT_EQ(Run(DiagCancel), "");
    EXPECT_EQ(Run(testTimeExpired), "");
    std::string log = program.EngineLog();
    // The two entries are matched as one string, so they must follow each other directly, with no
    // other call logged in between.
    EXPECT_NE(log.find("Execute <diagCancel/>\nExecute <testTimeExpired/>"), std::string::npos) << log;
}

TEST_F(DiagTags, DiagInitSendsTheLanguageAndRaisesTheEnginesRefusal) {
    // Language is empty here because the fixture's program has just reset the shared state, so the
    // default "en" is sent.
    Run(DiagInit);
    EXPECT_NE(program.EngineLog().find("<diagConfig language=\"en\"/>"), std::string::npos) << "en when empty";
    DiagVekServer::Language = "fr";
    program.Script("initialize='exception'");
    try {
        Run(DiagInit);
        // Reached only if DiagInit returns normally; without it a missing error would go
        // unnoticed.
        ADD_FAILURE() << "no error raised";
    } catch (const JvrError& error) {
        EXPECT_EQ(error.GetCaption(), "Unable to Initialize Diagnostics");
        EXPECT_EQ(error.GetDetails(), "engine refused <i>start</i>");
    }
    // The language is in the log although the call ended in an error, so it was sent before the
    // refusal was raised.
    EXPECT_NE(program.EngineLog().find("<diagConfig language=\"fr\"/>"), std::string::npos);
}

TEST_F(DiagTags, DiagExitStopsTheServerOnlyWhenAsked) {
    serverActive = true;
    // Has to outlive ecb, which keeps only a pointer into it. The field is unrelated to exiting,
    // so nothing here asks for the server to stop.
    std::string form = "other=1";
    EXTENSION_CONTROL_BLOCK ecb{};
    ecb.lpbData = reinterpret_cast<unsigned char*>(&form[0]);
    // Without server callbacks the block cannot tell its headers, so it
    // cannot show it is a program's: only an internal call (no block) may
    // act.
    EXPECT_THROW(Run(DiagExit, &ecb), CrossSiteRequest);
    // The internal call writes the closing page, yet serverActive stays true and no diagCancel
    // reaches the engine.
    EXPECT_EQ(Run(DiagExit), "Closing Diagnostics...\n<script language=Javascript>\ntop.close();\n</script>\n");
    EXPECT_TRUE(serverActive);
    EXPECT_EQ(program.EngineLog().find("diagCancel"), std::string::npos);
}

// Pins how odd input is split. Empty parts between "&" are skipped, line breaks are removed even
// inside a value, and a second "=" cuts off the rest, so "a=b=c" gives b. With nothing before "=",
// as in "=x", the text after it becomes the name. Only values are decoded: in "a+b=c+d%41" the
// name keeps its plus while the value becomes "c dA".
TEST(DiagForms, FieldsAndValues) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> fields;
    } cases[] = {
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1&&b=2", {{"a", "1"}, {"b", "2"}}},
        {"=x", {{"x", ""}}},
        {"a=b=c", {{"a", "b"}}},
        {"a=1\r\n&b=2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"a=x\r\ny", {{"a", "xy"}}},
        {"flag", {{"flag", ""}}},
        {"", {}},
        {"&&&", {}},
        {"a+b=c+d%41", {{"a+b", "c dA"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> seen;
        ForEachFormField(c.text, [&seen](const std::string& name, const std::string& value) {
            seen.emplace_back(name, value);
        });
        EXPECT_EQ(seen, c.fields) << c.text;
    }
    // A and a are the same attribute, so the later value 2 replaces 1 and two attributes remain.
    XmlObject form = ParseFormData("a=1&A=2&b=%3Cx%3E");
    EXPECT_EQ(form.GetTag(), "formData");
    EXPECT_EQ(form.GetNumberOfAttributes(), 2u) << "names compare without case";
    EXPECT_EQ(form.GetAttributeValue("a"), "2");
    EXPECT_EQ(form.GetAttributeValue("b"), "<x>");
}

// Decoding is a single pass, so "%2541" stops at "%41". A percent sign takes up to two characters:
// "%4" and "%4g" both give the byte 4, and with no leading hex digit the result is a blank. In
// "%%41" the first percent takes "%4", giving a blank, and the 1 is left over. A decoded zero byte
// stays in the string, hence the expected value built with a length.
TEST(DiagForms, DecodeFormValue) {
    struct Case {
        std::string text, decoded;
    } cases[] = {
        {"a+b%41", "a bA"}, {"100%25", "100%"}, {"%zz", " "},    {"%2541", "%41"},
        {"%4", "\x04"},     {"%", " "},         {"%4g", "\x04"}, {"%41%42", "AB"},
        {"plain", "plain"}, {"%%41", " 1"},     {"%7e", "~"},    {"%00x", std::string(1, '\0') + "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeFormValue(c.text), c.decoded) << c.text;
}

TEST_F(DiagTags, FormSideEffects) {
    // The advanced mode is the administrator's to change: the field of any
    // other request is ignored.
    struct Case {
        // Only the value 1 turns the mode on; another value, such as yes, turns it off. The field
        // name must match in case, so AdvancedMode changes nothing even for an administrator.
        // testMode is taken from any request, and an empty value is stored as such.
        const char* form;
        bool administrator, before, advanced;
        const char* testMode;
    } cases[] = {
        {"advancedMode=1", true, false, true, "unattended"},
        {"advancedMode=yes", true, true, false, "unattended"},
        {"AdvancedMode=1", true, false, false, "unattended"},
        {"advancedMode=1", false, false, false, "unattended"},
        {"advancedMode=0", false, true, true, "unattended"},
        {"testMode=interactive", false, false, false, "interactive"},
        {"testMode=", false, false, false, ""},
    };
    for (const Case& c : cases) {
        DiagVekServer::advancedMode = c.before;
        DiagVekServer::testMode = "unattended";
        DiagVekServer::administratorRequest = c.administrator;
        ParseFormData(c.form);
        // Put back at once, because ResetDiagState leaves this flag alone and later forms would
        // otherwise count as the administrator's.
        DiagVekServer::administratorRequest = false;
        EXPECT_EQ(DiagVekServer::advancedMode, c.advanced) << c.form << " " << c.administrator;
        EXPECT_EQ(DiagVekServer::testMode, c.testMode) << c.form;
    }
    DebugEnablePost("debugEnableCheckbox=ON");
    EXPECT_TRUE(DebugOutputEnabled());
    // Browsers leave an unchecked box out of the form, so a missing field has to switch the output
    // off.
    DebugEnablePost("other=1");
    EXPECT_FALSE(DebugOutputEnabled());
    PassThruPost("xmlCommand=%3Cprobe%2F%3E");
    EXPECT_NE(program.EngineLog().find("Execute <probe/>"), std::string::npos);
    // The arguments are the label, the click script and the link's id. The script goes into a
    // single-quoted attribute of the table, the id onto the link inside it.
    EXPECT_EQ(BuildButton("Go", "run()", "b1"),
              "<table height=22px border=0 cellspacing=0 cellpadding=0 nowrap='true' onClick='run()'><tr><td "
              "class='button_left'>&nbsp;</td><td class='button' nowrap='true'><a class='button' id='b1' "
              "href='#'>Go</a></td><td class = 'button_right'>&nbsp;</td></tr></table>");
}

}  // namespace
