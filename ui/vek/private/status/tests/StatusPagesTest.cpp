// The status pages inside the test process: the status page, its refresh
// script and the operator prompts, each tag with a capturing writer on a job
// status that the scripted engine answers from a file, and the posts
// through the extension's request entry with a fake control block.
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"
#include "ui/vek/private/sentrid/tests/FakeDiagRequest.h"

#include "testsupport/webserver/CapturingWriter.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "webserver/http/HttpText.h"
#include "testsupport/ScopedEnv.h"
#include "ui/vek/private/sentrid/extension/RequestOrigin.h"
#include "ui/vek/private/status/StatusPages.h"
#include "xml/xmldef.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>

namespace {

using diagtest::DiagProgram;
using diagtest::FakeRequest;

// Each test hands the engine a one-line job status, runs a tag through the fixture and reads back
// the text the tag wrote. The refresh script is not executed: Statements picks out its assignments
// to page elements, and Written, Targets and Reload answer questions about them. A refresh depends
// on earlier ones, since it leaves out unchanged values, remembers answered prompts and the last
// job's tests, and grants a finished job one last reload, so the order of calls within a test
// matters. The page state and the static DiagVekServer members outlive a test; the fixture resets
// some of them, and a test that changes others has to put them back itself.
const std::vector<std::string> sameOrigin = {"Host: 127.0.0.1:2381", "Origin: https://127.0.0.1:2381"};

// One statement of the refresh script: element id, property, value text.
struct Statement {
    std::string id;
    std::string property;
    std::string value;
};

// A script string's inside as JavaScript reads it (the escapes the pages
// write).
std::string Unescaped(const std::string& text) {
    // Walks the text once, and each escape advances the index past the characters it used. For
    // example, \x3C gives the single character < and the loop goes on after the C.
    std::string out;
    for (std::string::size_type at = 0; at < text.size(); ++at) {
        // A backslash that is the last character has nothing to escape and is kept as it is, which
        // also keeps the read of the next character within the text.
        if (text[at] != '\\' || at + 1 == text.size()) {
            out += text[at];
            continue;
        }
        char c = text[++at];
        // Here the index stands on the x, so both hex digits must lie inside the text. When they
        // do not, the branch at the end drops the backslash and keeps the x.
        if (c == 'x' && at + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16));
            at += 2;
        } else if (c == 'u' && text.compare(at + 1, 4, "2028") == 0) {
            out += "\xE2\x80\xA8";
            at += 4;
        } else {
            // Quotes and the backslash stand for themselves once the escaping backslash is gone.
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        }
    }
    return out;
}

