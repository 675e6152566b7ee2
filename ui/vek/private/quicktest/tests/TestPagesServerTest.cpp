// The quick- and complete-test pages from end to end: "sentrid -w now" in a
// program directory of its own with the real engine and the sample
// component, asked over HTTPS with curl and a headless browser; and
// "sentrid -rq -t" through the daemon and without one. (A complete test of
// the sample does not end by itself: its lock and loop tests hold until the
// job is cancelled.) The server tests bind the fixed ports.
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"
#include "testsupport/webserver/ProvenCurl.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/ScratchDir.h"
#include "ui/vek/private/sentrid/tests/SentridChildSettings.h"
#include "testsupport/webserver/ServerFixture.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"
#include "testsupport/Requirements.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string binDirectory = SENTRID_BIN_DIR;
const std::string origin = "https://127.0.0.1:2381";

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using diagtest::FormEncoded;

// A program directory with the real engine and the sample component.
void MakeProgramDirectory(const std::string& program) {
    fs::create_directories(program + "/html");
    fs::copy(binDirectory + "/html/diagnostics", program + "/html/diagnostics", fs::copy_options::recursive);
    for (const char* file : {"sentrid", "libtextxml.so", "libjvri.so"})
        fs::create_symlink(binDirectory + "/" + file, program + "/" + file);
    for (const char* file : {"libchecksample.so", "checksample.en.xml", "checksample.err.xml"})
        fs::create_symlink(std::string(SAMPLE_COMPONENT_DIR) + "/" + file, program + "/" + file);
}

EnvironmentChanges Settings(const ScratchDir& scratch) { return SentridChildSettings(scratch, binDirectory); }

// The tests of a job-status reply, as "device/test" texts.
std::multiset<std::string> TestsOf(const XmlObject& status) {
    std::multiset<std::string> tests;
    for (const XmlObject* result : status.FindMatchingObjects(xmldef::diagUpdate, ""))
        tests.insert(result->GetAttributeValue(xmldef::device) + "/" + result->GetAttributeValue(xmldef::test));
    return tests;
}

// What an unattended test of the sample reports at its end: the job's
// complete status, and each unattended test of each sample device once.
void ExpectFinishedSampleJob(const std::string& text, const std::set<std::string>& devices,
                             const std::vector<std::string>& tests) {
    XmlObject status(text);
    EXPECT_EQ(status.GetTag(), xmldef::diagOutput) << text;
    EXPECT_EQ(status.GetAttributeValue(xmldef::type), xmldef::jobStatus) << text;
    EXPECT_EQ(status.GetAttributeValue(xmldef::percentComplete), "100") << text;
    std::multiset<std::string> expected;
    for (const std::string& device : devices)
        for (const std::string& test : tests)
            expected.insert(device + "/" + test);
    EXPECT_EQ(TestsOf(status), expected) << text;
}

// A headless Chromium run on one page: the page's DOM after its scripts
// ran, and the browser's console output. (A small local driver: the tests
// need only the final DOM and the script errors.)
struct BrowserRun {
    bool available = false;
    std::string dom;
    std::string console;
};

BrowserRun LoadInBrowser(const std::string& url, const ScratchDir& scratch) {
    BrowserRun run;
    std::string browser;
    for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(candidate, X_OK) == 0)
            browser = candidate;
    if (browser.empty())
        return run;
    run.available = true;
    std::string consoleFile = scratch.File("console.txt");
    CommandResult result = RunCommand("timeout 90 " + browser +
                                      " --headless --no-sandbox --disable-gpu --ignore-certificate-errors "
                                      "--no-first-run --user-data-dir=" +
                                      scratch.File("profile") +
                                      " --enable-logging=stderr --v=0 "
                                      "--virtual-time-budget=5000 --dump-dom '" +
                                      url + "' 2>" + consoleFile);
    run.dom = result.output;
    run.console = Read(consoleFile);
    return run;
}

