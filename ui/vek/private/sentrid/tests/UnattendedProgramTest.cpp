// The unattended jobs of the command line as a user runs them, inside the
// namespaces of DaemonProgramFixture.h (so that no other daemon of this
// program is seen): surveys, quick tests and compares with the real engine
// and the sample component in the program's directory and no daemon; the
// same through a running daemon (and its survey page when the survey files
// cannot be written); and the scheduling options on a stand-in crontab.
#include "ui/vek/private/sentrid/tests/DaemonProgramFixture.h"
#include "testsupport/FakeCrontab.h"
#include "testsupport/PreloadEnvironment.h"
#include "ui/vek/linux/sentridlx/CrontabChange.h"

#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace daemontest;
namespace fs = std::filesystem;

// The output of a shell command line.
std::string Shell(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// The sum of a count attribute over the records of a log file.
int CountSum(const std::string& logFile, const char* record, const char* counter) {
    XmlObject log(Read(logFile));
    int sum = 0;
    for (const XmlObject* entry : log.FindObjects(record))
        sum += std::atoi(entry->GetAttributeValue(counter, "0").c_str());
    return sum;
}

class UnattendedProgram : public DaemonProgram {
protected:
    // The program started by the path given, from the directory given.
    ChildResult RunFrom(const std::string& directory, const std::string& path,
                        const std::vector<std::string>& arguments) {
        std::vector<std::string> all = {path};
        all.insert(all.end(), arguments.begin(), arguments.end());
        all.push_back("anysystem");
        return RunChild(path, all, directory, Settings(), scratch.path);
    }
    // A page of the running daemon over HTTPS as its local client (the key
    // of its base directory), posting the form when one is given.
    std::string DaemonPage(const std::string& path, const std::string& form = "") {
        std::string key = Read(base + "/local.key");
        key = key.substr(0, key.find_first_of("\r\n"));
        return Shell("curl -sk --max-time 60 -H 'Tresko-Local-Key: " + key + "' -H 'Origin: https://127.0.0.1:2381' " +
                     (form.empty() ? "" : "--data '" + form + "' ") + "https://127.0.0.1:2381/diagnostics" + path);
    }

    // The status of a page of the running daemon (as DaemonPage asks it,
    // "000" when none came within half a minute) and the seconds it took.
    std::pair<std::string, double> PageStatus(const std::string& path, const std::string& form = "") {
        std::string key = Read(base + "/local.key");
        key = key.substr(0, key.find_first_of("\r\n"));
        std::string answer = Shell(
            "curl -sk -o /dev/null -w '%{http_code} %{time_total}' --max-time 30 -H "
            "'Tresko-Local-Key: " +
            key + "' -H 'Origin: https://127.0.0.1:2381' " + (form.empty() ? "" : "--data '" + form + "' ") +
            "https://127.0.0.1:2381/diagnostics" + path);
        std::string::size_type blank = answer.find(' ');
        if (blank == std::string::npos)
            return {"000", 30};
        return {answer.substr(0, blank), std::strtod(answer.c_str() + blank + 1, nullptr)};
    }

    // The engine the build makes with the memory component alone, its
    // driver's stand-in preloaded.
    void UseMemoryComponent() {
        fs::create_symlink(binDirectory + "/libjvri.so", program + "/libjvri.so");
        for (const char* name : {"libcheckram.so", "checkbanks.en.xml", "checkbanks.err.xml"})
            fs::create_symlink(binDirectory + "/" + name, program + "/" + name);
        scratch.Write("program/diagconfig.xml", "<diagConfig><tc name='libcheckram.so' load='1'/></diagConfig>");
        SetPreload(extra, DRIVER_PRELOAD);
    }
    // The stand-in crontab program first in PATH; the path of its table.
    std::string UseFakeCrontab() {
        std::string table = scratch.File("crontab");
        WriteFakeCrontab(scratch.File("bin"), table, scratch.File("crontab.log"));
        extra["PATH"] = scratch.File("bin") + ":/usr/bin:/bin";
        return table;
    }
    // The command part of a crontab line run as cron runs it: sh -c of it
    // from /, with a bare environment.
    void RunAsCron(const std::string& command) {
        std::string quoted = "'";
        for (char c : command)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        quoted += "'";
        Shell("cd / && env -i HOME=" + scratch.path + " PATH=/usr/bin:/bin ASAN_OPTIONS=detect_leaks=0 sh -c " +
              quoted);
    }

    // The engine the build makes, with the sample component beside it.
    void UseRealEngine() {
        fs::create_symlink(binDirectory + "/libjvri.so", program + "/libjvri.so");
        for (const char* name : {"libchecksample.so", "checksample.en.xml", "checksample.err.xml"})
            fs::create_symlink(std::string(SAMPLE_COMPONENT_DIR) + "/" + name, program + "/" + name);
    }
    // The program directory's files whose names match the pattern.
    std::vector<std::string> Files(const std::string& pattern) const {
        std::vector<std::string> found;
        std::regex name(pattern);
        for (const auto& entry : fs::directory_iterator(program))
            if (std::regex_match(entry.path().filename().string(), name))
                found.push_back(entry.path().filename().string());
        return found;
    }
    static bool HasTest(const XmlObject& element) {
        for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
            if (child->CompareTag(xmldef::test) == 0 || HasTest(*child))
                return true;
        return false;
    }
    // A survey as the command line writes it: no test, no progress.
    static void ExpectSurvey(const std::string& text, const std::string& what) {
        XmlObject survey(text);
        EXPECT_EQ(survey.GetAttributeValue(xmldef::type), "idResult") << what;
        EXPECT_EQ(survey.FindAttribute(xmldef::percentComplete), nullptr) << what;
        EXPECT_EQ(survey.FindAttribute(xmldef::currentComponent), nullptr) << what;
        EXPECT_GT(survey.GetNumberOfObjects(), 0u) << what;
        EXPECT_FALSE(HasTest(survey)) << what;
        EXPECT_NE(text.find("Sample"), std::string::npos) << what;
    }
};

// Lines of other programs in the crontab: the program's changes keep them.
const std::string otherLines = "# kept\n0 4 * * * /usr/sbin/rotate\t--all \n";

const std::string stamp = "\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.xml";

TEST_F(UnattendedProgram, SurveysAndComparesWithTheEngineInTheProgram) {
    RUN_INSIDE_NAMESPACES();
    caller = program;  // the names typed are the program directory's
    UseRealEngine();
    ChildResult terminal = Run({"-t"});
    ASSERT_EQ(terminal.exitCode, 0) << terminal.err;
    ExpectSurvey(terminal.out, "-t");

    // The engine keeps its own copy of each finished identification under
    // the same name; the program's survey, the same document here (the
    // sample has no test-only device), is found there and not written twice.
    for (const std::string& name : Files("survey.*"))
        fs::remove(program + "/" + name);
    ChildResult saved = Run({});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(saved.out, "");
    std::vector<std::string> surveys = Files("survey" + stamp);
    ASSERT_EQ(surveys.size(), 1u);
    ExpectSurvey(Read(program + "/" + surveys[0]), "the default name");

    ASSERT_EQ(Run({"-o", "s.xml", "-v", "1"}).exitCode, 0);
    std::string summary = Read(program + "/s.xml");
    EXPECT_NE(summary.find("<category"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("<property"), std::string::npos) << "level 1 keeps no property";

    // A compare with a new survey: marked, named after the first file as
    // typed, no mark on the root; its default name begins with "compare".
    ChildResult compared = Run({"-c", surveys[0], "-t"});
    ASSERT_EQ(compared.exitCode, 0) << compared.err;
    XmlObject marks(compared.out);
    EXPECT_EQ(marks.GetAttributeValue(xmldef::type), "compareResult");
    EXPECT_EQ(marks.GetAttributeValue(xmldef::compareFile1), surveys[0]);
    EXPECT_EQ(marks.FindAttribute(xmldef::compareResult), nullptr);
    EXPECT_NE(compared.out.find("compareResult=\"same\""), std::string::npos) << compared.out;
    // (-v after the file: the fixture's last word would be taken as FILE2.)
    ASSERT_EQ(Run({"-c", surveys[0], "-v", "5"}).exitCode, 0);
    EXPECT_EQ(Files("compare" + stamp).size(), 1u);

    // -o with -f replaces the file, without -f refuses it.
    scratch.Write("program/out.xml", "old");
    ChildResult refused = Run({"-c", surveys[0], "-o", "out.xml"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(Read(program + "/out.xml"), "old");
    ASSERT_EQ(Run({"-c", surveys[0], "-o", "out.xml", "-f"}).exitCode, 0);
    EXPECT_EQ(XmlObject(Read(program + "/out.xml")).GetAttributeValue(xmldef::compareFile1), surveys[0]);
}

// A survey file the engine cannot keep (here its factory log, where a
// directory stands) fails the survey with the file and the cause; the
// survey itself is still written.
TEST_F(UnattendedProgram, ASurveyFileThatCannotBeWrittenFailsTheSurvey) {
    RUN_INSIDE_NAMESPACES();
    caller = program;
    UseRealEngine();
    fs::create_directory(program + "/log.xml");
    ChildResult terminal = Run({"-t"});
    EXPECT_EQ(terminal.exitCode, 1) << terminal.err;
    EXPECT_NE(terminal.err.find("Unable to write to file"), std::string::npos) << terminal.err;
    EXPECT_NE(terminal.err.find(fs::canonical(program).string() + "/log.xml: Is a directory"), std::string::npos)
        << terminal.err;
    ExpectSurvey(terminal.out, "-t");
    EXPECT_EQ(terminal.out.find("<error"), std::string::npos) << "the error is no part of the survey";
}

// A damaged engine configuration is set aside and named, once: the engine
// starts with its defaults (every component loads), by itself and in the
// daemon, and what the file held is kept beside it.
TEST_F(UnattendedProgram, ADamagedEngineConfigurationIsSetAsideAndNamed) {
    RUN_INSIDE_NAMESPACES();
    caller = program;
    UseRealEngine();
    const std::string damaged = "<diagConfig><tc name='libchecksample.so' load='1'/";
    const std::string path = fs::canonical(program).string() + "/diagconfig.xml";
    const std::string told = "The engine configuration " + path + " is damaged (";
    const std::string aside = "it is set aside as " + path +
                              ".bad, and the diagnostics start with their default settings.";
    for (const char* how : {"alone", "in the daemon"}) {
        SCOPED_TRACE(how);
        fs::remove(path + ".bad");
        std::ofstream(path) << damaged;
        bool daemon = std::string(how) == "in the daemon";
        ChildResult started = daemon ? Run({"-w"}) : ChildResult{};
        ChildResult terminal = Run({"-t"});
        ASSERT_EQ(terminal.exitCode, 0) << terminal.err;
        ExpectSurvey(terminal.out, how);
        std::string err = started.err + terminal.err;
        if (daemon) {
            // The daemon's standard error is its own: the event log tells.
            ASSERT_TRUE(Within(30, [&] { return EventLog().find("is damaged") != std::string::npos; })) << EventLog();
            err = EventLog();
        }
        EXPECT_NE(err.find(told), std::string::npos) << err;
        EXPECT_NE(err.find(aside), std::string::npos) << err;
        EXPECT_EQ(err.find("is damaged"), err.rfind("is damaged")) << "told once: " << err;
        EXPECT_EQ(err.find("Unable to Initialize Diagnostics"), std::string::npos) << err;
        EXPECT_EQ(Read(path + ".bad"), damaged);
        EXPECT_FALSE(fs::exists(path));
        if (daemon) {
            ASSERT_EQ(Run({"-k"}).exitCode, 0);
        }
    }
    // Set aside, it is told no more.
    ChildResult again = Run({"-t"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.err.find("is damaged"), std::string::npos) << again.err;
}

// An engine configuration that is a directory is no damaged file: it stays
// where it is, and the start says once that the defaults stand in for it.
TEST_F(UnattendedProgram, AnEngineConfigurationThatIsADirectoryIsToldOnce) {
    RUN_INSIDE_NAMESPACES();
    caller = program;
    UseRealEngine();
    const std::string path = fs::canonical(program).string() + "/diagconfig.xml";
    fs::create_directory(path);
    ChildResult terminal = Run({"-t"});
    ASSERT_EQ(terminal.exitCode, 0) << terminal.err;
    ExpectSurvey(terminal.out, "with a directory");
    const std::string told = "The engine configuration " + path +
                             " cannot be read (Is a directory): the diagnostics start with their default settings, "
                             "and no change of them is kept.\n";
    EXPECT_NE(terminal.err.find(told), std::string::npos) << terminal.err;
    EXPECT_EQ(terminal.err.find(path), terminal.err.rfind(path)) << "told once: " << terminal.err;
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_FALSE(fs::exists(path + ".bad"));
}

TEST_F(UnattendedProgram, QuickTestsWithTheEngineInTheProgram) {
    RUN_INSIDE_NAMESPACES();
    caller = program;  // the names typed are the program directory's
    UseRealEngine();
    // The sample component's quick test holds a test that fails: every
    // quick test ends with the code of failed tests, its result written.
    ChildResult terminal = Run({"-rq", "-t"});
    ASSERT_EQ(terminal.exitCode, 2) << terminal.err;
    XmlObject status(terminal.out);
    EXPECT_EQ(status.GetAttributeValue(xmldef::type), "jobStatus") << terminal.out;
    EXPECT_EQ(status.GetAttributeValue(xmldef::percentComplete), "100") << terminal.out;
    EXPECT_TRUE(Files("quicktest.*").empty());

    ASSERT_EQ(Run({"-rq", "-o", "r.xml"}).exitCode, 2);
    EXPECT_EQ(XmlObject(Read(program + "/r.xml")).GetAttributeValue(xmldef::type), "jobStatus");

    // The default name: the local time of the run, in the program's
    // directory; a file of that name is another result and stays, the run
    // takes the next free second's name. Files for the first seconds of
    // the run are there beforehand.
    std::time_t now = std::time(nullptr);
    for (std::time_t t = now; t <= now + 5; ++t) {
        char name[64];
        std::tm local = {};
        localtime_r(&t, &local);
        std::strftime(name, sizeof name, "quicktest%Y-%m-%d-%H-%M-%S.xml", &local);
        scratch.Write(std::string("program/") + name, "old");
    }
    ChildResult named = Run({"-rq"});
    ASSERT_EQ(named.exitCode, 2) << named.err;
    EXPECT_EQ(named.out, "");
    std::vector<std::string> results = Files("quicktest" + stamp);
    EXPECT_EQ(results.size(), 7u) << "one name of its own";
    int written = 0;
    for (const std::string& name : results)
        if (Read(program + "/" + name) != "old") {
            ++written;
            EXPECT_EQ(XmlObject(Read(program + "/" + name)).GetAttributeValue(xmldef::type), "jobStatus");
        }
    EXPECT_EQ(written, 1);
}

// A result or a log that cannot be written (a full disk, a read-only one)
// fails the run with the file and the cause; the files already there stay
// whole. The logs go to a small file system of the test's own mount
// namespace.
TEST_F(UnattendedProgram, AResultOrLogThatCannotBeWrittenFailsTheRun) {
    RUN_INSIDE_NAMESPACES();
    caller = program;  // the names typed are the program directory's
    UseRealEngine();
    std::string logs = scratch.File("logs");
    ScopedSmallDisk small(logs);
    if (!small.Mounted())
        SKIP_FOR_WANT_OF("namespaces", "no file system can be mounted here");
    scratch.Write("program/diagconfig.xml", "<diagConfig><logDirectory name='" + logs +
                                                "/'/><tc name='libchecksample.so' load='1'/></diagConfig>");
    const std::string kept = "<diagOutput type=\"TestLog\"><TestLogRecord test=\"t\" device=\"d\"/></diagOutput>";
    scratch.Write("logs/testlog.xml", kept);
    small.Fill();

    // The full disk: the result is written elsewhere, the log is not.
    ChildResult full = Run({"-rq", "-o", "r.xml"});
    EXPECT_EQ(full.exitCode, 1) << full.err;
    EXPECT_NE(full.err.find("Unable to write to file"), std::string::npos) << full.err;
    EXPECT_NE(full.err.find(logs + "/testlog.xml: No space left on device"), std::string::npos) << full.err;
    EXPECT_EQ(Read(logs + "/testlog.xml"), kept);
    XmlObject result(Read(program + "/r.xml"));
    EXPECT_EQ(result.GetAttributeValue(xmldef::type), "jobStatus");
    ASSERT_NE(result.FindFirstMatch(xmldef::error, ""), nullptr);

    // The result itself on the full disk: no file at all, not an empty one.
    ChildResult noResult = Run({"-rq", "-o", logs + "/r.xml"});
    EXPECT_EQ(noResult.exitCode, 1);
    EXPECT_NE(noResult.err.find(logs + "/r.xml: No space left on device"), std::string::npos) << noResult.err;
    EXPECT_FALSE(fs::exists(logs + "/r.xml"));
    ChildResult survey = Run({"-o", logs + "/s.xml"});
    EXPECT_EQ(survey.exitCode, 1);
    EXPECT_NE(survey.err.find(logs + "/s.xml: No space left on device"), std::string::npos) << survey.err;

    // Read-only: the same.
    fs::remove(logs + "/filler");
    ASSERT_TRUE(small.MakeReadOnly());
    ChildResult readOnly = Run({"-rq", "-t"});
    EXPECT_EQ(readOnly.exitCode, 1) << readOnly.err;
    EXPECT_NE(readOnly.err.find(logs + "/testlog.xml: Read-only file system"), std::string::npos) << readOnly.err;
    EXPECT_EQ(Read(logs + "/testlog.xml"), kept);
    for (const auto& entry : fs::directory_iterator(logs))
        EXPECT_TRUE(entry.path().filename() == "testlog.xml") << entry.path();
}

TEST_F(UnattendedProgram, ComparesOfTwoFiles) {
    RUN_INSIDE_NAMESPACES();
    caller = program;  // the names typed are the program directory's
    scratch.Write("program/a.xml",
                  "<diagOutput type='idResult' timeStamp='100' timeStampCaption='then' "
                  "compareResult='same'><category name='c'><property name='p' value='1'/>"
                  "<property name='gone'/></category></diagOutput>");
    scratch.Write("program/b.xml",
                  "<diagOutput type='idResult' timeStamp='200' timeStampCaption='now'>"
                  "<category name='c'><property name='p' value='2'/></category></diagOutput>");
    // A test mode and the compare's files: the files win; no engine is needed.
    ChildResult terminal = Run({"-rq", "-c", "a.xml", "b.xml", "-t"});
    ASSERT_EQ(terminal.exitCode, 0) << terminal.err;
    XmlObject marked(terminal.out);
    EXPECT_EQ(marked.GetAttributeValue(xmldef::type), "compareResult");
    EXPECT_EQ(marked.GetAttributeValue(xmldef::compareFile1), "a.xml");
    EXPECT_EQ(marked.GetAttributeValue(xmldef::compareFile2), "b.xml");
    EXPECT_EQ(marked.FindAttribute(xmldef::compareResult), nullptr);
    EXPECT_EQ(marked.FindAttribute(xmldef::timeStamp), nullptr);
    EXPECT_NE(terminal.out.find("<property name=\"p\" value=\"2\" compareResult=\"changed\"/>"), std::string::npos)
        << terminal.out;
    EXPECT_NE(terminal.out.find("<property compareResult=\"removed\"/>"), std::string::npos) << terminal.out;

    // No engine beside the program: the loader's message, then the error.
    ChildResult noEngine = Run({"-rq", "-t"});
    EXPECT_EQ(1, noEngine.exitCode);
    const std::string error = "Unable to Initialize Diagnostics\nError: cannot load shared library: ./libjvri.so\n";
    ASSERT_GE(noEngine.err.size(), error.size()) << noEngine.err;
    EXPECT_EQ(error, noEngine.err.substr(noEngine.err.size() - error.size()));
    EXPECT_EQ("", noEngine.out);

    // The default name tells when the compare was made.
    std::time_t before = std::time(nullptr);
    ASSERT_EQ(Run({"-c", "a.xml", "b.xml"}).exitCode, 0);
    std::vector<std::string> results = Files("compare" + stamp);
    ASSERT_EQ(results.size(), 1u);
    char year[8];
    std::tm local = {};
    localtime_r(&before, &local);
    std::strftime(year, sizeof year, "%Y", &local);
    EXPECT_EQ(results[0].substr(7, 4), year) << results[0];

    // Another compare at once, of the same second as a rule: its result
    // takes a name of its own, the first result stays as it was.
    std::string first = Read(program + "/" + results[0]);
    ASSERT_EQ(Run({"-c", "b.xml", "a.xml"}).exitCode, 0);
    std::vector<std::string> both = Files("compare" + stamp);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(Read(program + "/" + results[0]), first);
    std::string second = Read(program + "/" + (both[0] == results[0] ? both[1] : both[0]));
    EXPECT_EQ(XmlObject(second).GetAttributeValue(xmldef::compareFile1), "b.xml");
}

TEST_F(UnattendedProgram, ThroughTheRunningDaemon) {
    RUN_INSIDE_NAMESPACES();
    UseRealEngine();
    ASSERT_EQ(Run({"-w"}).exitCode, 0);
    ChildResult survey = Run({"-t"});
    EXPECT_EQ(survey.exitCode, 0) << survey.err;
    ExpectSurvey(survey.out, "through the daemon");
    ChildResult test = Run({"-rq", "-t"});
    EXPECT_EQ(test.exitCode, 2) << test.err << "the sample's failing test";
    EXPECT_EQ(XmlObject(test.out).GetAttributeValue(xmldef::percentComplete), "100") << test.out;
    ASSERT_EQ(Run({"-k"}).exitCode, 0);
}

// While a command-line job waits in the daemon (a quick or complete test
// for its job, a survey for its identification), its request holds no
// page: the status page, a cancel and any other page are answered within
// seconds, each time, while the job goes on, and the job ends as the
// engine says once it is done. The engine here finishes only when told.
TEST_F(UnattendedProgram, PagesAreServedWhileACommandLineJobWaitsInTheDaemon) {
    RUN_INSIDE_NAMESPACES();
    UseScriptedEngine("<script percentComplete='100'/>");
    ASSERT_EQ(Run({"-w"}).exitCode, 0);
    ASSERT_TRUE(Within(60, [&] { return PageStatus("/blank.htm").first == "200"; }));
    // The job's first status shows none running (it is submitted), every
    // later one shows it half done.
    scratch.Write("program/jobs.txt",
                  "<diagOutput type='jobStatus' currentState='idle'/>\n"
                  "<diagOutput type='jobStatus' currentState='running' percentComplete='50'/>\n");
    const std::string runs = "<script percentComplete='100' runReply='running' jobReplies='jobs.txt'/>";
    const std::string ran = "<script percentComplete='100' jobState='idle' jobPercent='100'/>";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string waiting;  // the engine's script while the job waits
        std::string started;  // the engine's log line once it waits
        std::string done;     // the engine's script that ends the wait
    } cases[] = {
        {"a quick test", {"-rq", "-t"}, runs, "Execute <diagRun", ran},
        {"a complete test", {"-rc", "-t"}, runs, "Execute <diagRun", ran},
        {"a survey",
         {"-t"},
         "<script percentComplete='40'/>",
         "Execute <diagID rediscover",
         "<script percentComplete='100'/>"},
    };
    // The engine reads its script at every command: a new one takes the
    // old one's place whole.
    auto script = [&](const std::string& text) {
        scratch.Write("program/scriptedengine.xml.new", text);
        fs::rename(program + "/scriptedengine.xml.new", program + "/scriptedengine.xml");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(program + "/jobs.txt.count");
        fs::remove(program + "/scriptedengine.log");
        script(c.waiting);
        std::atomic<bool> ended{false};
        ChildResult job;
        std::thread running([&] {
            job = Run(c.arguments);
            ended = true;
        });
        // On every way out the engine finishes, and the job with it.
        struct Finished {
            std::function<void()> finish;
            std::thread& running;
            ~Finished() {
                finish();
                if (running.joinable())
                    running.join();
            }
        } finished{[&] { script(c.done); }, running};
        ASSERT_TRUE(Within(60, [&] {
            return Read(program + "/scriptedengine.log").find(c.started) != std::string::npos;
        })) << Read(program + "/scriptedengine.log");
        for (const auto& [page, form] : std::vector<std::pair<std::string, std::string>>{
                 {"/blank.htm", ""}, {"/status.htm", ""}, {"/status.htm", "cancelTesting=1"}, {"/blank.htm", ""}}) {
            auto [status, seconds] = PageStatus(page, form);
            EXPECT_EQ(status, "200") << page << " " << form;
            // Within seconds (a page takes a fraction of one): held, it
            // would wait until the job ends, which here never comes.
            EXPECT_LT(seconds, 5.0) << page << " " << form;
            EXPECT_FALSE(ended.load()) << page << " " << form << ": the job's wait ended first";
        }
        EXPECT_NE(Read(program + "/scriptedengine.log").find("Execute <diagCancel/>"), std::string::npos)
            << "the cancel reached the engine";
        script(c.done);
        running.join();
        EXPECT_EQ(job.exitCode, 0) << job.err;
        EXPECT_EQ(XmlObject(job.out).GetAttributeValue(xmldef::percentComplete, "100"), "100") << job.out;
    }
    ASSERT_EQ(Run({"-k"}).exitCode, 0);
}

// A survey under its default name replaces no saved survey, nor stands
// beside one. Each survey through the daemon is a new discovery, which the
// daemon's engine saves under the name of its time stamp: that file is the
// run's survey, at the level asked for (-v 1 leaves the summary of level 1
// there, no property kept), and no second file of the discovery is written.
TEST_F(UnattendedProgram, ADefaultNamedSurveyReplacesNoSavedSurvey) {
    RUN_INSIDE_NAMESPACES();
    UseRealEngine();
    ASSERT_EQ(Run({"-w"}).exitCode, 0);
    ASSERT_EQ(Run({"-v", "1"}).exitCode, 0);
    ASSERT_EQ(Run({"-v", "1"}).exitCode, 0);
    ASSERT_EQ(Run({}).exitCode, 0);
    ASSERT_EQ(Run({"-k"}).exitCode, 0);

    // The files by the time stamp of their survey.
    std::map<std::string, int> whole, summaries;
    for (const std::string& name : Files("survey" + stamp)) {
        std::string text = Read(program + "/" + name);
        XmlObject survey(text);
        EXPECT_EQ(survey.GetAttributeValue(xmldef::type), "idResult") << name;
        ++(text.find("<property") == std::string::npos ? summaries
                                                       : whole)[survey.GetAttributeValue(xmldef::timeStamp)];
    }
    EXPECT_EQ(summaries.size(), 2u) << "the two runs of -v 1";
    EXPECT_GE(whole.size(), 1u);  // and the daemon's first discovery, when it ended after the removal
    for (const auto& counted : {whole, summaries})
        for (const auto& [time, count] : counted)
            EXPECT_EQ(count, 1) << "the survey of " << time << " written once";
    for (const auto& [time, count] : summaries)
        EXPECT_EQ(whole.count(time), 0u) << "the survey of " << time << " written whole as well";
}

// The daemon's survey files on a disk that fills up and is freed again: the
// survey page shows each file that could not be written once, not on every
// load; once the disk has room and the survey is saved again, no error is
// left; a new failure is shown again. The program's directory (where the
// survey files go) is a small file system of the test's own mount namespace.
TEST_F(UnattendedProgram, ASurveyFileThatCannotBeWrittenIsShownOnceUntilWritten) {
    RUN_INSIDE_NAMESPACES();
    UseRealEngine();
    std::string files = scratch.File("program-files");
    fs::rename(program, files);
    ScopedSmallDisk small(program, "4m");
    if (!small.Mounted())
        SKIP_FOR_WANT_OF("namespaces", "no file system can be mounted here");
    fs::copy(files, program, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    ASSERT_EQ(Run({"-w"}).exitCode, 0);
    auto survey = [&](const std::string& query = "") { return DaemonPage("/survey.htm" + query); };
    ASSERT_TRUE(Within(120, [&] { return survey().find("surveyForm") != std::string::npos; })) << survey();
    std::vector<std::string> dated = Files("survey" + stamp);
    ASSERT_EQ(dated.size(), 1u);
    const std::string alert = "alert('Unable to write to file ";
    const std::string full = ": No space left on device');";
    auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        small.Fill();
        survey("?rediscover=1");  // the page asks the engine again, which saves again
        std::string page = survey();
        EXPECT_EQ(count(page, alert), 3u) << page;
        for (const std::string& name : {dated[0], std::string("log.xml"), std::string("surveylog.xml")})
            EXPECT_EQ(count(page, "/" + name + full), 1u) << name << "\n" << page;
        page = survey();
        EXPECT_TRUE(page.find("surveyForm") != std::string::npos) << page;
        EXPECT_EQ(page.find(alert), std::string::npos) << "shown once\n" << page;

        fs::remove(program + "/filler");
        survey("?rediscover=1");
        page = survey();
        EXPECT_TRUE(page.find("surveyForm") != std::string::npos) << page;
        EXPECT_EQ(page.find(alert), std::string::npos) << page;
        EXPECT_EQ(XmlObject(Read(program + "/" + dated[0])).GetAttributeValue(xmldef::type), "idResult");
        EXPECT_NE(Read(program + "/surveylog.xml").find("</surveyLog>"), std::string::npos);
    }
    ASSERT_EQ(Run({"-k"}).exitCode, 0);
}

// A reply of the daemon: its status code and body.
struct Answer {
    std::string code;
    std::string body;
};

// The daemon with its program directory and its base directory each on a
// small file system that fills up and is freed again, without a restart.
// While the disks are full every page, form and job does its work from
// memory or tells that it could not be stored, with an error status where
// it did not do its work: no page goes out as its raw template, no option is
// kept that the ini files do not hold, a body of a form is not refused for
// want of a cache file, the event log keeps whole lines, and a test run
// whose logs cannot be written fails. Once the space is back, all of it
// works again.
TEST_F(UnattendedProgram, AFullDiskIsToldAndEverythingWorksOnceSpaceIsFreed) {
    RUN_INSIDE_NAMESPACES();
    caller = program;  // the logs go to the program's directory
    UseRealEngine();
    ServeOwnPagesToLocalAdministrator();
    for (const std::string& directory : {program, root})
        fs::rename(directory, directory + "-files");
    ScopedSmallDisk programDisk(program, "8m");
    ScopedSmallDisk baseDisk(root, "4m");
    if (!programDisk.Mounted() || !baseDisk.Mounted())
        SKIP_FOR_WANT_OF("namespaces", "no file system can be mounted here");
    for (const std::string& directory : {program, root})
        fs::copy(directory + "-files", directory, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    std::string homepage = base + "/homepage";
    ASSERT_EQ(Run({"-w"}).exitCode, 0);
    ASSERT_TRUE(Within(120, [&] { return DaemonPage("/survey.htm").find("surveyForm") != std::string::npos; }));

    std::string key = Read(base + "/local.key");
    key = key.substr(0, key.find_first_of("\r\n"));
    // A page as the local administrator's own pages ask for it.
    auto fetch = [&](const std::string& path, const std::string& form = "") {
        std::string bodyFile = scratch.File("answer.html");
        fs::remove(bodyFile);
        std::string code = Shell("curl -sk --max-time 120 -o " + bodyFile +
                                 " -w '%{http_code}' -H 'Tresko-Local-Key: " + key + "' -H 'Origin: " + serverUrl +
                                 "' -H 'Referer: " + serverUrl + "/tzkopts.htm' -H 'Sec-Fetch-Site: same-origin' " +
                                 (form.empty() ? "" : "--data '" + form + "' ") + "'" + serverUrl + path + "'");
        return Answer{code, Read(bodyFile)};
    };
    auto iniFiles = [&] { return Read(homepage + "/tzkwexd.ini") + "\n----\n" + Read(homepage + "/tzkwexdx.ini"); };
    auto expectWholeEventLines = [&](const std::string& when) {
        std::string events = EventLog();
        ASSERT_FALSE(events.empty()) << when;
        EXPECT_EQ(events.back(), '\n') << when << ": a torn last line\n" << events.substr(events.size() - 200);
        for (size_t at = 0, end; at < events.size(); at = end + 1) {
            end = events.find('\n', at);
            if (end == std::string::npos)
                end = events.size();
            std::string line = events.substr(at, end - at);
            EXPECT_TRUE(line.rfind("WriteEventLog('", 0) == 0 && line.size() > 3 &&
                        line.compare(line.size() - 3, 3, "');") == 0)
                << when << ": " << line;
        }
    };
    std::string optionsBefore = iniFiles();
    ASSERT_EQ(optionsBefore.find("KeyExpirationMins"), std::string::npos) << optionsBefore;

    programDisk.Fill();
    baseDisk.Fill();

    // A survey page: the survey, never the tag of the template; the survey
    // file that could not be saved is named in it.
    Answer snapshot = fetch("/diagnostics/surveysnapshot.xml");
    EXPECT_EQ(snapshot.body.find("<!."), std::string::npos) << snapshot.code << "\n" << snapshot.body;
    EXPECT_NE(snapshot.body.find("No space left on device"), std::string::npos) << snapshot.code << "\n"
                                                                                << snapshot.body;
    // An option: not stored, so not in force, and said so.
    Answer option = fetch("/tzkopts.htm?KeyExpirationMins=33");
    EXPECT_EQ(option.code, "503") << option.body;
    EXPECT_NE(option.body.find("The settings could not be stored, nothing was changed: " + homepage +
                               "/tzkwexd.ini: No space left on device"),
              std::string::npos)
        << option.body;
    EXPECT_EQ(iniFiles(), optionsBefore);
    // A form's body stays in memory: the form is answered, not refused.
    Answer posted = fetch("/tzkopts.htm", "Certificate=x");
    EXPECT_EQ(posted.code, "200") << posted.body;
    // A quick test whose logs cannot be written fails, naming the file: in
    // the unattended reply, and through the command line's exit code
    // (which cannot keep the daemon's answer either).
    Answer quickReply = fetch("/diagnostics/autoquicktest.xml");
    EXPECT_NE(quickReply.body.find("testlog.xml: No space left on device"), std::string::npos) << quickReply.body;
    ChildResult quick = Run({"-rq", "-t"});
    EXPECT_EQ(quick.exitCode, 1) << quick.err;
    EXPECT_NE(quick.err.find("Unable to write to file"), std::string::npos) << quick.err;
    EXPECT_NE(quick.err.find(": No space left on device"), std::string::npos) << quick.err;
    expectWholeEventLines("full");

    fs::remove(program + "/filler");
    fs::remove(root + "/filler");

    snapshot = fetch("/diagnostics/surveysnapshot.xml");
    EXPECT_EQ(snapshot.code, "200") << snapshot.body;
    EXPECT_EQ(XmlObject(snapshot.body).GetAttributeValue(xmldef::type), "idResult") << snapshot.body;
    EXPECT_EQ(snapshot.body.find("Unable to write to file"), std::string::npos) << snapshot.body;
    // The option refused on the full disk was never in force: another one
    // stores the options as they are.
    option = fetch("/tzkopts.htm?DefaultLanguage=jpn");
    EXPECT_EQ(option.code, "200") << option.body;
    EXPECT_NE(iniFiles().find("DefaultLanguage=jpn"), std::string::npos) << iniFiles();
    EXPECT_EQ(iniFiles().find("KeyExpirationMins"), std::string::npos) << iniFiles();
    quick = Run({"-rq", "-t"});
    EXPECT_NE(quick.exitCode, 1) << quick.err;
    EXPECT_EQ(quick.err.find("Unable to write to file"), std::string::npos) << quick.err;
    expectWholeEventLines("freed");
    ASSERT_EQ(Run({"-k"}).exitCode, 0);
}

TEST_F(UnattendedProgram, ABlockedSurveyWritesNothing) {
    RUN_INSIDE_NAMESPACES();
    // From the engine in the program, then from the daemon's engine.
    UseScriptedEngine("<script percentComplete='100' idStatus='blocked'/>");
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            ASSERT_EQ(Run({"-w"}).exitCode, 0);
        }
        for (std::vector<std::string> arguments : {std::vector<std::string>{"-t"}, std::vector<std::string>{}}) {
            ChildResult blocked = Run(arguments);
            EXPECT_EQ(blocked.exitCode, 1) << round;
            EXPECT_EQ(blocked.err, "busy\n") << round;
            EXPECT_EQ(blocked.out, "") << round;
        }
        EXPECT_TRUE(Files("survey.*").empty()) << round;
    }
    ASSERT_EQ(Run({"-k"}).exitCode, 0);
}

// A test run that did not happen (a job of the pages runs, the engine
// refused the job or could not identify the hardware) writes nothing and
// ends with 1 and its reason, as a blocked survey does, from the engine in
// the program and through the daemon alike; a job cancelled before its end
// keeps its result but fails too. Only a job that ran to its end passes.
TEST_F(UnattendedProgram, ARunThatDidNotHappenIsNeverAPass) {
    RUN_INSIDE_NAMESPACES();
    caller = program;
    const std::string busy = "Testing in Progress... Please try again later.\n";
    const std::string idle = "<diagOutput type='jobStatus' currentState='idle'/>\n";
    scratch.Write("program/failed.xml", "<diagOutput type='Exception'>no hardware found</diagOutput>");
    struct Case {
        const char* name;
        const char* script;
        std::string jobs;  // the replies to diagJobStatus, one a line
        int exitCode;
        std::string error;  // the end of standard error
        bool written;
    } cases[] = {
        {"a job of the pages runs", "<script percentComplete='100' jobState='running'/>", "", 1, busy, false},
        {"the engine refuses the job", "<script percentComplete='100' runReply='refused'/>", "", 1, busy, false},
        {"no identification", "<script idFile='failed.xml'/>", "", 1, "no hardware found\n", false},
        {"cancelled", "<script percentComplete='100' jobReplies='jobs.txt'/>",
         idle + "<diagOutput type='jobStatus' currentState='canceled' percentComplete='40'/>\n", 1, "Test Canceled\n",
         true},
        {"ran to its end", "<script percentComplete='100' jobReplies='jobs.txt'/>",
         idle + "<diagOutput type='jobStatus' currentState='idle' percentComplete='100'/>\n", 0, "", true},
        {"a test that could not run for want of descriptors", "<script percentComplete='100' jobReplies='jobs.txt'/>",
         idle + "<diagOutput type='jobStatus' currentState='idle' percentComplete='100'><testResult "
                "currentState='failed'><error caption='Machine data unreadable'>/dev/ovqhxkd: Too many open "
                "files</error></testResult></diagOutput>\n",
         1, "Machine data unreadable\n/dev/ovqhxkd: Too many open files\n", true},
        {"a test that found a fault", "<script percentComplete='100' jobReplies='jobs.txt'/>",
         idle + "<diagOutput type='jobStatus' currentState='idle' percentComplete='100'><testResult "
                "currentState='failed'><error caption='Memory compare mismatch'/></testResult></diagOutput>\n",
         2, "", true},
    };
    UseScriptedEngine("<script percentComplete='100'/>");
    for (bool throughDaemon : {false, true}) {
        if (throughDaemon) {
            ASSERT_EQ(Run({"-w"}).exitCode, 0);
        }
        for (const Case& c : cases) {
            for (const std::vector<std::string>& arguments :
                 {std::vector<std::string>{"-rq", "-o", "r.xml"}, std::vector<std::string>{"-rc"}}) {
                std::string what = std::string(c.name) + (throughDaemon ? ", through the daemon " : " ") + arguments[0];
                scratch.Write("program/scriptedengine.xml", c.script);
                scratch.Write("program/jobs.txt", c.jobs);
                fs::remove(program + "/jobs.txt.count");
                fs::remove(program + "/r.xml");
                for (const std::string& name : Files("completetest.*"))
                    fs::remove(program + "/" + name);
                ChildResult run = Run(arguments);
                EXPECT_EQ(run.exitCode, c.exitCode) << what << "\n" << run.err;
                EXPECT_EQ(run.out, "") << what;
                EXPECT_TRUE(run.err.size() >= c.error.size() &&
                            run.err.compare(run.err.size() - c.error.size(), c.error.size(), c.error) == 0)
                    << what << "\n"
                    << run.err;
                size_t files = fs::exists(program + "/r.xml") + Files("completetest" + stamp).size();
                EXPECT_EQ(files, c.written ? 1u : 0u) << what;
            }
        }
    }
    ASSERT_EQ(Run({"-k"}).exitCode, 0);
}

// A survey the engine cannot take is told and written nowhere, from the
// engine in the program and through the daemon.
TEST_F(UnattendedProgram, ASurveyTheEngineFailsWritesNothing) {
    RUN_INSIDE_NAMESPACES();
    scratch.Write("program/failed.xml", "<diagOutput type='Exception'>no hardware found</diagOutput>");
    UseScriptedEngine("<script percentComplete='100'/>");
    ASSERT_EQ(Run({"-w"}).exitCode, 0);
    scratch.Write("program/scriptedengine.xml", "<script idFile='failed.xml'/>");
    ChildResult throughDaemon = Run({});
    ASSERT_EQ(Run({"-k"}).exitCode, 0);
    ChildResult inProgram = Run({});
    for (const ChildResult& survey : {throughDaemon, inProgram}) {
        EXPECT_EQ(survey.exitCode, 1) << survey.err;
        EXPECT_EQ(survey.err, "no hardware found\n");
        EXPECT_EQ(survey.out, "");
    }
    EXPECT_TRUE(Files("survey.*").empty());
}

// A survey saved from the survey page's Manage view lies in a surveyLog
// file: -c compares the survey it holds, with a new survey and with another
// saved survey; a surveyLog of two surveys is told, not guessed at.
TEST_F(UnattendedProgram, ComparesTheSurveyOfASavedSurveyLog) {
    RUN_INSIDE_NAMESPACES();
    caller = program;
    UseRealEngine();
    ASSERT_EQ(Run({"-w"}).exitCode, 0);
    ASSERT_TRUE(Within(120, [&] { return DaemonPage("/survey.htm").find("surveyForm") != std::string::npos; }));
    // Two surveys of the command line's own (the server's copy of its
    // start-up survey may come later or not at all).
    ASSERT_EQ(Run({}).exitCode, 0);
    ASSERT_EQ(Run({}).exitCode, 0);
    std::vector<std::string> surveys = Files("survey" + stamp);
    ASSERT_GE(surveys.size(), 2u);
    DaemonPage("/survey.htm", "vm=manage&manageAction=save&path=one.xml&configuration0=" + surveys[0]);
    DaemonPage("/survey.htm", "vm=manage&manageAction=save&path=two.xml&configuration0=" + surveys[0] +
                                  "&configuration1=" + surveys[1]);
    ASSERT_EQ(XmlObject(Read(program + "/one.xml")).GetTag(), "surveyLog") << Read(program + "/one.xml");
    ASSERT_EQ(XmlObject(Read(program + "/two.xml")).GetNumberOfObjects(), 2u) << Read(program + "/two.xml");

    ChildResult withNew = Run({"-c", "one.xml", "-t"});
    ASSERT_EQ(withNew.exitCode, 0) << withNew.err;
    XmlObject marked(withNew.out);
    EXPECT_EQ(marked.GetAttributeValue(xmldef::type), "compareResult");
    EXPECT_EQ(marked.GetAttributeValue(xmldef::compareFile1), "one.xml");
    EXPECT_NE(withNew.out.find("compareResult=\"same\""), std::string::npos) << withNew.out;

    // The log's survey against its own file: nothing changed.
    ChildResult twoFiles = Run({"-c", "one.xml", surveys[0], "-t"});
    ASSERT_EQ(twoFiles.exitCode, 0) << twoFiles.err;
    EXPECT_EQ(XmlObject(twoFiles.out).GetAttributeValue(xmldef::compareFile2), surveys[0]);
    for (const char* change : {"\"changed\"", "\"added\"", "\"removed\""})
        EXPECT_EQ(twoFiles.out.find(change), std::string::npos) << change << "\n" << twoFiles.out;
    ChildResult reversed = Run({"-c", surveys[0], "one.xml", "-t"});
    EXPECT_EQ(reversed.exitCode, 0) << reversed.err;

    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-c", "two.xml", "-t"},
                                                      std::vector<std::string>{"-c", surveys[0], "two.xml", "-t"}}) {
        ChildResult several = Run(arguments);
        EXPECT_EQ(several.exitCode, 1);
        EXPECT_NE(several.err.find("Input file holds more than one survey: two.xml\n"), std::string::npos)
            << several.err;
        EXPECT_EQ(several.out, "");
    }
    ASSERT_EQ(Run({"-k"}).exitCode, 0);
}

TEST_F(UnattendedProgram, ScheduledRunsInTheCrontab) {
    RUN_INSIDE_NAMESPACES();
    extra["SENTRID_TEST_IN_NAMESPACES"] = std::nullopt;  // the harness's own
    std::string table = UseFakeCrontab();
    std::ofstream(table) << otherLines;
    ASSERT_EQ(Run({"-s", "3002***", "-rq"}).exitCode, 0);
    ASSERT_EQ(Run({"-s", "3002***", "-rq"}).exitCode, 0);
    ASSERT_EQ(Run({"-s", "0001**01", "-rq", "-o", "x.xml"}).exitCode, 0);
    // The lines carry the settings the program runs with and keep the
    // runs' output; -o names the caller's file. A word other than letters,
    // digits and "_./-" stands in single quotes (the build's path may hold
    // a blank).
    auto word = [](const std::string& text) {
        bool plain = !text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                             "0123456789_./-") == std::string::npos;
        return plain ? text : "'" + std::regex_replace(text, std::regex("'"), "'\\''") + "'";
    };
    const std::string settings = "PATH=" + word(extra["PATH"].value()) + " SENTRID_DEBUG_CONSOLE=" + word("") +
                                 " SENTRID_MACHINE=" + word(binDirectory + "/machines/default") +
                                 " SENTRID_ROOT=" + word(root) + " SENTRID_STATE_DIR=" + word(scratch.File("state")) +
                                 " SENTRID_WEB_CLIENT_READ_TIMEOUT=20 ";
    auto line = [&](const std::string& arguments) {
        return "(cd " + word(program) + "; true >>scheduledruns.log && exec >>scheduledruns.log; date; " + settings +
               "./sentrid " + arguments + " 2>&1; echo \"exit status $?\")\n";
    };
    std::string quick = "30 2 * * * " + line("-rq");
    std::string withFile = "0 1 * * 1 " + line("-rq -o " + word(scratch.File("x.xml")) + " -f");
    EXPECT_EQ(Read(table), otherLines + quick + quick + withFile);
    // An install the crontab program refuses: the error on standard error
    // tells its cause, and the table stays as it was.
    extra["FAKE_CRONTAB_READONLY"] = "1";
    extra["FAKE_CRONTAB_SAYS"] = "crontab: No space left on device";
    ChildResult refused = Run({"-s", "3002***", "-rq"});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("Unable to write to file\ncrontab -u root -: crontab: No space left on device\n"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(Read(table), otherLines + quick + quick + withFile);
    extra["FAKE_CRONTAB_READONLY"] = std::nullopt;
    extra["FAKE_CRONTAB_SAYS"] = std::nullopt;
    ChildResult removed = Run({"-u"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(Read(table), otherLines + withFile);
}

// A "-s" beside the schedule page's save of the daemon, 20 times at once:
// each change waits for the other, so both are kept (or one is refused and
// says so): the crontab holds every line "-s" added and the page's line.
TEST_F(UnattendedProgram, AScheduleBesideAPageSaveKeepsBothLines) {
    RUN_INSIDE_NAMESPACES();
    extra["SENTRID_TEST_IN_NAMESPACES"] = std::nullopt;  // the harness's own
    std::string table = UseFakeCrontab();
    std::ofstream(table) << otherLines;
    // Each listing takes a while, as on a loaded machine: a change that does
    // not wait for the other lists the crontab before the other installed.
    extra["FAKE_CRONTAB_LIST_PAUSE"] = "0.3";
    UseRealEngine();
    ASSERT_EQ(Run({"-w"}).exitCode, 0);
    // (The pages answer once the daemon's identification is done.)
    std::string form;
    ASSERT_TRUE(Within(120, [&] {
        form = DaemonPage("/schedule.htm?task=quicktest");
        return form.find("scheduleForm") != std::string::npos;
    })) << form;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        char minute[3];
        std::snprintf(minute, sizeof minute, "%02d", round);
        std::string page;
        std::thread save([&] {
            page = DaemonPage("/schedule.htm", "task=quicktest&scheduleMode=Weekly&Monday=on&hour=01&minute=" +
                                                   std::string(minute));
        });
        ChildResult added = Run({"-s", std::string(minute) + "03***", "-rc"});
        save.join();
        EXPECT_EQ(added.exitCode, 0) << added.err;
        EXPECT_NE(page.find("window.close()"), std::string::npos) << page;
        std::string text = Read(table);
        EXPECT_EQ(text.rfind(otherLines, 0), 0u) << text;
        for (int earlier = 0; earlier <= round; ++earlier)
            EXPECT_NE(text.find("\n" + std::to_string(earlier) + " 3 * * * (cd "), std::string::npos)
                << "the line of -s in round " << earlier << "\n"
                << text;
        EXPECT_NE(text.find("\n" + std::to_string(round) + " 1 * * 1 (cd "), std::string::npos)
            << "the page's line\n"
            << text;
    }
    ASSERT_EQ(Run({"-k"}).exitCode, 0);
}

// While another change of the crontab holds its lock (the test holds it
// here, as a slow "-s" would), a schedule page's save waits for it holding
// no page: "blank.htm", the status page and the schedule form are answered
// within seconds, each time, and the form still shows the crontab as it is.
// Once the lock is free, the save and a "-s" that waited beside it both
// keep their lines.
TEST_F(UnattendedProgram, APageSaveWaitingForTheCrontabLockHoldsNoPage) {
    RUN_INSIDE_NAMESPACES();
    extra["SENTRID_TEST_IN_NAMESPACES"] = std::nullopt;  // the harness's own
    std::string table = UseFakeCrontab();
    std::ofstream(table) << otherLines;
    UseRealEngine();
    ASSERT_EQ(Run({"-w"}).exitCode, 0);
    std::string form;
    ASSERT_TRUE(Within(120, [&] {
        form = DaemonPage("/schedule.htm?task=quicktest");
        return form.find("scheduleForm") != std::string::npos;
    })) << form;
    ASSERT_NE(form.find("Not currently scheduled"), std::string::npos) << form;
    pid_t daemon = Daemon();
    ASSERT_GT(daemon, 0);

    const std::string lockName = program + "/" + CrontabLockFile;
    int held = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0) << std::strerror(errno);
    const fs::path lockPath = fs::canonical(lockName);
    ASSERT_EQ(::flock(held, LOCK_EX), 0) << std::strerror(errno);
    // A process waiting for the lock has the lock file open.
    auto opensTheLock = [&lockPath](pid_t pid) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            std::error_code unread;
            if (fs::read_symlink(entry.path(), unread) == lockPath)
                return true;
        }
        return false;
    };

    std::atomic<bool> saved{false};
    std::string page;
    std::thread save([&] {
        page = DaemonPage("/schedule.htm", "task=quicktest&scheduleMode=Weekly&Monday=on&hour=01&minute=07");
        saved = true;
    });
    EXPECT_TRUE(Within(60, [&] { return opensTheLock(daemon); })) << "the save waits for the lock";
    for (const char* path : {"/blank.htm", "/status.htm", "/schedule.htm?task=quicktest", "/blank.htm"}) {
        auto [status, seconds] = PageStatus(path);
        EXPECT_EQ(status, "200") << path;
        EXPECT_LT(seconds, 5.0) << path;
        EXPECT_FALSE(saved.load()) << path << ": the save ended before the lock was free";
    }
    form = DaemonPage("/schedule.htm?task=quicktest");
    EXPECT_NE(form.find("Not currently scheduled"), std::string::npos) << "the form shows the crontab as it is\n"
                                                                       << form;
    EXPECT_EQ(Read(table), otherLines);

    ChildResult added;
    std::thread schedule([&] { added = Run({"-s", "3002***", "-rc"}); });
    EXPECT_TRUE(Within(60, [&] {
        for (pid_t pid : SentridProcesses())
            if (pid != daemon && opensTheLock(pid))
                return true;
        return false;
    })) << "the -s waits for the lock";
    ::close(held);
    save.join();
    schedule.join();
    EXPECT_NE(page.find("window.close()"), std::string::npos) << page;
    EXPECT_EQ(added.exitCode, 0) << added.err;
    std::string text = Read(table);
    EXPECT_EQ(text.rfind(otherLines, 0), 0u) << text;
    EXPECT_NE(text.find("\n7 1 * * 1 (cd "), std::string::npos) << "the page's line\n" << text;
    EXPECT_NE(text.find("\n30 2 * * * (cd "), std::string::npos) << "the line of -s\n" << text;
    form = DaemonPage("/schedule.htm?task=quicktest");
    EXPECT_EQ(form.find("Not currently scheduled"), std::string::npos) << form;
    ASSERT_EQ(Run({"-k"}).exitCode, 0);
}