// Lists the assignments in script order, so callers can check the sequence as well as the values.
// Assignments that do not go through getElementById, such as those to the fields of promptForm,
// are not in the list and are tested with Has on the raw script.
std::vector<Statement> Statements(const std::string& script) {
    std::vector<Statement> found;
    // Group 3 is a double-quoted value that may hold escapes, group 4 a single-quoted one up to
    // the next quote. Group 3 counts as matched even when it is empty, so an empty string written
    // to the page is kept as an empty value. The property part allows dots, so that style.width
    // comes out as one name.
    std::regex statement(R"re(getElementById\('([^']+)'\)\.([\w.]+) = (?:"((?:[^"\\]|\\.)*)"|'([^']*)');)re");
    for (std::sregex_iterator it(script.begin(), script.end(), statement), end; it != end; ++it)
        found.push_back({(*it)[1], (*it)[2], Unescaped((*it)[3].matched ? (*it)[3].str() : (*it)[4].str())});
    return found;
}

// The value last written to the element's property, or "(none)".
std::string Written(const std::string& script, const std::string& id, const std::string& property) {
    // The marker tells an element that was not written at all from one that was given an empty
    // string; several tests depend on that difference.
    std::string value = "(none)";
    for (const Statement& s : Statements(script))
        if (s.id == id && s.property == property)
            value = s.value;
    // The loop runs to the end without stopping at a match, because a later assignment to the same
    // property replaces an earlier one in the browser too.
    return value;
}

// The ids written, one entry per statement, "id.property".
std::vector<std::string> Targets(const std::string& script) {
    // The result keeps duplicates and order, so comparing two lists also notices a statement that
    // was moved or written twice.
    std::vector<std::string> targets;
    for (const Statement& s : Statements(script))
        targets.push_back(s.id + "." + s.property);
    return targets;
}

// The period of the scheduled reload, or -1 without one.
long Reload(const std::string& script) {
    // The match refers to characters of the update string below, which therefore has to stay alive
    // until the number has been read.
    std::smatch match;
    // Only the text from doUpdate on is searched, so a timer set earlier in the script does not
    // count. When the function is missing, find gives npos, and min turns that into the length, so
    // substr returns an empty string instead of throwing.
    std::string update = script.substr(std::min(script.size(), script.find("function doUpdate")));
    if (!std::regex_search(update, match, std::regex(R"re(setTimeout\("loadAgain\(\)", (\d+)\);)re")))
        return -1;
    // The period is in milliseconds, as setTimeout takes it.
    return std::stol(match[1]);
}

using diagtest::Has;

// The search moves on by one character after each hit, so overlapping occurrences count
// separately: "aa" is found twice in "aaa". An empty part must not be passed.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::string::size_type at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Refresh and Content set the engine's reply first and then run the tag, so each call describes
// the whole job as the engine sees it at that moment. They do not reset the page state between
// calls, which lets a test play a sequence of refreshes; a test that wants independent cases calls
// ResetAll itself.
class StatusPages : public ::testing::Test {
protected:
    // Declared before program, whose path is made from it: members are built in the order of
    // declaration and destroyed in reverse.
    ScratchDir scratch;
    DiagProgram program{scratch.File("program")};
    // Both variables change the page, for instance the height of the test list, and FACTORY also
    // changes the last reload and the prompt title. Starting without values keeps the developer's
    // own environment out of the expected texts; a test that needs one sets it in a narrower
    // scope.
    ScopedEnv factory{"FACTORY", std::nullopt};
    ScopedEnv quillon{"QUILLON", std::nullopt};

    void SetUp() override {
        // The engine script names the reply file by a relative path, the same one that Job writes,
        // so both must work in the same current directory.
        program.Script("jobReplies='jobs.txt'");
        // The state is reset before and after each test, so a test does not depend on what ran
        // earlier in the process.
        statuspage::ResetAll();
        DiagVekServer::interactive = false;
        DiagVekServer::currentlyPromptingUser = false;
    }
    void TearDown() override {
        statuspage::ResetAll();
        DiagVekServer::currentlyPromptingUser = false;
        DiagVekServer::interactive = false;
    }

    // The job status the engine answers from now on (one line).
    void Job(const std::string& reply) {
        // The counter file beside the replies goes away with the old reply, so that a count from
        // earlier replies is not carried over to the new file.
        std::remove("jobs.txt.count");
        // The stream is a temporary that closes at the end of this statement, so the line is on
        // disk before a tag makes the engine read it.
        std::ofstream("jobs.txt") << reply << "\n";
    }
    static std::string Tag(TagHandler tag) {
        // The captured page is shared by all tags, so it is emptied first; otherwise the result
        // would begin with the output of the previous tag.
        CapturedPage().clear();
        // The tag runs without a control block, so it has no request to look at. Each tag called
        // this way has to return 1.
        EXPECT_EQ(tag(nullptr, CapturingWriter, 0), 1);
        return CapturedPage();
    }
    std::string Refresh(const std::string& reply) {
        Job(reply);
        return Tag(TestStatus);
    }
    std::string Content(const std::string& reply) {
        Job(reply);
        return Tag(StatusContent);
    }
    std::string Commands() const { return program.EngineLog(); }
    // Deleting the log lets a later check speak only about commands sent from here on. This
    // matters most for checks that a command was not sent.
    void ForgetCommands() const { std::remove("scriptedengine.log"); }
};

// A running job with the given attributes and rows.
std::string RunningJob(const std::string& attributes, const std::string& rows = "") {
    // The caption is fixed and is not "Complete Test", which has refresh periods of its own.
    // Attributes passed in must not repeat type, caption or currentState, as XML allows an
    // attribute only once in an element.
    return "<diagOutput type='jobStatus' caption='Quick Test' currentState='running' " + attributes + ">" + rows +
           "</diagOutput>";
}

TEST_F(StatusPages, RefreshPeriodFollowsElapsedTimeConfigurationAndTests) {
    // With no other rule in force the period grows with the elapsed seconds: 60 still gives 3000
    // ms, 61 gives 5000, and the next steps show at 601, 6001 and 60001. A configured rate wins
    // over that, as 7000 seconds would otherwise mean 60000. A complete test has fixed periods,
    // 5000 interactive and 10000 otherwise, so its 9000 seconds do not count.
    struct Case {
        const char* what;
        std::string job;
        bool interactive;
        std::string config;
        long period;
        // Whole seconds, cut and not rounded: 2500 ms is shown as 2. A running row's own period
        // changes only the timer, so that case reloads after 30000 ms while the line still says 3.
        const char* shown;  // seconds in the status line
    } cases[] = {
        {"elapsed 60", RunningJob("percentComplete='10' elapsedTime='60'"), false, "", 3000, "3"},
        {"elapsed 61", RunningJob("percentComplete='10' elapsedTime='61'"), false, "", 5000, "5"},
        {"elapsed 601", RunningJob("percentComplete='10' elapsedTime='601'"), false, "", 20000, "20"},
        {"elapsed 6001", RunningJob("percentComplete='10' elapsedTime='6001'"), false, "", 60000, "60"},
        {"elapsed 60001", RunningJob("percentComplete='10' elapsedTime='60001'"), false, "", 300000, "300"},
        {"configured rate", RunningJob("percentComplete='10' elapsedTime='7000'"), true,
         "<diagConfig><refresh rate='2500'/></diagConfig>", 2500, "2"},
        {"complete test, interactive",
         "<diagOutput caption='Complete Test' currentState='running' percentComplete='5' elapsedTime='9000'/>", true,
         "", 5000, "5"},
        {"complete test", "<diagOutput caption='Complete Test' currentState='running' percentComplete='5'/>", false, "",
         10000, "10"},
        {"a running row's own period",
         RunningJob("percentComplete='10'", "<diagUpdate currentState='running' disableUITime='30000'/>"), false, "",
         30000, "3"},
        {"a finished row's period is not used",
         RunningJob("percentComplete='10'", "<diagUpdate currentState='passed' disableUITime='30000'/>"), false, "",
         3000, "3"},
    };
    for (const Case& c : cases) {
        // The last two cases show the same status line. Without the reset the second would find it
        // unchanged and leave it out, and Written would return "(none)".
        statuspage::ResetAll();
        DiagVekServer::interactive = c.interactive;
        // Assigned in every case, also with an empty object, so the configured rate of one case
        // does not govern the next, and the last case leaves no rate behind for other tests.
        DiagVekServer::diagConfigObject = c.config.empty() ? XmlObject() : XmlObject(c.config);
        std::string script = Refresh(c.job);
        EXPECT_EQ(Reload(script), c.period) << c.what;
        EXPECT_TRUE(Has(Written(script, "jobStatus", "innerHTML"), std::string("Testing in Progress, Refresh Rate: ") +
                                                                       c.shown +
                                                                       " seconds, Click <a "
                                                                       "href='teststatus.htm' "
                                                                       "target='invisibleFrame'>HERE"
                                                                       "</a> to update status now!"))
            << c.what << script;
    }
}

TEST_F(StatusPages, StatusTextAndControlsFollowTheJobState) {
    // The failure is given once as a result and once as a row state, because either of them alone
    // must turn the outcome into "One or more tests failed".
    const std::string failedResult = "<testResult loop='0' recordNum='1' CurrentState='failed'/>";
    const std::string failedRow = "<diagUpdate loop='0' recordNum='1' currentState='failed'/>";
    const std::string passedRow = "<diagUpdate loop='0' recordNum='1' currentState='passed'/>";
    // The page joins the caption and the text of this error with a space and appends them to the
    // outcome, so a job that would read "All tests passed" shows the write error in place of those
    // words.
    const std::string logNotWritten =
        "<error caption='Unable to write to file'>/run/testlog.xml: No space left on device</error>";
    // clang-format off
    struct Case {
        const char* what;
        std::string job;
        std::string status;  // the status line without the refresh text
        bool cancel;         // the Cancel Testing control, else New Tests and Retest
        long reload;
    } cases[] = {
        {"running", RunningJob("percentComplete='40'", passedRow), "<b>Testing in Progress, Refresh", true, 3000},
        {"running at 100 with a failed result", RunningJob("percentComplete='100'", passedRow + failedResult),
         "<b>Testing Completed! - One or more tests failed, Refresh", false, 3000},
        {"running at 100 with a failed row only", RunningJob("percentComplete='100'", failedRow),
         "<b>Testing Completed! - One or more tests failed, Refresh", false, 3000},
        {"idle at 100, passed", "<diagOutput currentState='idle' percentComplete='100'>" + passedRow + "</diagOutput>",
         "<b>Testing Completed! - All tests passed</b>", false, 3000},
        {"idle at 100, failed row", "<diagOutput currentState='idle' percentComplete='100'>" + failedRow +
                                        "</diagOutput>",
         "<b>Testing Completed! - One or more tests failed</b>", false, 3000},
        {"no rows at 100", "<diagOutput currentState='idle' percentComplete='100'/>", "<b>Testing Completed!</b>",
         false, 3000},
        // A log the engine could not write: the job did not merely pass.
        {"idle at 100, passed, a log not written", "<diagOutput currentState='idle' percentComplete='100'>" +
             passedRow + logNotWritten + "</diagOutput>",
         "<b>Testing Completed! - Unable to write to file /run/testlog.xml: No space left on device</b>", false, 3000},
        {"idle at 100, failed row, a log not written", "<diagOutput currentState='idle' percentComplete='100'>" +
             failedRow + logNotWritten + "</diagOutput>",
         "<b>Testing Completed! - One or more tests failed - Unable to write to file /run/testlog.xml: No space left "
         "on device</b>", false, 3000},
        {"cancelling", "<diagOutput currentState='cancelling' percentComplete='40'/>",
         "<b>Attempting to abort all testing ... please wait</b>", true, 3000},
        {"canceled", "<diagOutput currentState='canceled' percentComplete='40'/>", "<b>Testing aborted!</b>", false,
         3000},
        {"no engine job", "<diagOutput type='ExecResult'/>", "<b>No tests running</b>", false, 3000},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Each case starts afresh, so every finished job still has its one last reload, and 3000
        // is expected throughout.
        statuspage::ResetAll();
        std::string script = Refresh(c.job);
        std::string status = Written(script, "jobStatus", "innerHTML");
        // The comparison covers only the length of the expected text, and the whole line is
        // printed on failure.
        EXPECT_EQ(status.substr(0, c.status.size()), c.status) << c.what << "\n" << status;
        std::string control = Written(script, "cancelRetest", "innerHTML");
        EXPECT_EQ(Has(control, "Cancel Testing"), c.cancel) << c.what;
        EXPECT_EQ(Has(control, "New Tests") && Has(control, "reTest()"), !c.cancel) << c.what;
        EXPECT_EQ(Has(Written(script, "retest", "innerHTML"), "window.document.statusForm.submit();"), !c.cancel)
            << c.what;
        EXPECT_EQ(Reload(script), c.reload) << c.what;
        // The controls are made visible by the last statement of the script, and the prompt form
        // follows directly after the script element.
        EXPECT_TRUE(Has(script,
                        "parent.dataFrame.document.getElementById('cancelRetest').style.visibility = "
                        "'visible';\n}\n</script>\n<form name='promptForm' method=POST>"))
            << c.what;
    }
}

TEST_F(StatusPages, ASteadyRefreshWritesOnlyWhatChanged) {
    // currentLoop counts from 0, so 1 of 3 loops is shown as "2 of 3". Only the first row has a
    // result, so the second shows what its own attributes say.
    const std::string job =
        RunningJob("percentComplete='40' elapsedTime='30' testLoops='3' currentLoop='1'",
                   "<diagUpdate loop='0' recordNum='1' TestCaption='Memory, Address' currentState='passed' "
                   "percentComplete='100' OperationCaption='done'/>"
                   "<diagUpdate loop='0' recordNum='2' TestCaption='Memory, Pattern' currentState='running' "
                   "percentComplete='20' OperationCaption='pass 1'/>"
                   "<testResult loop='0' recordNum='1' testCaption='Memory, Address' percentComplete='100' "
                   "testTime='0:00:07' currentState='passed'/>");
    std::string first = Refresh(job);
    // The exact order is checked: first the job line by line, then each row in full, and the
    // visibility of the controls at the end. Row elements are numbered from 0 by position and not
    // by recordNum.
    EXPECT_EQ(Targets(first), (std::vector<std::string>{"jobCaption.innerHTML",
                                                        "jobStatus.innerHTML",
                                                        "jobProgress.innerHTML",
                                                        "jobProgress.style.width",
                                                        "cancelRetest.innerHTML",
                                                        "retest.innerHTML",
                                                        "jobLoop.innerHTML",
                                                        "gif0.src",
                                                        "caption0.innerHTML",
                                                        "state0.title",
                                                        "progress0.innerHTML",
                                                        "progress0.style.width",
                                                        "progress0.style.backgroundColor",
                                                        "testTime0.innerHTML",
                                                        "state0.innerHTML",
                                                        "gif1.src",
                                                        "caption1.innerHTML",
                                                        "state1.title",
                                                        "progress1.innerHTML",
                                                        "progress1.style.width",
                                                        "progress1.style.backgroundColor",
                                                        "testTime1.innerHTML",
                                                        "state1.innerHTML",
                                                        "cancelRetest.style.visibility"}));
    EXPECT_TRUE(Has(Written(first, "jobLoop", "innerHTML"), "<b>Current Loop: 2 of 3 &nbsp;&nbsp;&nbsp;"));
    EXPECT_EQ(Written(first, "testTime0", "innerHTML"), "0:00:07");
    EXPECT_EQ(Written(first, "gif0", "src"), "ok.gif");
    EXPECT_EQ(Written(first, "gif1", "src"), "unknown.gif");
    EXPECT_EQ(Written(first, "state1", "innerHTML"), "<b>running: pass 1</b>");

    std::string steady = Refresh(job);
    // The job is the same, so progress, icons, captions, times and the loop line drop out. The job
    // caption, the row states and the visibility are written on every refresh, changed or not.
    EXPECT_EQ(Targets(steady), (std::vector<std::string>{"jobCaption.innerHTML", "state0.innerHTML", "state1.innerHTML",
                                                         "cancelRetest.style.visibility"}))
        << steady;
    // Writing less does not stop the timer: the page keeps asking while the job runs.
    EXPECT_EQ(Reload(steady), 3000);

    // A status page load writes everything again.
    Content(job);
    // The count equals that of the first refresh, so the steady list would fail here: a newly
    // loaded page holds none of the values written to the one before it.
    EXPECT_EQ(Targets(Refresh(job)).size(), Targets(first).size());
}

TEST_F(StatusPages, LoopLineAndTestTimeExpiry) {
    // A job runs either for a number of loops or for a total time. The time has expired once the
    // elapsed seconds pass the total, as 601 does for 600. With FACTORY set, the same 601 seconds
    // do not count in the second loop (currentLoop 1), only in the third. A job without either
    // attribute gets a blank line.
    struct Case {
        const char* what;
        std::string attributes;
        bool factory;
        std::string line;
        bool expired;
    } cases[] = {
        {"by loops", "testLoops='3' currentLoop='1' elapsedTime='5'", false,
         "<b>Current Loop: 2 of 3 &nbsp;&nbsp;&nbsp;", false},
        {"neither", "", false, "&nbsp;", false},
        {"by time, in time", "totalTestTime='600' currentLoop='0' elapsedTime='5'", false,
         "<b>Current Loop: 1 &nbsp;&nbsp;&nbsp;Elapsed time ", false},
        {"by time, past it", "totalTestTime='600' currentLoop='0' elapsedTime='601'", false,
         "<b>Current Loop: 1 &nbsp;&nbsp;&nbsp;Elapsed time ", true},
        {"factory, second loop", "totalTestTime='600' currentLoop='1' elapsedTime='601'", true, "<b>Current Loop: 2 ",
         false},
        {"factory, third loop", "totalTestTime='600' currentLoop='2' elapsedTime='601'", true, "<b>Current Loop: 3 ",
         true},
        {"time ran out", "totalTestTime='600' timeoutCancel='1' elapsedTime='5'", false, "<b>Current Loop: 1 ", false},
    };
    for (const Case& c : cases) {
        statuspage::ResetAll();
        // The variable is set only for the cases that need it, and the optional goes out of scope
        // with each pass, which ends the setting before the next case.
        std::optional<ScopedEnv> station;
        if (c.factory)
            station.emplace("FACTORY", "1");
        std::string script = Refresh(RunningJob("percentComplete='40' " + c.attributes));
        std::string line = Written(script, "jobLoop", "innerHTML");
        EXPECT_EQ(line.substr(0, c.line.size()), c.line) << c.what << "\n" << line;
        // On expiry the script sends the command frame to another page, which is separate from
        // writing the loop line; that is why both are checked in each case.
        EXPECT_EQ(Has(script, "parent.frames.commandFrame.location.href = 'testtimeexpired.htm';"), c.expired)
            << c.what;
    }
    // No ResetAll runs before this refresh, so it follows the last case of the table. Its
    // percentage is 41 where that case had 40, and it has no elapsed time.
    std::string timedOut = Refresh(RunningJob("percentComplete='41' totalTestTime='600' timeoutCancel='1'"));
    EXPECT_TRUE(
        Has(Written(timedOut, "jobLoop", "innerHTML"),
            "<br>Scheduled tests were canceled because the desired test time expired during this sequence.</b>"));
}

TEST_F(StatusPages, RowsShowTheirResults) {
    // Rows and results are paired by loop and recordNum together. The third row has the recordNum
    // of the first but another loop, so it must not pick up that result; its elements carry number
    // 2 from its position.
    std::string script = Refresh(RunningJob(
        "percentComplete='50'",
        "<diagUpdate loop='0' recordNum='1' TestCaption='row caption' description='Checks it' currentState='failed' "
        "percentComplete='40'/>"
        "<testResult loop='0' recordNum='1' testCaption='Disk, Read' percentComplete='40' testTime='0:00:09'>"
        "<error caption='Read failed'>sector 7</error><error caption='second'/></testResult>"
        "<diagUpdate loop='0' recordNum='2' TestCaption='Other' currentState='running' percentComplete='0'/>"
        "<testResult loop='0' recordNum='2' percentComplete='0'><error caption=''>text only</error>"
        "<error caption='later'/></testResult>"
        "<diagUpdate loop='1' recordNum='1' TestCaption='Unmatched' currentState='waiting' percentComplete='7' "
        "OperationCaption='queued'/>"));
    // A failed row at 40 % shows 100 %, blue.
    EXPECT_EQ(Written(script, "progress0", "innerHTML"), "<center><b>100%</b></center>");
    EXPECT_EQ(Written(script, "progress0", "style.width"), "100%");
    EXPECT_EQ(Written(script, "progress0", "style.backgroundColor"), "#3399CC");
    EXPECT_EQ(Written(script, "gif0", "src"), "failed.gif");
    // The caption comes from the result, "Disk, Read", and not from the row's own "row caption".
    // The title starts with the row's description, and the hint about the error log is added
    // because the row failed.
    EXPECT_EQ(Written(script, "caption0", "innerHTML"),
              "&nbsp;<span title='Checks it: See Error Log for more information'>Disk, Read</span>");
    // Only the first error gives the title; the one captioned "second" does not appear.
    EXPECT_EQ(Written(script, "state0", "title"), "Read failed: See Error Log for more information");
    EXPECT_EQ(Written(script, "state0", "innerHTML"), "<b>Failed</b>&nbsp;<img src='info.gif' height='12' width='12'>");
    EXPECT_EQ(Written(script, "testTime0", "innerHTML"), "0:00:09");
    // An empty first error caption: an empty title, whatever follows.
    EXPECT_EQ(Written(script, "state1", "title"), "");
    // This row stands at 0 percent and no colour is written for its bar, hence the marker and not
    // an empty string.
    EXPECT_EQ(Written(script, "progress1", "style.backgroundColor"), "(none)");
    // No result of its own: its own caption and percent, no title or time.
    EXPECT_EQ(Written(script, "caption2", "innerHTML"), "&nbsp;<span title=''>Unmatched</span>");
    EXPECT_EQ(Written(script, "progress2", "innerHTML"), "<center><b>7%</b></center>");
    // An empty string here means the time was written and is blank, which differs from "(none)".
    EXPECT_EQ(Written(script, "testTime2", "innerHTML"), "");
    EXPECT_EQ(Written(script, "state2", "innerHTML"), "<b>waiting: queued</b>");
}

TEST_F(StatusPages, EngineTextsAreEscapedForMarkupAndScript) {
    // The text holds both kinds of quotes, a line break, U+2028, a closing script tag and an image
    // tag. The entities belong to the XML around it, so the page code receives the plain
    // characters and has to escape them afresh for each place it writes them.
    const std::string nasty =
        "a &quot;q&quot; &apos;s&apos;\nline\xE2\x80\xA8sep &lt;/script&gt;"
        "&lt;img src=x onerror=alert(1)&gt;";
    // Straight to the refresh: the scripted engine's replies are one a line.
    std::string script = statuspage::RefreshScript("<diagOutput caption='" + nasty + "' product='" + nasty +
                                                   "' currentState='running' percentComplete='5'>"
                                                   "<diagUpdate loop='0' recordNum='1' TestCaption='" +
                                                   nasty + "' description='" + nasty + "' OperationCaption='" + nasty +
                                                   "' currentState='running'><diagPrompt device='d&apos;1' test='t\"' "
                                                   "width='350'>" +
                                                   nasty + "<option caption='" + nasty +
                                                   "'/></diagPrompt></diagUpdate>"
                                                   "<testResult loop='0' recordNum='1' testCaption='" +
                                                   nasty + "' testTime='" + nasty + "'><error caption='" + nasty +
                                                   "'/></testResult></diagOutput>");
    // Every string literal is closed where it should be: nothing of the
    // texts ends a string, a line or the script element.
    std::string body = script.substr(0, script.find("</script>"));
    EXPECT_FALSE(Has(body, "<img")) << body;
    EXPECT_FALSE(Has(body, "\xE2\x80\xA8"));
    EXPECT_EQ(Count(script, "</script>"), 1u);
    // A raw line break inside a string literal would split its statement, and the first part would
    // then lack the closing semicolon.
    std::istringstream lines(body);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("parent.", 0) == 0) {
            EXPECT_EQ(line.back(), ';') << line;
        }
    }
    // The text as the XML library reads it.
    const std::string text = XmlObject("<a b='" + nasty + "'/>").GetAttributeValue("b");
    EXPECT_TRUE(Has(text, "</script><img src=x onerror=alert(1)>")) << text;
    // One markup form serves all places that end up in innerHTML. Written has already undone the
    // script escapes, so what is left to compare is the HTML layer alone.
    const std::string markup = HtmlEscape(text.c_str());
    EXPECT_EQ(Written(script, "jobCaption", "innerHTML"), "<b>" + markup + " - " + markup + "</b>");
    EXPECT_EQ(Written(script, "caption0", "innerHTML"), "&nbsp;<span title='" + markup + "'>" + markup + "</span>");
    EXPECT_EQ(Written(script, "state0", "innerHTML"), "<b>running: " + markup + "</b>");
    // This title is set as a property and is not parsed as HTML, so the plain text is expected
    // instead of the escaped markup. It stops at the first line break; without one, find gives
    // npos and the whole text is compared.
    EXPECT_EQ(Written(script, "state0", "title"), text.substr(0, text.find('\n')));
    EXPECT_EQ(Written(script, "testTime0", "innerHTML"), markup);
    EXPECT_TRUE(Has(Written(script, "scrollContentIt", "innerHTML"), "<b>" + markup + "</b>"));
    EXPECT_TRUE(Has(Written(script, "scrollContentIt", "innerHTML"), "value=' " + markup + " '"));
    // The form fields are filled in single-quoted strings, which Statements does not collect, so
    // the raw script is searched with its backslashes in place.
    EXPECT_TRUE(Has(script, "promptForm.device.value = 'd\\'1';"));
    EXPECT_TRUE(Has(script, "promptForm.test.value = 't\\\"';"));
}