class TestPagesServer : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::string program = scratch.File("program");
    std::string base = scratch.File("root/var/spool/tresko/wbem");
    pid_t child = -1;

    void SetUp() override {
        MakeProgramDirectory(program);
        // A browser on this machine, and every other, gets in without a login.
        fs::create_directories(base + "/homepage");
        std::ofstream(base + "/homepage/tzkwexdx.ini")
            << "[WEXDConfiguration]\r\nLocalAccessEnabled=true\r\nLocalAccessType=Administrator\r\n"
               "AnonymousAccess=true\r\n";
        std::string errors = scratch.File("errors");
        // In a PID namespace of its own the server sees no other user's
        // daemon (it would refuse to start beside one); "--kill-child" ends
        // it with its namespace.
        std::vector<std::string> arguments = {program + "/sentrid", "-w", "now", "anysystem"};
        if (std::system("unshare -p -f --mount-proc --kill-child true >/dev/null 2>&1") == 0) {
            arguments.insert(arguments.begin(), {"unshare", "-p", "-f", "--mount-proc", "--kill-child"});
            child = StartChild("/usr/bin/unshare", arguments, scratch.path, Settings(scratch), errors);
        } else {
            child = StartChild(arguments[0], arguments, scratch.path, Settings(scratch), errors);
        }
        ASSERT_GT(child, 0);
        ASSERT_TRUE(Eventually([] { return Connects(2381); }, std::chrono::seconds(60))) << Read(errors);
        // The identification is done once the quick-test page is served.
        ASSERT_TRUE(Eventually([this] { return Body(Get("quicktest.htm")).find("quickTestForm") != std::string::npos; },
                               std::chrono::seconds(120)))
            << Body(Get("quicktest.htm")) << Read(errors);
    }
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGTERM);
            if (!Eventually([this] { return waitpid(child, nullptr, WNOHANG) == child; }, std::chrono::seconds(10))) {
                kill(child, SIGKILL);
                waitpid(child, nullptr, 0);
            }
        }
    }

    static CommandResult Curl(const std::string& options) {
        return RunCommand("curl -s -k --max-time 120 -w '|%{http_code}' " + ProvenCurlOptions(options));
    }
    static CommandResult Get(const std::string& page, const std::string& headers = "") {
        return Curl(headers + " '" + origin + "/diagnostics/" + page + "'");
    }
    static CommandResult Post(const std::string& page, const std::string& body, const std::string& headers = "") {
        return Curl(FromHere() + " " + headers + " --data-raw '" + body + "' '" + origin + "/diagnostics/" + page +
                    "'");
    }
    static std::string Code(const CommandResult& result) { return result.output.substr(result.output.rfind('|') + 1); }
    static std::string Body(const CommandResult& result) { return result.output.substr(0, result.output.rfind('|')); }
    static std::string FromHere() { return "-H 'Origin: " + origin + "'"; }

    // The engine's job status as the pass-through page shows it.
    static std::string JobStatusShown() { return Body(Post("passthru.htm", "xmlCommand=%3CdiagJobStatus%2F%3E")); }
    static bool JobFinished(std::string& shown) {
        shown = JobStatusShown();
        return shown.find("percentComplete=&quot;100&quot;") != std::string::npos;
    }

    // The names and component of the sample devices, from the engine.
    std::set<std::string> SampleDevices(std::string& component) {
        CommandResult reply = Post("passthru.htm", "xmlCommand=%3CdiagID%2F%3E");
        std::string body = Body(reply);
        std::set<std::string> devices;
        std::string::size_type at = 0;
        // The pass-through page shows the reply in its <pre>.
        std::string text;
        std::string::size_type begin = body.find("<pre id='reply'>"), end = body.find("</pre>");
        if (begin != std::string::npos && end != std::string::npos)
            text = body.substr(begin + 16, end - begin - 16);
        for (const auto& [entity, character] : std::vector<std::pair<std::string, std::string>>{
                 {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
            for (at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
                text.replace(at, entity.size(), character);
        XmlObject id(text);
        for (const XmlObject* device : id.FindMatchingObjects("category/device", "")) {
            if (!device->FindFirstMatch("test[@name='alone']", ""))
                continue;
            devices.insert(device->GetAttributeValue(xmldef::name));
            component = device->GetAttributeValue(xmldef::component);
        }
        return devices;
    }
};

TEST_F(TestPagesServer, TheFormStartsTheJobAndTheUnattendedTestsRunToTheEnd) {
    std::string component;
    std::set<std::string> devices = SampleDevices(component);
    ASSERT_FALSE(devices.empty());

    // The page's post starts the job, and the answer sends the frames to
    // the status view.
    CommandResult posted = Post("quicktest.htm", "deviceSelection=allDevices&runMode=loops&testLoops=1");
    EXPECT_EQ(Code(posted), "200");
    EXPECT_NE(Body(posted).find("parent.frames.headerFrame.doTab(2);"), std::string::npos) << Body(posted);

    std::string shown;
    ASSERT_TRUE(Eventually([&] { return JobFinished(shown); }, std::chrono::seconds(60))) << shown;

    // A browser's link from outside (a mail, a bookmark) to the unattended
    // URL is refused; a program without a browser's marks gets the test.
    CommandResult refused = Get("autoquicktest.xml", "-H 'Sec-Fetch-Site: none' -H 'Sec-Fetch-Mode: navigate'");
    EXPECT_EQ(Code(refused), "403");

    CommandResult quick = Get("autoquicktest.xml", FromHere());
    EXPECT_EQ(Code(quick), "200");
    ExpectFinishedSampleJob(Body(quick), devices, {"pass", "fail", "alone"});
    // The command line hands its test to the running daemon.
    ChildResult viaDaemon = RunChild(program + "/sentrid", {program + "/sentrid", "-rq", "-t", "anysystem"},
                                     scratch.path, Settings(scratch), scratch.path);
    EXPECT_EQ(viaDaemon.exitCode, 2) << viaDaemon.err << "the code of a job with a failed test";
    ExpectFinishedSampleJob(viaDaemon.out, devices, {"pass", "fail", "alone"});
}

TEST_F(TestPagesServer, WhileAJobRunsTheUnattendedTestIsBlocked) {
    std::string component;
    std::set<std::string> devices = SampleDevices(component);
    ASSERT_FALSE(devices.empty());
    std::string release = scratch.File("release");
    std::string job = "<diagRun><runTest component='" + component + "' device='" + *devices.begin() +
                      "' test='pass' untilFile='" + release + "'/></diagRun>";
    EXPECT_EQ(Code(Post("passthru.htm", "xmlCommand=" + FormEncoded(job))), "200");

    // (The server hands the extension one request at a time, so this one
    // runs alone.)
    CommandResult answer = Get("autoquicktest.xml", FromHere());
    EXPECT_EQ(Body(answer), "<diagOutput type=\"jobStatus\" currentState=\"blocked\" percentComplete=\"100\"/>");

    // A post while the job runs: the engine refuses, and the page stays on
    // the test view.
    CommandResult posted = Post("quicktest.htm", "deviceSelection=allDevices");
    EXPECT_EQ(Code(posted), "200");
    EXPECT_EQ(Body(posted).find("doTab(2)"), std::string::npos) << Body(posted);

    // Released, the job ends with its one test: nothing else was submitted.
    std::ofstream(release) << "go";
    std::string status;
    ASSERT_TRUE(Eventually([&] { return JobFinished(status); }, std::chrono::seconds(60))) << status;
    std::string::size_type count = 0;
    // The page shows the reply as text.
    for (std::string::size_type at = status.find("&lt;diagUpdate"); at != std::string::npos;
         at = status.find("&lt;diagUpdate", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << status;
}

// What the browser makes of the page: the picker, the media table and the
// remembered fields, read back by a script after the page's own ran.
const char* const probePage = R"page(<html><head><title>probe</title></head>
<body>
<!.QuickTestContent>
<input type=hidden name=saveScript value=0>
</FORM>
<div id='probe'></div>
<script>
var form = document.quickTestForm;
var report = [];
for (var i = 0; i < form.deviceSelection.options.length; i++)
  report.push('option:' + form.deviceSelection.options[i].value + '=' + form.deviceSelection.options[i].text +
              (form.deviceSelection.options[i].selected ? ' (selected)' : ''));
for (var i = 0; i < mediaFlags.length; i++)
  report.push('media:' + i + '=' + mediaFlags[i][0] + ',' + mediaFlags[i][1]);
report.push('loops=' + form.testLoops.value);
report.push('functions=' + typeof checkStatus + typeof validate + typeof PromptForMedia);
report.push('title=' + document.title);
document.getElementById('probe').textContent = report.join('|');
</script>
</body></html>
)page";

// Loads the test page in a frame and presses its "Save as Script" button.
const char* const savePage = R"page(<html><body>
<iframe id='page' src='%s' onload='pressSave()'></iframe>
<script>
var pressed = false;
function pressSave() {
  if (pressed)
    return;
  pressed = true;
  document.getElementById('page').contentWindow.saveAsScript();
}
</script>
</body></html>
)page";

// Shows the test page in a frame (a page of the main window's frames opened
// on its own brings up the main window instead) and its document as text.
const char* const framedPage = R"page(<html><body>
<iframe id='page' src='%s' onload='show()'></iframe>
<div id='shown'></div>
<script>
function show() {
  var page = document.getElementById('page').contentDocument;
  document.getElementById('shown').textContent = page.documentElement.outerHTML;
}
</script>
</body></html>
)page";

TEST_F(TestPagesServer, TheBrowserRunsThePagesScripts) {
    std::ofstream(program + "/html/diagnostics/probe.frm") << probePage;
    // A loop count posted by one browser, with markup in it.
    std::string posted = "1'><script>document.title='changed'</script>";
    EXPECT_EQ(Code(Post("quicktest.htm", "deviceSelection=none&runMode=loops&testLoops=" + FormEncoded(posted))),
              "200");

    BrowserRun probe = LoadInBrowser(origin + "/diagnostics/probe.htm", scratch);
    if (!probe.available)
        SKIP_FOR_WANT_OF("chromium", "no chromium installed");
    std::string::size_type begin = probe.dom.find("<div id=\"probe\">");
    ASSERT_NE(begin, std::string::npos) << probe.dom << probe.console;
    std::string report = probe.dom.substr(begin, probe.dom.find("</div>", begin) - begin);
    EXPECT_NE(report.find("option:allDevices=All Devices (selected)|option:"), std::string::npos) << report;
    EXPECT_NE(report.find("Sample Device: Sample"), std::string::npos) << report;
    EXPECT_NE(report.find("media:0=false,All Devices"), std::string::npos) << report;
    EXPECT_NE(report.find("media:1=false,Sample Device"), std::string::npos) << report;
    EXPECT_NE(report.find("functions=functionfunctionfunction"), std::string::npos) << report;
    EXPECT_NE(report.find("title=probe"), std::string::npos) << "the posted markup ran: " << report;
    EXPECT_NE(probe.dom.find("loops=1'&gt;&lt;script&gt;document.title='changed'&lt;/script&gt;"), std::string::npos)
        << report;
    EXPECT_EQ(probe.console.find("Uncaught"), std::string::npos) << probe.console;

    // The real pages load without a script error, and their "Save as
    // Script" buttons save the form as the family's script (with a loop
    // count: one that is no number saves nothing).
    EXPECT_EQ(Code(Post("quicktest.htm", "deviceSelection=none&runMode=loops&testLoops=2")), "200");
    for (const char* page : {"quicktest.htm", "completetest.htm"}) {
        char text[1024];
        std::snprintf(text, sizeof text, framedPage, page);
        std::ofstream(program + "/html/diagnostics/frameprobe.htm") << text;
        BrowserRun loaded = LoadInBrowser(origin + "/diagnostics/frameprobe.htm", scratch);
        EXPECT_NE(loaded.dom.find("saveAsScriptButton"), std::string::npos) << page << loaded.dom;
        EXPECT_EQ(loaded.console.find("Uncaught"), std::string::npos) << page << loaded.console;
    }
    for (const auto& [page, script] : {std::pair<std::string, std::string>{"quicktest.htm", "quickTest.src.xml"},
                                       {"completetest.htm", "completeTest.src.xml"}}) {
        char text[1024];
        std::snprintf(text, sizeof text, savePage, page.c_str());
        std::ofstream(program + "/html/diagnostics/saveprobe.htm") << text;
        BrowserRun saved = LoadInBrowser(origin + "/diagnostics/saveprobe.htm", scratch);
        EXPECT_TRUE(Eventually([&] { return fs::exists(program + "/" + script); }, std::chrono::seconds(30)))
            << page << saved.console;
        XmlObject savedRun;
        if (savedRun.LoadFromFile(program + "/" + script)) {
            EXPECT_GT(savedRun.GetNumberOfObjects(), 0u) << page;
        }
    }
}

// The devices a job status reports tests of.
std::set<std::string> DevicesOf(const std::string& text) {
    std::set<std::string> devices;
    XmlObject status(text);
    for (const XmlObject* result : status.FindMatchingObjects(xmldef::diagUpdate, ""))
        devices.insert(result->GetAttributeValue(xmldef::device));
    return devices;
}

TEST(UnattendedCommandLine, WithoutADaemonTheTestsRunHereAndPrintTheFinalStatus) {
    // In a PID namespace of its own the program sees no daemon of anyone.
    if (std::system("unshare -p -f --mount-proc true >/dev/null 2>&1") != 0)
        SKIP_FOR_WANT_OF("namespaces", "no PID namespaces here");
    ScratchDir scratch;
    std::string program = scratch.File("program");
    MakeProgramDirectory(program);
    struct Case {
        const char* option;
        std::vector<std::string> tests;
    } cases[] = {
        {"-rq", {"pass", "fail", "alone"}},
    };
    for (const Case& c : cases) {
        ChildResult run =
            RunChild("/usr/bin/unshare",
                     {"unshare", "-p", "-f", "--mount-proc", program + "/sentrid", c.option, "-t", "anysystem"},
                     scratch.path, Settings(scratch), scratch.path);
        EXPECT_EQ(run.exitCode, 2) << c.option << run.err << "the sample's \"fail\" test failed";
        std::set<std::string> devices = DevicesOf(run.out);
        EXPECT_FALSE(devices.empty()) << run.out;
        ExpectFinishedSampleJob(run.out, devices, c.tests);
    }
    for (const auto& entry : fs::directory_iterator(program))
        EXPECT_EQ(entry.path().filename().string().find("test2"), std::string::npos) << "-t writes no file";
}

TEST(UnattendedCommandLine, WithoutAnEngineTheTestEndsWithTheEnginesError) {
    if (std::system("unshare -p -f --mount-proc true >/dev/null 2>&1") != 0)
        SKIP_FOR_WANT_OF("namespaces", "no PID namespaces here");
    ScratchDir scratch;
    std::string program = scratch.File("program");
    MakeProgramDirectory(program);
    fs::remove(program + "/libjvri.so");
    ChildResult run =
        RunChild("/usr/bin/unshare",
                 {"unshare", "-p", "-f", "--mount-proc", program + "/sentrid", "-rc", "-o", "out.xml", "anysystem"},
                 scratch.path, Settings(scratch), scratch.path);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Unable to Initialize Diagnostics\n"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(program + "/out.xml"));
}

// The log pages after the quick test's passed and failed tests: the test
// log from the engine, the error log from the file the engine saves, and
// each page's clear button emptying its log.
TEST_F(TestPagesServer, TheLogPagesShowTheQuickTestAndClearTheirLogs) {
    CommandResult posted = Post("quicktest.htm", "deviceSelection=allDevices&runMode=loops&testLoops=1");
    EXPECT_EQ(Code(posted), "200");
    std::string shown;
    ASSERT_TRUE(Eventually([&] { return JobFinished(shown); }, std::chrono::seconds(60))) << shown;
    // The last result may reach the engine's logs just after the job shows
    // complete: the log is saved again until the page shows its record.
    std::string errorLog;
    ASSERT_TRUE(Eventually(
        [&] {
            EXPECT_EQ(Code(Post("passthru.htm", "xmlCommand=" + FormEncoded("<diagErrorLog action='save'/>"))), "200");
            errorLog = Body(Get("errorlog.htm"));
            return errorLog.find("    <td width=50>9001</td>") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << errorLog;

    std::string testLog = Body(Get("testlog.htm"));
    EXPECT_NE(testLog.find("<img src='failed.gif'>"), std::string::npos) << testLog;
    EXPECT_NE(testLog.find("<img src='ok.gif'>"), std::string::npos) << testLog;
    EXPECT_NE(testLog.find("Clear Test Log"), std::string::npos);
    std::string::size_type repair = errorLog.find("id='repairAction0'>");
    ASSERT_NE(repair, std::string::npos) << errorLog;
    EXPECT_NE(errorLog.compare(repair + 19, 5, "</td>"), 0) << "a repair is shown";
    EXPECT_NE(errorLog.find("Clear Error Log"), std::string::npos);

    std::string cleared = Body(Post("testlog.htm", "clear=1"));
    EXPECT_EQ(cleared.find("Clear Test Log"), std::string::npos) << cleared;
    EXPECT_EQ(cleared.find(".gif'>"), std::string::npos) << cleared;
    cleared = Body(Post("errorlog.htm", "clear=1"));
    EXPECT_EQ(cleared.find("Clear Error Log"), std::string::npos) << cleared;
    EXPECT_EQ(cleared.find("9001"), std::string::npos) << cleared;
}

}  // namespace
