// The factory station's pages inside the test process: the verdict screen
// on fixture engine logs, the end step of the status refresh on a station
// file in a scratch program directory, the cancel post through the
// extension's request entry, and the configuration check with a fake perl
// first in PATH and a fake verification program in the program directory.
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"
#include "ui/vek/private/sentrid/tests/FakeDiagRequest.h"

#include "testsupport/webserver/CapturingWriter.h"
#include "ui/vek/private/factory/FactoryPages.h"
#include "testsupport/PrivateNamespaces.h"
#include "testsupport/ScopedEnv.h"
#include "ui/vek/private/status/StatusPages.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <filesystem>
#include <regex>

namespace {

using diagtest::DiagProgram;
using diagtest::FakeRequest;
using diagtest::Has;
using diagtest::ReadFile;

// The Host and Origin of a post that comes from the page's own site. The foreign post further down
// keeps the same Host and changes the Origin alone, so the Origin is what decides between the two.
const std::vector<std::string> sameOrigin = {"Host: 127.0.0.1:2381", "Origin: https://127.0.0.1:2381"};

// ---- The verdict screen ------------------------------------------------

// One slot cell as the screen shows it.
struct Cell {
    std::string colour;  // "red", "lime" or empty
    // The number as printed on the screen, which counts from 1. A record's Slot attribute counts
    // from 0, so Slot='3' is expected in the cell numbered 4.
    int number;
    std::string word;
    std::string texts;  // what follows the word
};

// Collects the slot cells in page order. The pattern fixes the attributes and their order, so a
// cell written differently is not found and shows up as a wrong count. For example "<td width=14%
// align=center bgcolor=red><h2>slot 2<br>FAILED<br></h2>Bay<br></td>" gives {"red", 2, "FAILED",
// "Bay<br>"}.
std::vector<Cell> Cells(const std::string& page) {
    std::vector<Cell> cells;
    // The colour group is optional and reads as an empty string when the cell has no bgcolor. The
    // last group is lazy: a greedy one would run on to the final closing tag of the line and
    // swallow the cells between. A dot matches no line break, so a cell's texts must stay on one
    // line.
    std::regex cell(R"re(<td width=14% align=center(?: bgcolor=(\w+))?><h2>slot (\d+)<br>(\w+)<br></h2>(.*?)</td>)re");
    // The iterator refers to the page and to the regex without copying them, so both have to
    // outlive the loop. The default-made iterator marks the end.
    for (std::sregex_iterator it(page.begin(), page.end(), cell), end; it != end; ++it)
        cells.push_back({(*it)[1], std::stoi((*it)[2]), (*it)[3], (*it)[4]});
    return cells;
}

// An empty string still yields a factory element, so the default cases run on a present but empty
// configuration. The text is parsed as XML and must be well formed.
XmlObject Configuration(const std::string& factory) {
    return XmlObject("<diagConfig><factory>" + factory + "</factory></diagConfig>");
}

// Because the records are parsed, an escape in a fixture is a plain character in the tree:
// "&lt;b&gt;" becomes "<b>", and the page has to escape it again to match the expected text.
XmlObject TestLog(const std::string& records) {
    return XmlObject("<diagOutput type='TestLog'>" + records + "</diagOutput>");
}
XmlObject ErrorLog(const std::string& records) {
    return XmlObject("<diagOutput type='ErrorLog'>" + records + "</diagOutput>");
}

// The attributes go in as written, so the caller chooses the quotes. The case with an apostrophe
// in its device name needs double quotes around that value.
std::string Record(const std::string& attributes) { return "<TestLogRecord " + attributes + "/>"; }

// The values land unescaped between double quotes, so they must be escaped already, while an
// apostrophe may stand as it is. Test and device together tie the error to a test record: an entry
// for device 'other' adds no text to the failed slot of device 'd'.
std::string ErrorRecord(const std::string& test, const std::string& device, const std::string& caption,
                        const std::string& errorCaption, const std::string& code) {
    return "<ErrorLogRecord><testResult test=\"" + test + "\" device=\"" + device + "\" TestCaption=\"" + caption +
           "\"><error caption=\"" + errorCaption + "\" errorCode=\"" + code + "\"/></testResult></ErrorLogRecord>";
}

// Each case looks closely at one slot and requires the others to be EMPTY, so a result that lands
// one cell off fails twice. The two ways to name a slot differ by one: Slot='3' is expected in
// cell 4, the caption "Drive in Slot 3" in cell 3. A failure outranks a pass in either order of
// the records.
TEST(FactoryVerdict, SlotScreenFillsTheSlotsItsRecordsName) {
    // clang-format off
    struct Case {
        const char* name;
        std::string slots;      // ErrorScreenSlots' attribute
        std::string records;    // test log records
        std::string errors;     // error log records
        std::size_t cells;      // cells written
        int slot;               // the slot looked at (shown number)
        Cell expected;          // its colour, word and texts
    } cases[] = {
        {"zero slots give seven", "slots='0'", "", "", 7, 1, {"", 1, "EMPTY", ""}},
        {"no number gives seven", "slots='many'", "", "", 7, 7, {"", 7, "EMPTY", ""}},
        {"Slot attribute counts from 0", "slots='7'",
         Record("TestCaption='Fan' Slot='3' device='d' test='t' PassedCount='1'"), "", 7, 4, {"lime", 4, "PASSED", ""}},
        {"caption counts from 1", "slots='7'",
         Record("TestCaption='Drive in Slot 3' device='d' test='t' PassedCount='1'"), "", 7, 3,
         {"lime", 3, "PASSED", ""}},
        {"two-digit slot in a caption", "slots='16'",
         Record("TestCaption='Drive in Slot 12' device='d' test='t' PassedCount='1'"), "", 16, 12,
         {"lime", 12, "PASSED", ""}},
        {"failed then passed stays failed", "slots='7'",
         Record("TestCaption='A' Slot='0' device='d' test='t' FailedCount='1'") +
             Record("TestCaption='B' Slot='0' device='d2' test='t2' PassedCount='1'"),
         ErrorRecord("t", "d", "Disk test", "Read error", "0042"), 7, 1,
         {"red", 1, "FAILED", "Disk test<br>Read error<br>0042<br>"}},
        {"passed then failed is failed", "slots='7'",
         Record("TestCaption='B' Slot='0' device='d2' test='t2' PassedCount='1'") +
             Record("TestCaption='A' Slot='0' device='d' test='t' FailedCount='1'"),
         ErrorRecord("t", "d", "Disk test", "Read error", "0042"), 7, 1,
         {"red", 1, "FAILED", "Disk test<br>Read error<br>0042<br>"}},
        {"failed without error entries", "slots='7'",
         Record("TestCaption='A' Slot='1' device='d' test='t' FailedCount='1'"),
         ErrorRecord("t", "other", "X", "Y", "1"), 7, 2, {"red", 2, "FAILED", "<br><br><br>"}},
        {"errors of two entries run together", "slots='7'",
         Record("TestCaption='A' Slot='2' device='d' test='t' FailedCount='2'"),
         ErrorRecord("t", "d", "One", "E1", "01") + ErrorRecord("t", "d", "Two", "E2", "02"), 7, 3,
         {"red", 3, "FAILED", "OneTwo<br>E1E2<br>0102<br>"}},
        {"a quote in a name matches only that name", "slots='7'",
         Record("TestCaption='A' Slot='0' device=\"x' @device='y\" test='t' FailedCount='1'"),
         ErrorRecord("t", "y", "Other", "Wrong", "9") + ErrorRecord("t", "x' @device='y", "Mine", "Right", "7"), 7, 1,
         {"red", 1, "FAILED", "Mine<br>Right<br>7<br>"}},
        {"log texts are text", "slots='7'",
         Record("TestCaption='A' Slot='0' device='d' test='t' FailedCount='1'"),
         ErrorRecord("t", "d", "&lt;b&gt;x", "a &amp; b", "&quot;1&quot;"), 7, 1,
         {"red", 1, "FAILED", "&lt;b&gt;x<br>a &amp; b<br>&quot;1&quot;<br>"}},
        {"a caption without a slot is left out", "slots='7'",
         Record("TestCaption='Fan' device='d' test='t' FailedCount='1'") +
             Record("TestCaption='Slot 0 bay' device='d' test='t' FailedCount='1'") +
             Record("TestCaption='Slot x' device='d' test='t' FailedCount='1'"),
         "", 7, 1, {"", 1, "EMPTY", ""}},
        {"a slot beyond the table is left out", "slots='3'",
         Record("TestCaption='A' Slot='3' device='d' test='t' FailedCount='1'") +
             Record("TestCaption='A' Slot='-1' device='d' test='t' FailedCount='1'"),
         "", 3, 3, {"", 3, "EMPTY", ""}},
        {"an empty caption is skipped", "slots='7'", Record("TestCaption='' Slot='0' device='d' test='t' FailedCount='1'"),
         "", 7, 1, {"", 1, "EMPTY", ""}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string page = FactoryVerdictPage(Configuration("<ErrorScreenSlots " + c.slots + "/>"), TestLog(c.records),
                                              ErrorLog(c.errors), "");
        std::vector<Cell> cells = Cells(page);
        // An assertion that ends the test, because the lookup by slot number below would read past
        // the vector if cells were missing.
        ASSERT_EQ(cells.size(), c.cells);
        for (std::size_t i = 0; i < cells.size(); ++i)
            EXPECT_EQ(cells[i].number, static_cast<int>(i) + 1);
        // Shown numbers count from 1 and the vector from 0, so slot 7 of 7 is element 6.
        const Cell& cell = cells[static_cast<std::size_t>(c.slot - 1)];
        EXPECT_EQ(cell.colour, c.expected.colour);
        EXPECT_EQ(cell.word, c.expected.word);
        EXPECT_EQ(cell.texts, c.expected.texts);
        for (const Cell& other : cells) {
            if (other.number != c.slot) {
                EXPECT_EQ(other.word, "EMPTY") << other.number;
            }
        }
        EXPECT_TRUE(Has(page, "<h1>Final test status</h1>"));
        EXPECT_TRUE(Has(page, "onClick='window.close()'"));
        EXPECT_TRUE(Has(page, ">return to diagnostics</a>"));
    }
}

// The screen without slots. The test log is empty in all cases, so the verdict rests on the error
// log: one error record turns PASSED into FAILED. With setupAudit configured this screen is
// expected even when slots are configured too.
TEST(FactoryVerdict, PassFailScreenShowsTheVerdictAndThePassMessage) {
    struct Case {
        const char* name;
        std::string factory;
        std::string errors;
        std::string passMessage;
        std::string start;  // how the page begins
        std::string verdict;
    } cases[] = {
        {"passed with a message", "", "", "Ship it", "<body bgcolor=green>", "PASSED"},
        {"failed with a message", "", ErrorRecord("t", "d", "c", "e", "1"), "Ship it", "<body bgcolor=red>", "FAILED"},
        {"passed without message", "", "", "", "<body bgcolor=green>", "PASSED"},
        {"the audit screen has a head", "<setupAudit/>", "", "Ship it", "<html><head></head>", "PASSED"},
        {"the audit screen wins over slots", "<ErrorScreenSlots slots='4'/><setupAudit/>",
         ErrorRecord("t", "d", "c", "e", "1"), "", "<html><head></head>", "FAILED"},
        {"markup in the message is text", "", "", "<img src=x onerror=alert(1)> & \"", "<body bgcolor=green>",
         "PASSED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string page = FactoryVerdictPage(Configuration(c.factory), TestLog(""), ErrorLog(c.errors), c.passMessage);
        EXPECT_EQ(page.substr(0, c.start.size()), c.start);
        EXPECT_TRUE(Has(page, "<font size=8>" + c.verdict + "</font>"));
        // Shows that no slot table was drawn, which matters most in the case that configures four
        // slots beside setupAudit.
        EXPECT_TRUE(Cells(page).empty());
        // The opening of the message row. It is searched for both ways: it must be missing when
        // there is no message, so that no empty row is left on the screen.
        std::string message = "<tr><td><center><font size=6>";
        if (c.passMessage.empty()) {
            EXPECT_FALSE(Has(page, message));
        } else {
            // The message has to follow the verdict. A verdict that is not found gives npos, the
            // largest position, so the comparison fails in that case as well.
            std::size_t verdictAt = page.find(c.verdict), messageAt = page.find(message);
            EXPECT_NE(messageAt, std::string::npos);
            EXPECT_LT(verdictAt, messageAt);
            EXPECT_FALSE(Has(page, "<img"));
        }
        EXPECT_TRUE(Has(page, ">return to diagnostics</a>"));
        const std::string end = "</td></tr></table></body>\n";
        // Compares the tail of the page, so nothing may follow the closing tags. A page shorter
        // than the tail makes the subtraction wrap and substr throw, which also fails the test.
        EXPECT_EQ(page.substr(page.size() - end.size()), end);
    }
    // The loop only shows that raw markup is absent; this pins the exact escaped form of the angle
    // bracket, the ampersand and the quotes.
    EXPECT_TRUE(Has(FactoryVerdictPage(Configuration(""), TestLog(""), ErrorLog(""), "a < b & \"c\""),
                    "<font size=6>a &lt; b &amp; &quot;c&quot;</font>"));
}

// ---- The end step and the station file ----------------------------------

const char* const twoStations =
    "<factory station='2'>"
    "<src station='1' name='one.src.xml' status='passed'/>"
    "<src station='2' name='two.src.xml' exitDiags='%s'/>"
    "<src station='3' name='three.src.xml'/>"
    "</factory>";

// Puts the value in place of the two characters "%s", which occur once in the text. The result has
// the counter at 2, entry 1 already passed and entries 2 and 3 without a status, so a mark on the
// wrong entry can be seen.
std::string Stations(const std::string& exitDiags) {
    std::string text = twoStations;
    return text.replace(text.find("%s"), 2, exitDiags);
}

// A job status at its end: the rows' states in order.
std::string EndedJob(const std::vector<std::string>& rowStates, const std::string& state = "idle",
                     const std::string& extra = "") {
    // The percentage is 100 whatever the state, so only the state tells an ended job from a
    // running one. Anything given as extra lands right behind the last attribute and needs its own
    // leading space.
    std::string job = "<diagOutput type='jobStatus' caption='Script' currentState='" + state +
                      "' percentComplete='100'" + extra + ">";
    int n = 0;
    for (const std::string& row : rowStates) {
        // The running number goes into both the device and the recordNum, which keeps the rows
        // distinct: {"passed", "failed"} gives d0 with record 0 and d1 with record 1.
        job += "<diagUpdate device='d" + std::to_string(n) + "' test='t' loop='0' recordNum='" + std::to_string(n) +
               "' currentState='" + row + "' TestCaption='T'/>";
        ++n;
    }
    return job + "</diagOutput>";
}

// Runs each test in factory mode on a program directory of its own. The station code opens
// "factory.xml" by its relative name, so the tests depend on that directory being the current one.
// The status pages' state and nextStation belong to the process and not to the fixture, hence the
// resets around each test.
class FactoryStation : public ::testing::Test {
protected:
    ScratchDir scratch;
    // Built from scratch, so it has to be declared after it: members are initialised in the order
    // of their declaration.
    DiagProgram program{scratch.File("program")};
    ScopedEnv factory{"FACTORY", std::string("1")};

    // A flag left set by an earlier test would keep the station counter from moving, and a test
    // that expects 3 would read 2.
    void SetUp() override {
        statuspage::ResetAll();
        nextStation = false;
    }
    // Resets once more, so that tests of other fixtures in the same process do not start with this
    // one's state.
    void TearDown() override {
        statuspage::ResetAll();
        nextStation = false;
    }
    // Replaces the configuration of the whole process. Neither SetUp nor TearDown puts it back, so
    // a test whose result depends on it calls this first.
    void Configure(const std::string& factoryElements) const {
        DiagVekServer::diagConfigObject = Configuration(factoryElements);
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the code under test reads it. An empty text makes an empty file, which is a different case
    // from a missing one.
    void WriteStations(const std::string& text) const { std::ofstream(program.path + "/factory.xml") << text; }
    // Reads the file anew on each call, so the checks see what was really saved and not a tree
    // held in memory.
    XmlObject StationsNow() const { return XmlObject(ReadFile(program.path + "/factory.xml")); }
    // Gives different answers for an entry without a status and for an entry that is gone, so an
    // entry lost in a save cannot pass for one left unmarked.
    std::string EntryStatus(int station) const {
        XmlObject stations = StationsNow();
        // The tree is a named local because the entry found is a pointer into it.
        XmlObject* entry = stations.FindFirstMatch("src", "@station='" + std::to_string(station) + "'");
        return entry ? entry->GetAttributeValue("status", "(none)") : "(no entry)";
    }
};

// Takes the refresh script of an ended job and looks at what it does with windows: close the
// parent, open the verdict page, open the page for a cancelled job, or nothing. A passed and a
// failed job open the same page, since the verdict is drawn there.
TEST_F(FactoryStation, EndStepClosesOrOpensTheVerdictWindow) {
    // The part that the expected window.open statements share. The cases spell out only the page
    // and the size in front of it.
    const std::string features =
        ",directories=no,hotkeys=no,location=no,menubar=no,resizable=no,status=no,toolbar=no,alwaysRaised');";
    struct Case {
        const char* name;
        std::string factory;
        std::string job;
        std::string opened;  // the window.open statement, or empty for none
        bool closes;
    } cases[] = {
        {"closes without asking", "<autoCloseAfterFinish/><screen width='1' height='2'/>", EndedJob({"passed"}), "",
         true},
        {"no error screen opens nothing", "<NoErrorScreen/>", EndedJob({"failed"}), "", false},
        {"default size, passed job", "", EndedJob({"passed"}),
         "window.open('redfail.htm', 'factoryWindow', 'height=600,width=800" + features, false},
        {"failed job", "", EndedJob({"failed"}),
         "window.open('redfail.htm', 'factoryWindow', 'height=600,width=800" + features, false},
        {"configured size", "<screen width='1024' height='768'/>", EndedJob({"passed"}),
         "window.open('redfail.htm', 'factoryWindow', 'height=768,width=1024" + features, false},
        {"a missing size is empty", "<screen width='1024'/>", EndedJob({"passed"}),
         "window.open('redfail.htm', 'factoryWindow', 'height=,width=1024" + features, false},
        {"a quote in a size stays in the string", "<screen width=\"1'+x+'\" height='5'/>", EndedJob({"passed"}),
         "window.open('redfail.htm', 'factoryWindow', 'height=5,width=1\\'+x+\\'" + features, false},
        {"cancelled job", "", EndedJob({"running"}, "canceled", ""),
         "window.open('canceled.htm', 'factoryWindow', 'height=600,width=800" + features, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configure(c.factory);
        // Makes each case a first refresh, so that none sees what the refresh before it left
        // behind.
        statuspage::ResetAll();
        std::string script = statuspage::RefreshScript(c.job);
        // The step is the script up to its cancelRetest line, so a window statement counts only
        // when it comes ahead of that line. Where no window is expected the whole script is
        // searched instead.
        std::size_t end = script.find("parent.dataFrame.document.getElementById('cancelRetest').style.visibility");
        std::string step = script.substr(0, end);
        if (c.opened.empty())
            EXPECT_FALSE(Has(script, "window.open("));
        else
            EXPECT_TRUE(Has(step, c.opened + "\n"));
        // Compares both ways: the autoCloseAfterFinish case must have the two statements, and the
        // others must not.
        EXPECT_EQ(Has(step, "parent.opener=self;\nparent.close();\n"), c.closes);
        // In factory mode the refresh makes no last reload.
        EXPECT_FALSE(Has(script.substr(script.find("function doUpdate")), "setTimeout(\"loadAgain()\""));
    }
    // Outside factory mode the end of a job opens nothing.
    ScopedEnv office("FACTORY", std::nullopt);
    // The same empty configuration opens a window in factory mode, as the default size case shows,
    // so the missing window here is due to the environment alone.
    Configure("");
    statuspage::ResetAll();
    EXPECT_FALSE(Has(statuspage::RefreshScript(EndedJob({"passed"})), "window.open("));
}

// Follows an ended job into the station file. When all rows passed, AdvanceFactoryStation raises
// the counter from 2 to 3 and marks entry 2 passed; FinishedStationExits then looks at 3 - 1 = 2
// for exitDiags. A failed row in any position, a cancelled job or one still running leaves both
// the counter and the entry alone.
TEST_F(FactoryStation, OnlyAJobThatPassedWholeMovesTheStationOn) {
    // The jobs that do not pass carry exitDiags 'true' as well, so its absence there shows that
    // the exit hangs on the advance and not on the attribute alone.
    const std::string exitStatement = "parent.frames.invisibleFrame.location='exit.htm?killDiags=1';";
    struct Case {
        const char* name;
        std::string job;
        std::string exitDiags;  // entry 2's
        std::string station;    // the root's counter afterwards
        std::string entryStatus;
        bool exits;
    } cases[] = {
        {"passed", EndedJob({"passed", "PASSED"}), "false", "3", "passed", false},
        {"passed, station asks to exit", EndedJob({"passed"}), "true", "3", "passed", true},
        {"last row failed after passes", EndedJob({"passed", "failed"}), "true", "2", "(none)", false},
        {"last row passed after a failure", EndedJob({"failed", "passed"}), "true", "2", "(none)", false},
        {"cancelled", EndedJob({"passed"}, "canceled"), "true", "2", "(none)", false},
        {"still running at 100 percent", EndedJob({"running"}, "running"), "true", "2", "(none)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the verdict window out of the script. The station is expected to move on without
        // it all the same.
        Configure("<NoErrorScreen/>");
        statuspage::ResetAll();
        // A case that advances leaves the flag set, and a set flag holds the counter, so the
        // second passing case would otherwise stay at 2.
        nextStation = false;
        WriteStations(Stations(c.exitDiags));
        std::string script = statuspage::RefreshScript(c.job);
        XmlObject stations = StationsNow();
        EXPECT_EQ(stations.GetAttributeValue("station"), c.station);
        EXPECT_EQ(EntryStatus(2), c.entryStatus);
        // The neighbours of the finished entry must come through the save unchanged: entry 1 was
        // passed from the start and entry 3 never had a status.
        EXPECT_EQ(EntryStatus(1), "passed");
        EXPECT_EQ(EntryStatus(3), "(none)");
        EXPECT_EQ(Has(script, exitStatement), c.exits);
        // The flag has to agree with the file: set exactly where the counter reached 3.
        EXPECT_EQ(nextStation, c.station == "3");
    }

    // A failed result under rows that all passed holds the station too.
    Configure("");
    statuspage::ResetAll();
    nextStation = false;
    WriteStations(Stations("false"));
    std::string failedResult = EndedJob({"passed"});
    // Adds a failed result whose loop and recordNum, both 9, match none of the rows. The only row
    // says passed, so the result itself must be what holds the station.
    failedResult.insert(failedResult.find("</diagOutput>"),
                        "<testResult loop='9' recordNum='9' currentState='failed' TestCaption='x'/>");
    statuspage::RefreshScript(failedResult);
    EXPECT_EQ(StationsNow().GetAttributeValue("station"), "2");
    EXPECT_FALSE(nextStation);
}

// Guards against counting one station twice. The page keeps refreshing after a job has ended, and
// each refresh sees an ended, passed job; nextStation is what stops the second advance.
TEST_F(FactoryStation, OneProcessMovesTheCounterOnce) {
    Configure("");
    WriteStations(Stations("false"));
    statuspage::RefreshScript(EndedJob({"passed"}));
    EXPECT_EQ(StationsNow().GetAttributeValue("station"), "3");
    EXPECT_TRUE(nextStation);
    // The next refresh of the same ended job, and another job's end.
    statuspage::RefreshScript(EndedJob({"passed"}));
    // Two rows instead of one, so this is not the job already seen. The counter still stays at 3,
    // because the limit is one advance for the process and not one for each job.
    statuspage::RefreshScript(EndedJob({"passed", "passed"}));
    EXPECT_EQ(StationsNow().GetAttributeValue("station"), "3");
    EXPECT_EQ(EntryStatus(3), "(none)");

    // A counter without an entry still moves on; the exit check then looks
    // at an entry that is not there.
    nextStation = false;
    // StationEntry finds no entry 7 and returns null, yet the counter is saved as 7 + 1 = 8. The
    // exit check then looks for entry 8 - 1 = 7, finds none and answers false.
    WriteStations("<factory station='7'><src station='1'/></factory>");
    std::string script = statuspage::RefreshScript(EndedJob({"passed"}));
    EXPECT_EQ(StationsNow().GetAttributeValue("station"), "8");
    EXPECT_FALSE(Has(script, "exit.htm"));
}

// Three ways for the station file to be unusable. A missing or empty one makes LoadStations answer
// false, and the callers return before they save; a malformed one makes the load throw. In each
// case the file must stay byte for byte what it was.
TEST_F(FactoryStation, MissingEmptyOrBrokenStationFiles) {
    Configure("");
    // Missing: nothing is created.
    statuspage::RefreshScript(EndedJob({"passed"}));
    EXPECT_FALSE(std::filesystem::exists(program.path + "/factory.xml"));
    EXPECT_FALSE(nextStation);
    // Empty: left as it is.
    WriteStations("");
    statuspage::RefreshScript(EndedJob({"passed"}));
    EXPECT_EQ(ReadFile(program.path + "/factory.xml"), "");
    EXPECT_FALSE(nextStation);

    // Not XML: the refresh ends with the parse error and the file stays.
    const std::string broken = "<factory station='2'><src station='2'";
    WriteStations(broken);
    // The exception comes out of the load, ahead of any change or save, and AdvanceFactoryStation
    // does not catch it. That order is what keeps the broken text on disk for someone to look at.
    EXPECT_THROW(statuspage::RefreshScript(EndedJob({"passed"})), std::exception);
    EXPECT_EQ(ReadFile(program.path + "/factory.xml"), broken);
    EXPECT_FALSE(nextStation);

    // Through the extension the cancel post answers with the error page,
    // and the file stays as it was.
    DiagVekServer::IDObject = XmlObject("<diagOutput type='idResult' percentComplete='100'/>");
    // The same broken file, now reached through CancelFactoryStation. At this level the parse
    // error has to arrive as a page and not as an exception.
    FakeRequest cancel("POST", "/status.htm", "cancelTesting=", sameOrigin);
    cancel.Run();
    // Ends the test when nothing was sent, because back() on an empty list is undefined.
    ASSERT_FALSE(cancel.sent.empty());
    EXPECT_TRUE(Has(cancel.sent.back().text, "XML Parsing Error")) << cancel.sent.back().text;
    EXPECT_EQ(ReadFile(program.path + "/factory.xml"), broken);
}

// A cancel marks the entry the counter names, here 2, and leaves the counter where it is. Only a
// passed job moves it.
TEST_F(FactoryStation, CancelPostMarksTheRunningStation) {
    DiagVekServer::IDObject = XmlObject("<diagOutput type='idResult' percentComplete='100'/>");
    // Gives the engine a job at 40 percent, so that there is something to cancel when the post
    // arrives.
    program.Script("jobState='running' jobPercent='40'");
    WriteStations(Stations("true"));
    FakeRequest cancel("POST", "/status.htm", "cancelTesting=", sameOrigin);
    cancel.Run();
    EXPECT_TRUE(Has(program.EngineLog(), "<diagCancel/>"));
    EXPECT_EQ(StationsNow().GetAttributeValue("station"), "2");
    EXPECT_EQ(EntryStatus(2), "canceled");
    EXPECT_EQ(EntryStatus(1), "passed");

    // A counter that names no entry: the file keeps its entries as they were.
    WriteStations("<factory station='x'><src station='1' status='passed'/></factory>");
    // The counter 'x' reads as 0 and no entry has station 0, so nothing is marked.
    // CancelFactoryStation saves the tree even so, which is why the values are compared here and
    // not the bytes of the file.
    FakeRequest again("POST", "/status.htm", "cancelTesting=", sameOrigin);
    again.Run();
    EXPECT_EQ(StationsNow().GetAttributeValue("station"), "x");
    EXPECT_EQ(EntryStatus(1), "passed");

    // From another site nothing is marked.
    WriteStations(Stations("true"));
    // Only the Origin differs from the posts above. Entry 2 was just written without a status, so
    // any mark would show.
    FakeRequest foreign("POST", "/status.htm", "cancelTesting=", {"Host: 127.0.0.1:2381", "Origin: https://x.test"});
    foreign.Run();
    EXPECT_EQ(EntryStatus(2), "(none)");

    // Without a station file nothing is written.
    std::filesystem::remove(program.path + "/factory.xml");
    // With no file to load, CancelFactoryStation returns before its save, so a cancel cannot
    // create a station file.
    FakeRequest none("POST", "/status.htm", "cancelTesting=", sameOrigin);
    none.Run();
    EXPECT_FALSE(std::filesystem::exists(program.path + "/factory.xml"));
}

// Here the logs come from the engine's replies and not from arguments. The caption "Bay Slot 2"
// counts from 1 and so names cell 2, and the error record with the same test and device supplies
// its three texts.
TEST_F(FactoryStation, VerdictWindowReadsTheEngineLogs) {
    program.Script("diagTestLogReply='testlog.xml' diagErrorLogReply='errorlog.xml' jobReplies='jobs.txt'");
    std::ofstream(program.path + "/testlog.xml")
        << TestLog(Record("TestCaption='Bay Slot 2' device='d' test='t' FailedCount='1'")).GetXmlString();
    std::ofstream(program.path + "/errorlog.xml")
        << ErrorLog(ErrorRecord("t", "d", "Bay", "Gone", "17")).GetXmlString();
    // The escaped ampersand is a plain one once the reply is parsed, and is expected escaped again
    // on the page.
    std::ofstream(program.path + "/jobs.txt") << "<diagOutput type='jobStatus' PassMsg='Station 2 &amp; done'/>\n";
    struct Case {
        std::string factory;
        std::string part;
    } cases[] = {
        {"<ErrorScreenSlots slots='4'/>",
         "<td width=14% align=center bgcolor=red><h2>slot 2<br>FAILED<br></h2>Bay<br>Gone<br>17<br>"},
        {"", "<body bgcolor=red>"},
        {"", "<font size=6>Station 2 &amp; done</font>"},
    };
    for (const Case& c : cases) {
        Configure(c.factory);
        // The captured page is shared, so it is emptied first; otherwise a part written for the
        // case before could satisfy this one.
        CapturedPage().clear();
        EXTENSION_CONTROL_BLOCK ecb{};
        // This page is expected to return 1, while SetupAudit returns 0 whatever its verdict.
        EXPECT_EQ(FactoryWindow(&ecb, CapturingWriter, 0), 1);
        EXPECT_TRUE(Has(CapturedPage(), c.part)) << CapturedPage();
    }
    std::string log = program.EngineLog();
    EXPECT_TRUE(Has(log, "<diagTestLog/>"));
    EXPECT_TRUE(Has(log, "<diagErrorLog/>"));
    EXPECT_TRUE(Has(log, "<diagJobStatus/>"));
}

// ---- The configuration check ---------------------------------------------

// A fake program: records its name and arguments one a line into
// "<name>.argv", then runs the given shell lines.
std::string FakeProgram(const std::string& name, const std::string& body) {
    // The arguments are recorded before the body runs, so the record exists even when the body
    // crashes or hangs. Quoting "$@" keeps an argument with spaces on one line, and each run
    // overwrites the last record. "./setupaudit -o staudoutput.xml" leaves the lines setupaudit,
    // -o and staudoutput.xml.
    return "#!/bin/sh\n{ echo " + name + "; for a in \"$@\"; do echo \"$a\"; done; } > " + name + ".argv\n" + body +
           "\n";
}

// Sets up a program directory without "setupaudit.pl", so AuditCommand picks the program beside
// sentrid unless a test adds the script.
class ConfigurationCheck : public ::testing::Test {
protected:
    ScratchDir scratch;
    DiagProgram program{scratch.File("program")};
    std::string fakes = scratch.File("fakes");
    // The fakes come first so that a fake perl is found before the system's. The system
    // directories stay in the path because the fake programs call cp and sleep.
    ScopedEnv path{"PATH", fakes + ":/usr/bin:/bin"};
    // Clears any value from the surrounding environment, so the default of 120 seconds applies
    // unless a test sets its own.
    ScopedEnv timeout{"SENTRID_SETUPAUDIT_TIMEOUT", std::nullopt};

    void SetUp() override {
        // Opening a file for writing does not create its directory, so this must exist before a
        // fake perl is installed in it.
        std::filesystem::create_directories(fakes);
        DiagVekServer::IDObject = XmlObject(
            "<diagOutput type='idResult' percentComplete='100'><device name='cpu0' caption='Processor'/>"
            "</diagOutput>");
    }
    void Install(const std::string& file, const std::string& text) const {
        // The stream is closed at the end of the statement. The program could not be started while
        // its file was still open for writing.
        std::ofstream(file) << text;
        ::chmod(file.c_str(), 0755);
    }
    // The verification program beside sentrid, copying `result` (when not
    // empty) to the output file it is given.
    void Program(const std::string& result, const std::string& more = "") const {
        // The result travels in a file of its own, so its quotes and angle brackets never pass
        // through the shell script.
        if (!result.empty())
            std::ofstream(program.path + "/result.fixture") << result;
        // The command is "./setupaudit -o staudoutput.xml", so "$2" is the output file. Extra
        // lines run before the copy, and an empty result leaves the copy out, which makes a
        // program that gives no verdict.
        Install(program.path + "/setupaudit",
                FakeProgram("setupaudit", more + (result.empty() ? "" : "\ncp result.fixture \"$2\"")));
    }
    // Runs one whole check and returns its page. RunAudit removes both files first, so calls
    // within a test do not see each other's verdicts.
    std::string Audit() const {
        CapturedPage().clear();
        EXTENSION_CONTROL_BLOCK ecb{};
        EXPECT_EQ(SetupAudit(&ecb, CapturingWriter, 0), 0);
        return CapturedPage();
    }
    std::string Argv(const std::string& name) const { return ReadFile(program.path + "/" + name + ".argv"); }
};

// The complete page of a passed machine. It is compared as a whole, so a passed page may hold
// nothing besides the redirect.
const std::string passedScript = "<script language='javascript'> \nlocation.replace('default.htm');\n</script>\n";

// Covers both commands AuditCommand can choose. The recorded arguments show that each one arrived
// separately and unchanged.
TEST_F(ConfigurationCheck, RunsTheScriptOrTheProgramWithoutAShell) {
    // The program beside sentrid, naming its output file.
    Program("<verifyResult verifyResult='passed'/>");
    EXPECT_EQ(Audit(), passedScript);
    EXPECT_EQ(Argv("setupaudit"), "setupaudit\n-o\nstaudoutput.xml\n");
    // It found the identification result in actual.xml.
    EXPECT_EQ(XmlObject(ReadFile(program.path + "/actual.xml")).GetXmlString(),
              DiagVekServer::IDObject.Get().GetXmlString());

    // The script through perl from PATH; the script writes the output.
    std::ofstream(program.path + "/setupaudit.pl") << "# verification script\n";
    // The script is run without "-o", so the fake writes to the fixed output name itself. The
    // program beside sentrid is still installed, and the script has to win over it.
    Install(fakes + "/perl", FakeProgram("perl", "printf \"<verifyResult verifyResult='passed'/>\" > staudoutput.xml"));
    // Removes the record of the first run, so that its absence at the end proves the program was
    // not started again.
    std::filesystem::remove(program.path + "/setupaudit.argv");
    EXPECT_EQ(Audit(), passedScript);
    EXPECT_EQ(Argv("perl"), "perl\nsetupaudit.pl\n");
    EXPECT_FALSE(std::filesystem::exists(program.path + "/setupaudit.argv"));
}

// Feeds one result to each case and reads the page it leads to. The verdict must be exactly
// "passed": "Passed" is a failure. Malformed XML makes the load throw, RunAudit falls back to an
// empty tree, and the page shows both tables without rows.
TEST_F(ConfigurationCheck, FailurePageListsWhatDidNotMatch) {
    struct Case {
        const char* name;
        std::string result;
        std::vector<std::string> parts;  // lines the page holds, in this order
        std::vector<std::string> absent;
    } cases[] = {
        {"other case fails",
         "<verifyResult verifyResult='Passed'/>",
         {"<BODY bgcolor=red>", "System Properties", "System Device Failures", "Continue To Diags"},
         {"location.replace('default.htm');\n</script>"}},
        {"no children: both tables",
         "<verifyResult verifyResult='failed'/>",
         {"<h1><b><font size=6><center>Configuration Verification <blink>FAILED</blink></center></font></b></h1>",
          "<tr><th colspan=4 bgcolor=#990000>System Properties</th></tr>", "<th>Expected Value</th>",
          "<th>Failure Result</th>", "</table>", "<br>",
          "<tr><th colspan=4 bgcolor=#990000>System Device Failures</th></tr>", "<th>Name</th>",
          "<input type=button value='Continue To Diags' onclick=\"location.replace('default.htm');\">"},
         {"<td>"}},
        {"property rows",
         "<verifyResult verifyResult='failed'><property name='mem' value='4096' actual='2048' verifyResult='less'/>"
         "<property name='cpu' caption='Processors' value='2' actual='1'/></verifyResult>",
         {"<tr>", "mem", "4096", "2048", "less", "</tr>", "Processors", "2", "1"},
         {"\ncpu\n"}},
        {"device with only a class",
         "<verifyResult><device class='NIC' verifyResult='missing'/></verifyResult>",
         {"<td><font size=2>\nNIC\n</font></td>\n<td><font size=2>\nmissing\n</font></td>"},
         {}},
        {"device with no name at all",
         "<verifyResult><device verifyResult='missing'/></verifyResult>",
         {"<tr>\n<td><font size=2>\n\n</font></td>\n<td><font size=2>\nmissing\n</font></td>"},
         {}},
        {"device name order",
         "<verifyResult><device name='n' caption='c' description='d' class='k'/><device name='n2' class='k2'/>"
         "</verifyResult>",
         {"\nd\n", "\nn2\n"},
         {"\nc\n", "\nk\n", "\nk2\n"}},
        {"device properties in a nested table",
         "<verifyResult><device name='disk' verifyResult='wrong'><property name='size' value='10' actual='9' "
         "verifyResult='small'/></device></verifyResult>",
         {"disk", "wrong", "<tr><td colspan=2>", "<table width=100% border=1>", "<th>Expected Value</th>", "size", "10",
          "9", "small", "</td></tr>"},
         {}},
        {"values are text",
         "<verifyResult verifyResult='&lt;b&gt;'><property name='&lt;script&gt;x' value='a &amp; b' "
         "actual='&quot;q&quot;' verifyResult=\"it's\"/></verifyResult>",
         {"&lt;script&gt;x", "a &amp; b", "&quot;q&quot;", "it&#39;s"},
         {"<script>x", "a & b"}},
        {"not XML", "<verifyResult verifyResult='passed'", {"<BODY bgcolor=red>", "System Device Failures"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program(c.result);
        std::string page = Audit();
        // The search position moves behind each part found, so the parts must appear in the listed
        // order and a repeated text must occur again. A missing part leaves the position alone,
        // and the remaining parts are still checked.
        std::size_t at = 0;
        for (const std::string& part : c.parts) {
            std::size_t found = page.find(part, at);
            EXPECT_NE(found, std::string::npos) << part << "\n" << page;
            if (found != std::string::npos)
                at = found + part.size();
        }
        // These are searched for in the whole page. "\ncpu\n", for instance, must be nowhere,
        // because a property's caption is shown in place of its name.
        for (const std::string& part : c.absent)
            EXPECT_FALSE(Has(page, part)) << part;
    }
}

TEST_F(ConfigurationCheck, OnlyThisRunsVerdictCounts) {
    // A program that writes nothing, with an old passed verdict lying there.
    std::ofstream(program.path + "/staudoutput.xml") << "<verifyResult verifyResult='passed'/>";
    // The program runs but writes no file. If the old verdict were not removed first, the machine
    // would pass on it.
    Program("");
    std::string page = Audit();
    EXPECT_TRUE(Has(page, "<BODY bgcolor=red>"));
    EXPECT_FALSE(std::filesystem::exists(program.path + "/staudoutput.xml"));

    // A program that writes a passed verdict, then crashes: no verdict.
    std::ofstream(program.path + "/result.fixture") << "<verifyResult verifyResult='passed'/>";
    // The shell copies the verdict and then kills itself. RunAudit sees an end by signal and
    // returns before loading the file, although it is complete and says passed.
    Install(program.path + "/setupaudit", FakeProgram("setupaudit", "cp result.fixture \"$2\"\nkill -SEGV $$"));
    EXPECT_TRUE(Has(Audit(), "<BODY bgcolor=red>"));

    // No program at all.
    std::filesystem::remove(program.path + "/setupaudit");
    EXPECT_TRUE(Has(Audit(), "<BODY bgcolor=red>"));

    // actual.xml cannot be written: nothing runs, and nothing passes.
    Program("<verifyResult verifyResult='passed'/>");
    // The record of an earlier run has to go, or the check at the end could not tell that nothing
    // was started this time.
    std::filesystem::remove(program.path + "/setupaudit.argv");
    std::filesystem::remove(program.path + "/actual.xml");
    // A directory takes the file's name. It has to hold something, because std::remove would
    // delete an empty one and the save would then succeed.
    std::filesystem::create_directories(program.path + "/actual.xml/in-the-way");
    std::string unchecked = Audit();
    EXPECT_TRUE(Has(unchecked, "Configuration Verification could not run")) << unchecked;
    // The page's button holds the same location.replace call, so the closing script tag is part of
    // the search: only the redirect of a passed machine has both.
    EXPECT_FALSE(Has(unchecked, "location.replace('default.htm');\n</script>")) << unchecked;
    EXPECT_FALSE(std::filesystem::exists(program.path + "/setupaudit.argv"));
}

// A program directory on a disk of its own that is full, then read-only:
// the check says that it could not write its input, naming the file and
// the cause, and reads nothing as a failed machine; with room again it runs.
TEST(ConfigurationCheckDisk, AnInputThatCannotBeWrittenIsToldNotFailed) {
    ScratchDir scratch;
    // Only Inside goes on to the body, which mounts a file system and needs namespaces of its own
    // for that.
    switch (PrivateNamespaces::Outcome(scratch)) {
    case PrivateNamespaces::Done: return;
    case PrivateNamespaces::Unavailable: SKIP_FOR_WANT_OF("namespaces", "no private namespaces here");
    case PrivateNamespaces::Inside: break;
    }
    const std::string directory = scratch.File("program");
    // Mounted before anything is put into the directory, since files written earlier would be
    // hidden beneath the mount. The small size lets it be filled quickly.
    ScopedSmallDisk disk(directory, "16m");
    if (!disk.Mounted())
        SKIP_FOR_WANT_OF("namespaces", "no file system can be mounted here");
    DiagProgram program{directory};
    DiagVekServer::IDObject =
        XmlObject("<diagOutput type='idResult' percentComplete='100'><device name='cpu0' caption='Processor'/>"
                  "</diagOutput>");
    // Installed while the disk still has room, so the program is ready in each case and only the
    // input can fail to be written.
    std::ofstream(directory + "/setupaudit")
        << "#!/bin/sh\nprintf \"<verifyResult verifyResult='passed'/>\" > \"$2\"\n";
    ::chmod((directory + "/setupaudit").c_str(), 0755);
    auto audit = [] {
        CapturedPage().clear();
        EXTENSION_CONTROL_BLOCK ecb{};
        EXPECT_EQ(SetupAudit(&ecb, CapturingWriter, 0), 0);
        return CapturedPage();
    };
    // A remount sets the flags anew, so the two that should stay are repeated each time. Passing 0
    // takes read-only away again.
    auto remount = [&](unsigned long flags) {
        return ::mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV | flags, nullptr) == 0;
    };
    const struct {
        const char* what;
        // Stops writing to the disk, and its counterpart makes it possible again. Both tell
        // whether they worked, so a case is not judged on a disk in the wrong state.
        std::function<bool()> stop;
        std::function<bool()> resume;
        int cause;
    } cases[] = {
        {"full", [&] { disk.Fill(); return true; },
         [&] { return std::remove((directory + "/filler").c_str()) == 0; }, ENOSPC},
        {"read-only", [&] { return remount(MS_RDONLY); }, [&] { return remount(0); }, EROFS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.stop());
        std::string page = audit();
        EXPECT_TRUE(Has(page, "Configuration Verification could not run")) << page;
        // Expects the absolute path and the system's own words, such as "No space left on device"
        // for ENOSPC. The errno of the failed save must therefore still stand when RunAudit builds
        // its message.
        EXPECT_TRUE(Has(page, directory + "/actual.xml: " + std::strerror(c.cause))) << page;
        // The closing script tag stands for the redirect of a passed machine and the other three
        // for the failure page, so neither verdict may appear.
        for (const char* verdict : {"FAILED", "bgcolor=red", "System Properties", "</script>"})
            EXPECT_FALSE(Has(page, verdict)) << verdict << "\n" << page;
        ASSERT_TRUE(c.resume());
        // With writing possible again the same process passes the machine, so the failed attempt
        // left nothing that spoils the next check.
        EXPECT_EQ(audit(), passedScript);
    }
}

TEST_F(ConfigurationCheck, AHangingProgramIsEndedAtTheTimeOut) {
    // One second, or 1000 milliseconds, instead of the default 120 seconds. The program sleeps for
    // 600, so only the time-out can end it.
    ScopedEnv shortWait("SENTRID_SETUPAUDIT_TIMEOUT", std::string("1"));
    // It writes a passed verdict only after its time is up, from a child
    // that would outlive it.
    Program("",
            "(sleep 5; printf \"<verifyResult verifyResult='passed'/>\" > staudoutput.xml) &\n"
            "echo $$ > setupaudit.pid\nsleep 600");
    EXPECT_TRUE(Has(Audit(), "<BODY bgcolor=red>"));
    // The program itself was ended (and reaped), not left behind.
    pid_t pid = std::stoi(ReadFile(program.path + "/setupaudit.pid"));
    // Signal 0 is not delivered; it only asks whether the process exists. An ended process that
    // nobody has waited for still exists, so a failure here shows that it was reaped as well.
    EXPECT_NE(::kill(pid, 0), 0);
    // The next check runs as usual.
    ScopedEnv longWait("SENTRID_SETUPAUDIT_TIMEOUT", std::nullopt);
    Program("<verifyResult verifyResult='passed'/>");
    EXPECT_EQ(Audit(), passedScript);
}

}  // namespace