TEST_F(StatusPages, EndOfJobSavesLogsOnceTestingWasStartedAndReloadsOnce) {
    // The whole job is finished in one reply, so what differs between the refreshes below comes
    // from remembered state and not from the job.
    const std::string done =
        "<diagOutput currentState='idle' percentComplete='100'><diagUpdate loop='0' "
        "recordNum='1' currentState='passed'/></diagOutput>";
    std::string script = Refresh(done);
    EXPECT_FALSE(Has(Commands(), "action='save'")) << "no status page saw tests yet";
    EXPECT_EQ(Reload(script), 3000) << "one last reload";
    EXPECT_EQ(Reload(Refresh(done)), -1) << "then the page stays";

    // Loading the status page while the job has rows is what sets testingWasStarted. The refreshes
    // above left it unset, which is why they saved nothing.
    EXPECT_TRUE(Has(Content(RunningJob("percentComplete='10'", "<diagUpdate/>")), "id='gif0'"));
    EXPECT_TRUE(testingWasStarted);
    ForgetCommands();
    std::string again = Refresh(done);
    std::string commands = Commands();
    std::string::size_type errors = commands.find("<diagErrorLog action='save'/>");
    std::string::size_type tests = commands.find("<diagTestLog action='save'/>");
    // Both positions must be valid before they are compared, since npos is the largest value and
    // could make the order look right by accident.
    ASSERT_NE(errors, std::string::npos) << commands;
    ASSERT_NE(tests, std::string::npos) << commands;
    // The error log is saved before the test log.
    EXPECT_LT(errors, tests);
    // Every refresh after the end writes everything again.
    EXPECT_EQ(Targets(again), Targets(Refresh(done)));

    // A running refresh clears the last-reload mark.
    Refresh(RunningJob("percentComplete='10'"));
    EXPECT_FALSE(didLastRefresh);
    // The running refresh in between gives the next end of the job its own last reload, so 3000
    // comes back after the earlier -1.
    EXPECT_EQ(Reload(Refresh(done)), 3000);
    // On a factory station there is no last reload.
    ScopedEnv station("FACTORY", "1");
    Refresh(RunningJob("percentComplete='10'"));
    // The job has just run again, so the missing reload comes from FACTORY and not from a last
    // reload already used up.
    EXPECT_EQ(Reload(Refresh(done)), -1);
}