// A crontab that hangs: "-u" waits for one listing, ended at its time-out,
// says so and changes nothing.
TEST_F(UnattendedProgram, UnschedulingWaitsForOneListingOfACrontabThatHangs) {
    RUN_INSIDE_NAMESPACES();
    extra["SENTRID_TEST_IN_NAMESPACES"] = std::nullopt;  // the harness's own
    std::string table = UseFakeCrontab();
    std::ofstream(table) << otherLines;
    std::string hanging = scratch.Write("bin/crontab", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" +
                                                           scratch.File("crontab.log") + "'\nexec sleep 120\n");
    fs::permissions(hanging, fs::perms::owner_all);
    ChildResult removed = Run({"-u"});
    EXPECT_EQ(removed.exitCode, 1);
    EXPECT_NE(removed.err.find("Unable to write to file\ncrontab -l failed: crontab did not answer in time.\n"),
              std::string::npos)
        << removed.err;
    EXPECT_EQ(Read(scratch.File("crontab.log")), "-l\n");
    EXPECT_EQ(Read(table), otherLines);
}

// With /tmp full (a small file system of the test's own mount namespace)
// the crontab's other lines are still read whole: "-s" adds its line to
// them and "-u" takes it out again, the other lines kept.
TEST_F(UnattendedProgram, AFullTmpKeepsTheCrontabsOtherLines) {
    RUN_INSIDE_NAMESPACES();
    extra["SENTRID_TEST_IN_NAMESPACES"] = std::nullopt;  // the harness's own
    std::string table = UseFakeCrontab();
    std::ofstream(table) << otherLines;
    ScopedSmallTmp tmp(scratch);
    if (!tmp.Mounted())
        SKIP_FOR_WANT_OF("namespaces", "no file system can be mounted on /tmp here");
    tmp.Fill();
    ChildResult added = Run({"-s", "3002***", "-rq"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    std::string text = Read(table);
    EXPECT_EQ(text.rfind(otherLines, 0), 0u) << text;
    EXPECT_NE(text.find("30 2 * * * (cd " + program + ";"), std::string::npos) << text;
    ChildResult removed = Run({"-u"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(Read(table), otherLines);
}

// Started by a relative path from another directory, with nothing but the
// daemon's own settings: the jobs run in the daemon's engine, the default
// result lies in the program's directory, the caller's -o names are the
// caller's, and both logs on disk hold the jobs, also after a restart.
TEST_F(UnattendedProgram, FromAnotherDirectoryThroughTheDaemonIntoTheLogs) {
    RUN_INSIDE_NAMESPACES();
    UseRealEngine();
    ASSERT_EQ(Run({"-w"}).exitCode, 0);
    std::string elsewhere = scratch.File("elsewhere");
    fs::create_directories(elsewhere + "/out");
    // (The sample component's quick test holds a test that fails.)
    ChildResult relative = RunFrom(elsewhere, "../program/sentrid", {"-rq"});
    EXPECT_EQ(relative.exitCode, 2) << relative.err;
    ChildResult absolute = RunFrom(elsewhere, program + "/sentrid", {"-rq"});
    EXPECT_EQ(absolute.exitCode, 2) << absolute.err;
    std::vector<std::string> results = Files("quicktest" + stamp);
    EXPECT_GE(results.size(), 1u);
    EXPECT_LE(results.size(), 2u) << "both in the program's directory";
    for (const std::string& name : results)
        EXPECT_EQ(XmlObject(Read(program + "/" + name)).GetAttributeValue(xmldef::percentComplete), "100");
    ChildResult named = RunFrom(elsewhere, "../program/sentrid", {"-rq", "-o", "out/r.xml"});
    EXPECT_EQ(named.exitCode, 2) << named.err;
    EXPECT_EQ(XmlObject(Read(elsewhere + "/out/r.xml")).GetAttributeValue(xmldef::type), "jobStatus");
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1) << "only out/";

    // Three jobs, each test counted three times, on disk and in the
    // daemon's own log; the error log counts the failures the test log does.
    XmlObject testLog(Read(program + "/testlog.xml"));
    std::vector<XmlObject*> records = testLog.FindObjects("TestLogRecord");
    ASSERT_FALSE(records.empty()) << Read(program + "/testlog.xml");
    for (const XmlObject* record : records)
        EXPECT_EQ(std::atoi(record->GetAttributeValue("PassedCount", "0").c_str()) +
                      std::atoi(record->GetAttributeValue("FailedCount", "0").c_str()),
                  3)
            << testLog.GetXmlString();
    int failed = CountSum(program + "/testlog.xml", "TestLogRecord", "FailedCount");
    EXPECT_GT(failed, 0);
    EXPECT_EQ(CountSum(program + "/errorlog.xml", "ErrorLogRecord", "FailedCount"), failed);
    std::string caption = records[0]->GetAttributeValue("TestCaption");
    EXPECT_NE(DaemonPage("/testlog.htm").find(caption), std::string::npos) << caption;

    ASSERT_EQ(Run({"-k"}).exitCode, 0);
    ASSERT_EQ(Run({"-w"}).exitCode, 0);
    EXPECT_EQ(XmlObject(Read(program + "/testlog.xml")).FindObjects("TestLogRecord").size(), records.size());
    // (The pages answer once the new daemon's identification is done.)
    EXPECT_TRUE(Within(120, [&] { return DaemonPage("/testlog.htm").find(caption) != std::string::npos; }))
        << "kept over the restart";
    ASSERT_EQ(Run({"-k"}).exitCode, 0);
}

// The memory component on a copy of the default machine whose driver has a
// stuck bit: the quick test through the daemon ends with the code of failed
// tests, and the error log on disk holds the fault, with the failed count
// the test log has.
TEST_F(UnattendedProgram, AFailedTestEndsWithItsOwnCodeAndIsInTheErrorLog) {
    RUN_INSIDE_NAMESPACES();
    UseMemoryComponent();
    fs::copy(binDirectory + "/machines/default", scratch.File("faulty"), fs::copy_options::recursive);
    scratch.Write("faulty/ovqhxkd.xml",
                  "<ovqhxkd present='1' startK='0' sizeK='65536' pae='0'>"
                  "<fault kind='stuckBit' address='0x100012' bit='3' value='1'/></ovqhxkd>");
    extra["SENTRID_MACHINE"] = scratch.File("faulty");
    ASSERT_EQ(Run({"-w"}).exitCode, 0);
    ChildResult quick = Run({"-rq", "-t"});
    EXPECT_EQ(quick.exitCode, 2) << quick.err << quick.out;
    EXPECT_NE(quick.out.find("failed"), std::string::npos) << quick.out;

    std::string errorLog = Read(program + "/errorlog.xml");
    int failed = CountSum(program + "/errorlog.xml", "ErrorLogRecord", "FailedCount");
    EXPECT_GT(failed, 0) << errorLog;
    EXPECT_NE(errorLog.find("<error"), std::string::npos) << errorLog;
    EXPECT_EQ(CountSum(program + "/testlog.xml", "TestLogRecord", "FailedCount"), failed);
    ASSERT_EQ(Run({"-k"}).exitCode, 0);
}

// The memory component on the default machine, whose driver only the
// stand-in answers, without the stand-in in LD_PRELOAD: the quick test,
// through the daemon and with the engine in the program, runs no test and
// says why (the stand-in not loaded), and no device is logged as failed.
TEST_F(UnattendedProgram, AMissingStandInRefusesTheTestsWithItsCause) {
    RUN_INSIDE_NAMESPACES();
    UseMemoryComponent();
    extra.erase("LD_PRELOAD");
    for (bool daemon : {true, false}) {
        SCOPED_TRACE(daemon ? "through the daemon" : "the engine in the program");
        if (daemon) {
            ASSERT_EQ(Run({"-w"}).exitCode, 0);
        }
        ChildResult quick = Run({"-rq", "-t"});
        EXPECT_EQ(quick.exitCode, 1) << quick.err << quick.out;
        EXPECT_NE(quick.err.find("libovqhxkd_preload.so is not loaded"), std::string::npos) << quick.err;
        EXPECT_EQ(quick.out.find("failed"), std::string::npos) << quick.out;
        if (daemon) {
            ASSERT_EQ(Run({"-k"}).exitCode, 0);
        }
        if (fs::exists(program + "/errorlog.xml")) {
            EXPECT_EQ(CountSum(program + "/errorlog.xml", "ErrorLogRecord", "FailedCount"), 0);
        }
    }
}

// Ctrl-C of a complete test that the daemon runs (the sample's lock test
// holds its device until cancelled), once the daemon has taken the job (its
// debug output says so): the daemon serves the cancel while the job runs,
// so the job is cancelled there as the Status page's Cancel Testing does,
// the program says so, writes the result of the cancelled job and fails,
// and the next test runs at once. No job is left running unsaid.
TEST_F(UnattendedProgram, ACtrlCLeavesNoJobRunningUnsaid) {
    RUN_INSIDE_NAMESPACES();
    UseRealEngine();
    std::string trace = scratch.File("daemon.out");
    pid_t daemon = StartChild(program + "/sentrid", {program + "/sentrid", "-w", "now", "debug", "anysystem"}, caller,
                              Settings(), trace);
    ASSERT_GT(daemon, 0);
    ASSERT_TRUE(Within(120, [&] { return DaemonPage("/survey.htm").find("surveyForm") != std::string::npos; }));
    std::string output = scratch.File("interrupted.out");
    pid_t child =
        StartChild(program + "/sentrid", {program + "/sentrid", "-rc", "-t", "anysystem"}, caller, Settings(), output);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(Within(120, [&] { return Read(trace).find("SubmitCommandObject") != std::string::npos; }))
        << Read(output);
    ASSERT_EQ(kill(child, SIGINT), 0);
    int status = 0;
    EXPECT_TRUE(Within(120, [&] { return waitpid(child, &status, WNOHANG) == child; })) << Read(output);
    std::string said = Read(output);
    EXPECT_NE(said.find("Interrupted: cancelling the complete test in the daemon"), std::string::npos) << said;
    EXPECT_NE(said.find("The daemon took the cancel of the complete test"), std::string::npos) << said;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << said;
    EXPECT_NE(said.find("Test Canceled"), std::string::npos) << said;
    EXPECT_NE(said.find("currentState=\"canceled\""), std::string::npos) << "the result, on -t: " << said;
    EXPECT_EQ(said.find("had ended before the cancel"), std::string::npos) << said;
    ChildResult next = Run({"-rq", "-t"});
    EXPECT_EQ(next.err.find("Testing in Progress"), std::string::npos) << next.err;
    ASSERT_EQ(kill(daemon, SIGTERM), 0);
    EXPECT_TRUE(Within(120, [&] { return waitpid(daemon, &status, WNOHANG) == daemon; })) << Read(trace);
}

// The quick test scheduled through the daemon's schedule page: its crontab
// line, run as cron runs it (sh -c of the command part, with a bare
// environment), reaches the daemon, leaves its result and a test-log entry,
// and keeps its output and exit status; a crontab that fails gives the
// error page with its way back.
TEST_F(UnattendedProgram, AScheduledQuickTestRunsFromItsCrontabLine) {
    RUN_INSIDE_NAMESPACES();
    UseRealEngine();
    std::string table = UseFakeCrontab();
    ASSERT_EQ(Run({"-w"}).exitCode, 0);
    DaemonPage("/schedule.htm", "task=quicktest&scheduleMode=Weekly&Monday=on&hour=03&minute=30");
    std::string line = Read(table);
    ASSERT_EQ(line.rfind("30 3 * * 1 (cd ", 0), 0u) << line;
    std::string command = line.substr(std::string("30 3 * * 1 ").size());
    command = command.substr(0, command.find('\n'));
    EXPECT_NE(command.find("SENTRID_ROOT=" + root + " "), std::string::npos) << command;

    RunAsCron(command);
    std::vector<std::string> results = Files("quicktest" + stamp);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(XmlObject(Read(program + "/" + results[0])).GetAttributeValue(xmldef::percentComplete), "100");
    EXPECT_FALSE(XmlObject(Read(program + "/testlog.xml")).FindObjects("TestLogRecord").empty());
    std::string runs = Read(program + "/scheduledruns.log");
    EXPECT_NE(runs.find("exit status 2\n"), std::string::npos) << runs << "(the sample's failing test)";

    std::ofstream(scratch.File("bin/crontab")) << "#!/bin/sh\necho 'crontab: cannot run' >&2\nexit 1\n";
    std::string page = DaemonPage("/schedule.htm", "task=quicktest&scheduleMode=Weekly&Tuesday=on");
    EXPECT_NE(page.find("crontab -l failed: crontab: cannot run"), std::string::npos) << page;
    EXPECT_NE(page.find("history.back()"), std::string::npos) << page;
    ASSERT_EQ(Run({"-k"}).exitCode, 0);
}

// The survey capture scheduled by the administrator on the schedule page
// (here the command line's key), its crontab line run as cron runs it,
// twice, with the memory component, whose survey holds test-only devices
// (so that the command line's survey is not the same document as the
// daemon's saved one): each run identifies anew and leaves one saved survey,
// the daemon's, and every dated survey on disk is one the Manage view lists.
TEST_F(UnattendedProgram, AScheduledCaptureWritesOneSurveyARun) {
    RUN_INSIDE_NAMESPACES();
    UseMemoryComponent();
    std::string table = UseFakeCrontab();
    ASSERT_EQ(Run({"-w"}).exitCode, 0);
    ASSERT_TRUE(Within(120, [&] { return DaemonPage("/survey.htm").find("surveyForm") != std::string::npos; }));
    DaemonPage("/schedule.htm", "scheduleMode=Weekly&Monday=on&hour=06&minute=15");
    std::string line = Read(table);
    ASSERT_EQ(line.rfind("15 6 * * 1 (cd ", 0), 0u) << line;
    std::string command = line.substr(std::string("15 6 * * 1 ").size());
    command = command.substr(0, command.find('\n'));

    // The time stamps of the dated surveys on disk, each once.
    auto stamps = [&] {
        std::map<std::string, int> found;
        for (const std::string& name : Files("survey" + stamp)) {
            XmlObject survey(Read(program + "/" + name));
            EXPECT_NE(Read(program + "/" + name).find("testOnly"), std::string::npos) << name << ": the daemon's";
            ++found[survey.GetAttributeValue(xmldef::timeStamp)];
        }
        return found;
    };
    auto latest = [](const std::map<std::string, int>& found) {
        return found.empty() ? 0L : std::atol(found.rbegin()->first.c_str());
    };
    std::map<std::string, int> before = stamps();
    ASSERT_EQ(before.size(), 1u) << "the daemon's first identification";
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // A new identification starts in a later second than the last one
        // (two in one second would be one moment of the saved-survey list).
        long last = latest(stamps());
        ASSERT_TRUE(Within(5, [&] { return std::time(nullptr) > last; }));
        RunAsCron(command);
        std::vector<std::string> files = Files("survey" + stamp);
        std::map<std::string, int> after = stamps();
        EXPECT_EQ(files.size(), before.size() + run) << "one survey a run";
        EXPECT_EQ(after.size(), files.size()) << "no second file of a moment";
        EXPECT_GT(latest(after), last) << "identified anew";
        // The Manage view lists every one of them.
        std::string manage = DaemonPage("/survey.htm", "vm=manage");
        size_t listed = 0;
        for (size_t at = manage.find("name='configuration"); at != std::string::npos;
             at = manage.find("name='configuration", at + 1))
            ++listed;
        EXPECT_EQ(listed, files.size()) << manage;
        for (const std::string& name : files)
            EXPECT_NE(manage.find("value='" + name + "'"), std::string::npos) << name;
    }
    std::string runs = Read(program + "/scheduledruns.log");
    std::string::size_type first = runs.find("exit status 0\n");
    EXPECT_NE(first, std::string::npos) << runs;
    EXPECT_NE(runs.rfind("exit status 0\n"), first) << "both runs passed\n" << runs;
    ASSERT_EQ(Run({"-k"}).exitCode, 0);
}

}  // namespace