TEST_F(StatusPages, RetestResubmitsTheTestsOfTheLastRefresh) {
    const std::string note =
        "<tr><td id='retestNote' align=center><b>Nothing to retest: no test has run since the "
        "program started.</b></td></tr>";
    EXPECT_FALSE(Has(Content("<diagOutput currentState='idle'/>"), "retestNote"));
    // An empty body is what the Retest button posts. With no job remembered it sends nothing to
    // the engine and leaves a note for the next page.
    StatusPost("");
    EXPECT_FALSE(Has(Commands(), "diagRun")) << "nothing to retest before any refresh";
    // The page that answers says so, once.
    EXPECT_TRUE(Has(Content("<diagOutput currentState='idle'/>"), note));
    EXPECT_FALSE(Has(Content("<diagOutput currentState='idle'/>"), "retestNote"));

    // This refresh is what the retest will use: the rows are taken from the job status last seen
    // and not from the post, which is empty. The two rows differ in attributes on purpose, to show
    // that each test is built from its own row.
    Refresh(
        "<diagOutput caption='Quick Test' currentState='idle' percentComplete='100' testLoops='2' "
        "totalTestTime='0'><diagUpdate component='libx.so' device='d0' test='a' Slot='3' disableUITime='900' "
        "currentState='passed'/><diagUpdate component='libx.so' device='d1' test='b' currentState='failed'/>"
        "</diagOutput>");
    ForgetCommands();
    StatusPost("");
    EXPECT_FALSE(Has(Content("<diagOutput currentState='running'/>"), "retestNote")) << "a retest that ran";
    std::string commands = Commands();
    std::string::size_type begin = commands.find("<diagRun");
    std::string::size_type end = commands.find("</diagRun>");
    ASSERT_TRUE(begin != std::string::npos && end != std::string::npos) << commands;
    // The closing tag </diagRun> is 10 characters long, so end + 10 - begin takes the element with
    // its end tag and nothing of the log around it.
    XmlObject run(commands.substr(begin, end + 10 - begin));
    EXPECT_EQ(run.GetAttributeValue(xmldef::caption), "Quick Test");
    EXPECT_EQ(run.GetAttributeValue(xmldef::testLoops), "2");
    std::vector<XmlObject*> tests = run.FindObjects(xmldef::runTest);
    // An assertion that stops the test, because the next lines index both entries.
    ASSERT_EQ(tests.size(), 2u);
    // Neither row carries this attribute; the retest sets it on both tests.
    EXPECT_EQ(tests[0]->GetAttributeValue(xmldef::quick), "1");
    EXPECT_EQ(tests[0]->GetAttributeValue(xmldef::Slot), "3");
    EXPECT_EQ(tests[1]->GetAttributeValue(xmldef::device), "d1");
    // Nothing of the first row reaches the second.
    EXPECT_EQ(tests[1]->FindAttribute(xmldef::Slot), nullptr);
    EXPECT_EQ(tests[1]->FindAttribute(xmldef::disableUITime), nullptr);
    EXPECT_EQ(tests[1]->GetAttributeValue(xmldef::quick), "1");
}

// A retest runs only tests the client may start: one that needs someone at
// the server is refused to a browser elsewhere, a destructive one outside
// the advanced mode to anyone; nothing of the job is sent.
TEST_F(StatusPages, RetestRunsOnlyTestsTheClientMayStart) {
    // The permission comes from this device list: the row's device and test names lead to the
    // entry whose localOnly and destructive attributes decide. The job status itself says nothing
    // about them.
    DiagVekServer::IDObject = XmlObject(
        "<diagOutput type='idResult' percentComplete='100'><category name='system'>"
        "<device name='lpt0' caption='Parallel Port 1' component='libx.so'><test name='loop' caption='Loopback' "
        "requiresMedia='0' requiresEquipment='0' requiresWindow='0' localOnly='1' destructive='0'/></device>"
        "<device name='cpu0' caption='Stress' component='libx.so'><test name='mesi' caption='Mesi' "
        "requiresMedia='0' requiresEquipment='0' requiresWindow='0' localOnly='0' destructive='1'/></device>"
        "</category></diagOutput>");
    const uint32_t remote = htonl(0x7F000002);
    struct Case {
        const char* device;
        const char* test;
        uint32_t client;
        bool advanced, runs;
    } cases[] = {
        {"lpt0", "loop", remote, false, false},
        {"lpt0", "loop", htonl(INADDR_LOOPBACK), false, true},
        {"cpu0", "mesi", htonl(INADDR_LOOPBACK), false, false},
        {"cpu0", "mesi", remote, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + (c.client == remote ? " remote" : " local") +
                     (c.advanced ? " advanced" : ""));
        // The refresh only makes this test the one to repeat. The client and the mode are set
        // after it, so the permission is decided when the post arrives.
        Refresh(std::string("<diagOutput caption='Complete Test' currentState='idle' percentComplete='100'>"
                            "<diagUpdate component='libx.so' device='") +
                c.device + "' test='" + c.test + "' currentState='passed'/></diagOutput>");
        // Without this the run of the second case would still be in the log, and the third, which
        // must send nothing, would fail.
        ForgetCommands();
        clientAddress = c.client;
        DiagVekServer::advancedMode = c.advanced;
        if (c.runs) {
            StatusPost("");
        } else {
            EXPECT_THROW(StatusPost(""), JvrError);
        }
        EXPECT_EQ(Has(Commands(), "<diagRun"), c.runs) << Commands();
    }
    // The fixture does not restore the client address or the mode, so the test does it. The checks
    // above are of the kind that goes on after a failure, so this point is reached even then.
    clientAddress = htonl(INADDR_LOOPBACK);
    DiagVekServer::advancedMode = false;
}

// A finished job offers its Retest only to a login that runs each of its
// tests: a job of the administrator's with a test only the administrator
// runs offers no other login a button whose press is refused.
TEST_F(StatusPages, RetestIsOfferedOnlyToALoginThatRunsTheJobsTests) {
    // Nothing in these two entries tells the tests apart, as both have all their flags at 0. What
    // separates SpawnTest is the login alone.
    DiagVekServer::IDObject = XmlObject(
        "<diagOutput type='idResult' percentComplete='100'><category name='system'>"
        "<device name='process0' caption='Process' component='libx.so'><test name='SpawnTest' caption='Spawn' "
        "requiresMedia='0' requiresEquipment='0' requiresWindow='0' localOnly='0' destructive='0'/>"
        "<test name='PromptTest' caption='Prompt' requiresMedia='0' requiresEquipment='0' requiresWindow='0' "
        "localOnly='0' destructive='0'/></device></category></diagOutput>");
    // The second case adds SpawnTest to the job of the first, which shows that one such test
    // withdraws the button for the whole job and not just for its own row.
    const struct {
        bool administrator;
        std::vector<const char*> tests;
        bool offered;
    } cases[] = {
        {false, {"PromptTest"}, true},
        {false, {"PromptTest", "SpawnTest"}, false},
        {true, {"PromptTest", "SpawnTest"}, true},
    };
    for (const auto& c : cases) {
        std::string rows;
        for (const char* test : c.tests)
            rows += std::string("<diagUpdate component='libx.so' device='process0' test='") + test +
                    "' currentState='passed'/>";
        SCOPED_TRACE((c.administrator ? "administrator: " : "another login: ") + rows);
        statuspage::ResetAll();
        // Set before the refresh, because the refresh already decides whether to write the button;
        // the post below is then made under the same login.
        DiagVekServer::administratorRequest = c.administrator;
        std::string script = Refresh("<diagOutput caption='Custom Test' currentState='idle' percentComplete='100'>" +
                                     rows + "</diagOutput>");
        // New Tests stays on offer whatever the login, so only the Retest form may be missing.
        EXPECT_TRUE(Has(Written(script, "cancelRetest", "innerHTML"), "New Tests"));
        EXPECT_EQ(Has(Written(script, "retest", "innerHTML"), "window.document.statusForm.submit();"), c.offered)
            << script;
        // The button is offered exactly when its press runs.
        ForgetCommands();
        if (c.offered) {
            StatusPost("");
        } else {
            // The refusal has a type of its own here, so a post that fails for some other reason
            // does not pass the check.
            EXPECT_THROW(StatusPost(""), NotAdministrator);
        }
        EXPECT_EQ(Has(Commands(), "<diagRun"), c.offered) << Commands();
        DiagVekServer::administratorRequest = false;
    }
}

// A running job whose one row asks the question.
std::string Asking(const std::string& prompt, int loop = 0, const std::string& device = "d0") {
    // The loop number matters to the prompts: a question answered in one loop may be asked again
    // in the next. superLedTest gives the box its other title when FACTORY is set.
    return RunningJob("percentComplete='30' currentLoop='" + std::to_string(loop) + "'",
                      "<diagUpdate device='" + device +
                          "' test='t' TestCaption='Sample, Prompt' superLedTest='1' "
                          "currentState='running'>" +
                          prompt + "</diagUpdate>");
}

TEST_F(StatusPages, PromptBoxShowsTheQuestionAndStopsTheReload) {
    // Five options are one more than fit in a row: a line break comes after the fourth button. The
    // last button carries the id cancel, and each one sends its position counted from 0.
    std::string fiveOptions =
        "<diagPrompt device='d0' test='t' width='350'>Which one?<option caption='A'/>"
        "<option caption='B'/><option caption='C'/><option caption='D'/>"
        "<option caption='E'/></diagPrompt>";
    std::string script = Refresh(Asking(fiveOptions));
    EXPECT_TRUE(DiagVekServer::currentlyPromptingUser);
    // A reload would replace the frame in which the answer is being prepared, so the timer stays
    // off until the question is settled.
    EXPECT_EQ(Reload(script), -1) << "no reload while the question waits";
    std::string box = Written(script, "scrollContentIt", "innerHTML");
    EXPECT_EQ(box,
              "<center><table border=0><tr><td><b>Which one?</b></td></tr>"
              "<tr><td align=center>"
              "<input type=button value=' A ' name='button0' onclick='sendPrompt(0);'>&nbsp;&nbsp;&nbsp;"
              "<input type=button value=' B ' name='button1' onclick='sendPrompt(1);'>&nbsp;&nbsp;&nbsp;"
              "<input type=button value=' C ' name='button2' onclick='sendPrompt(2);'>&nbsp;&nbsp;&nbsp;"
              "<input type=button value=' D ' name='button3' onclick='sendPrompt(3);'>&nbsp;&nbsp;&nbsp;"
              "<br><input type=button value=' E ' name='button4' id='cancel' "
              "onclick='sendPrompt(4);'>&nbsp;&nbsp;&nbsp;</td></tr></table>");
    EXPECT_EQ(Written(script, "rootIt", "style.width"), "350px");
    // The prompt names a width but no height, so 200 is the default height. The text question
    // below has it the other way round and shows the default width of 500.
    EXPECT_EQ(Written(script, "rootIt", "style.height"), "200px");
    EXPECT_EQ(Written(script, "handleIt", "innerHTML"), "Sample, Prompt");
    EXPECT_EQ(Written(script, "rootIt", "style.display"), "inline");
    EXPECT_EQ(Written(script, "rootIt", "style.visibility"), "visible");
    EXPECT_TRUE(Has(Written(script, "cancelRetest", "innerHTML"), "Cancel Testing"));
    EXPECT_TRUE(Has(script, "parent.dataFrame.document.promptForm.button0.focus();"));
    // The hidden form is given the device and test of the prompt, so the posted answer names the
    // question it belongs to.
    EXPECT_TRUE(Has(script,
                    "parent.frames.invisibleFrame.document.promptForm.device.value = 'd0';\n"
                    "parent.frames.invisibleFrame.document.promptForm.test.value = 't';\n"));

    // A text question, its height, and the factory's super test title.
    ScopedEnv station("FACTORY", "1");
    std::string text =
        Refresh(Asking("<diagPrompt device='d0' test='t' type='text' height='300'>Name?</diagPrompt>", 1));
    EXPECT_EQ(Written(text, "rootIt", "style.width"), "500px");
    EXPECT_EQ(Written(text, "rootIt", "style.height"), "300px");
    EXPECT_EQ(Written(text, "handleIt", "innerHTML"), "Super Test");
    EXPECT_TRUE(Has(Written(text, "scrollContentIt", "innerHTML"), "id='prompttext' name='selection'"));
    EXPECT_TRUE(Has(text, "parent.dataFrame.document.promptForm.prompttext.focus();"));
    // No options, not text: the question alone.
    std::string bare = Refresh(Asking("<diagPrompt device='d0' test='t'>Look</diagPrompt>", 2));
    EXPECT_FALSE(Has(Written(bare, "scrollContentIt", "innerHTML"), "input"));
}

TEST_F(StatusPages, AnswersGoToTheEngineOnceAndAreNotAskedAgain) {
    auto question = [](const std::string& device) {
        return "<diagPrompt device='" + device +
               "' test='t'>Go?<option caption='Yes'/><option caption='No'/>"
               "</diagPrompt>";
    };
    // SetUp left currentlyPromptingUser false, and that flag is what lets an answer through to the
    // engine.
    TestStatusPost("device=d0&test=t&selection=1");
    EXPECT_FALSE(Has(Commands(), "diagResponse")) << "no question pending: dropped";

    Refresh(Asking(question("d0")));
    TestStatusPost("device=d0&test=t&selection=2");
    EXPECT_TRUE(Has(Commands(), "<diagResponse device=\"d0\" test=\"t\" value=\"2\"/>") ||
                Has(Commands(), "<diagResponse device='d0' test='t' value='2'/>"))
        << Commands();
    // Taking the answer clears the flag, so a second post of the same answer would be dropped like
    // the first one above.
    EXPECT_FALSE(DiagVekServer::currentlyPromptingUser);

    // The engine may still report a question for a moment after its answer. It counts as answered
    // when loop and device are the same as in the last answer, so a new loop or another device
    // brings the box back.
    struct Case {
        const char* what;
        std::string job;
        bool shown;
    } cases[] = {
        {"same loop: just answered", Asking(question("d0"), 0), false},
        {"the next loop", Asking(question("d0"), 1), true},
        {"another device", Asking(question("d9"), 1, "d9"), true},
    };
    // ResetAll is deliberately not called between these cases, because the memory of the last
    // answer is what they test.
    for (const Case& c : cases) {
        // Cleared by hand, so that a true value afterwards can only come from this refresh.
        DiagVekServer::currentlyPromptingUser = false;
        std::string script = Refresh(c.job);
        EXPECT_EQ(Written(script, "rootIt", "style.visibility") == "visible", c.shown) << c.what;
        EXPECT_EQ(DiagVekServer::currentlyPromptingUser, c.shown) << c.what;
        EXPECT_EQ(Reload(script) != -1, !c.shown) << c.what;
        if (c.shown) {
            // A question that was shown is answered for the device named in its own row, so the
            // next case is measured against this answer: d0 in loop 1 first, then d9.
            XmlObject row(c.job);
            TestStatusPost("device=" + row.FindFirstMatch("diagUpdate", "")->GetAttributeValue("device") +
                           "&test=t&selection=0");
        }
    }
}

TEST_F(StatusPages, SeparatePromptPage) {
    EXPECT_EQ(Tag(UserPrompt), "User Prompt");
    // This tag works on the last command result, which is set directly here instead of through the
    // engine. Without a prompt in it the tag writes nothing at all.
    DiagVekServer::XmlCommandResult = "<diagOutput/>";
    EXPECT_EQ(Tag(BuildUserPrompts), "");
    // The prompt is of type text but has options, and the options win: two buttons and no input
    // field.
    DiagVekServer::XmlCommandResult =
        "<diagOutput><diagUpdate><diagPrompt device=\"d'0\" test='t' type='text'>Sure &lt;b&gt;?<option caption='Yes'/>"
        "<option caption='No &amp; never'/></diagPrompt></diagUpdate></diagOutput>";
    // The device d'0 sits in a script string inside an HTML attribute and is escaped in that
    // order: first to d\'0 for the script, then the quote to &#39; for the attribute. The browser
    // undoes them in reverse, and sendPrompt receives d'0.
    EXPECT_EQ(
        Tag(BuildUserPrompts),
        "<FORM name='promptForm' method=post>\n<center><table border=0>\n<tr><td><b>Sure &lt;b&gt;?</b></td></tr>\n"
        "<tr><td align=center>\n"
        "<input type='submit' value='Yes' name='Yes' onclick=\"sendPrompt('d\\&#39;0','t',0);\">"
        "&nbsp;&nbsp;&nbsp;\n"
        "<input type='submit' value='No &amp; never' name='No &amp; never' "
        "onclick=\"sendPrompt('d\\&#39;0','t',1);\">&nbsp;&nbsp;&nbsp;\n"
        "</td></tr>\n</table>\n<input type=hidden name='device' value=''>\n"
        "<input type=hidden name='test' value=''>\n<input type=hidden name='selection' value=''>\n</form>\n");
}

TEST_F(StatusPages, StatusPageFrame) {
    // The timer is the time left in milliseconds: (3600 - 100) * 1000 = 3500000. It is set only
    // for jobs of at least 3600 seconds, so 3599 gets a plain body, and so does a job at 100
    // percent, however long it was planned for.
    struct Case {
        const char* what;
        std::string attributes;
        std::string body;
    } cases[] = {
        {"long job at 42 %", "totalTestTime='3600' elapsedTime='100' percentComplete='42'",
         "<BODY onload=\"setTimeout('location.replace(location.pathname)', 3500000);\">\n"},
        {"3599 seconds", "totalTestTime='3599' elapsedTime='100' percentComplete='42'", "<BODY>\n"},
        {"at 100 %", "totalTestTime='7200' elapsedTime='100' percentComplete='100'", "<BODY>\n"},
    };
    for (const Case& c : cases) {
        std::string page = Content("<diagOutput caption='Q &amp; A' " + c.attributes + "/>");
        EXPECT_EQ(page.substr(0, c.body.size()), c.body) << c.what;
        EXPECT_TRUE(Has(page, "<td id='jobCaption'><b>Q &amp; A</b></td>")) << c.what;
        EXPECT_FALSE(Has(page, "id='gif0'"));
        EXPECT_TRUE(Has(page, "height:300px")) << c.what;
        EXPECT_TRUE(Has(page, "</form>\n</td></tr></table></BODY>")) << c.what;
    }
    // Pages without rows leave the flag alone, which also holds back the saving of logs at the end
    // of a job.
    EXPECT_FALSE(testingWasStarted) << "no rows, not started";

    std::string rows = Content("<diagOutput><diagUpdate/><diagUpdate/><diagUpdate/></diagOutput>");
    EXPECT_TRUE(testingWasStarted);
    // Every second row is shaded, beginning with the one numbered 1. The ids made here are the
    // ones the refresh script writes to, so the numbering has to agree on both sides.
    EXPECT_TRUE(Has(rows, "<tr>\n<td width='40%'><img id='gif0' src='unknown.gif'><span id='caption0'>"));
    EXPECT_TRUE(Has(rows, "<tr bgcolor='#eeeeee'>\n<td width='40%'><img id='gif1'"));
    EXPECT_TRUE(Has(rows, "<tr>\n<td width='40%'><img id='gif2'"));
    for (const char* id : {"jobStatus", "jobProgress", "cancelRetest", "retest", "jobLoop", "state2", "progress2",
                           "testTime2", "rootIt", "handleIt", "scrollContainerIt", "scrollContentIt"})
        EXPECT_TRUE(Has(rows, std::string("id='") + id + "'")) << id;
    for (const char* form : {"statusForm", "promptForm", "cancelTestingForm"})
        EXPECT_TRUE(Has(rows, std::string("<form name='") + form + "' method=POST>")) << form;
    EXPECT_TRUE(Has(rows, "<input type=hidden name='cancelTesting' value=''>"));

    struct Height {
        const char* variable;
        const char* height;
    } heights[] = {{"FACTORY", "height:355px"}, {"QUILLON", "height:345px"}};
    for (const Height& h : heights) {
        // The variable is set for one pass only, so the two heights are measured separately.
        ScopedEnv set(h.variable, "1");
        EXPECT_TRUE(Has(Content("<diagOutput/>"), h.height)) << h.variable;
    }
}

TEST_F(StatusPages, StatusPagePostsAndSaves) {
    DiagVekServer::IDObject = XmlObject("<diagOutput type='idResult' percentComplete='100'/>");
    Job(RunningJob("percentComplete='10'"));
    // A body with both "device" and "cancelTesting" is a prompt answer.
    DiagVekServer::currentlyPromptingUser = true;
    FakeRequest answer("POST", "/status.htm", "device=d&test=t&selection=0&cancelTesting=", sameOrigin);
    answer.Run();
    EXPECT_TRUE(Has(Commands(), "diagResponse"));
    // This also prepares the next step: the log is not cleared in between, so a cancel found there
    // must come from the second post.
    EXPECT_FALSE(Has(Commands(), "diagCancel"));

    FakeRequest cancel("POST", "/status.htm", "cancelTesting=", sameOrigin);
    cancel.Run();
    EXPECT_TRUE(Has(Commands(), "<diagCancel/>"));

    // Posts from another site act on nothing: the page is a plain view.
    ForgetCommands();
    FakeRequest foreign("POST", "/status.htm", "cancelTesting=", {"Host: 127.0.0.1:2381", "Origin: https://x.test"});
    foreign.Run();
    // The request gets no error status. It is answered like a view, and only the command is
    // missing.
    EXPECT_EQ(foreign.request.StatusCode, 0u);
    EXPECT_FALSE(Has(Commands(), "diagCancel"));

    // The save-as flow starts at the save-as page, and a client that may
    // not save on the server (here: a control block that is not the
    // server's) is told that only a local administrator saves there, under
    // the refusal's status, and gets no file.
    struct Case {
        std::string query;
        std::string script;
        unsigned status;
    } cases[] = {
        {"saveConfig=2", "<script language=Javascript>\nwindow.location = 'filesave.htm';\n</script>\n", 0},
        {"saveAs=report&saveConfig=2",
         "<script language=Javascript>\n  alert('Only a local administrator can save files on the server. Use the "
         "browser`s own save instead.');\n  location = \"status.htm?saveConfig=0\";\n</SCRIPT>\n",
         403},
        {"saveConfig=0", "", 0},
    };
    for (Case& c : cases) {
        EXTENSION_CONTROL_BLOCK ecb{};
        // The block borrows the string's own buffer, so the case is taken by non-const reference
        // and must outlive the call. The buffer ends with a zero byte, and the byte counts in the
        // block stay at 0.
        ecb.lpbData = reinterpret_cast<unsigned char*>(&c.query[0]);
        CapturedPage().clear();
        StatusContent(&ecb, CapturingWriter, 0);
        std::string page = CapturedPage();
        std::string tail = "</form>\n" + c.script + "</td></tr></table></BODY>";
        // Only the end of the page is compared. The min keeps the start position at 0 or above
        // when the page is shorter than the expected tail, so that substr does not throw.
        EXPECT_EQ(page.substr(page.size() - std::min(page.size(), tail.size())), tail) << c.query;
        EXPECT_EQ(ecb.dwHttpStatusCode, c.status) << c.query;
    }
    // Checks the disk itself and not only the message: the refused name "report" must not have
    // produced a file in the program directory.
    EXPECT_FALSE(std::filesystem::exists(program.path + "/report.html"));
}

}  // namespace
