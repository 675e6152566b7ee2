// Discovery and the logs through the engine library, each scenario in a
// fresh process run by the engine driver.
#include "ai/tests/EngineDriverRun.h"
#include "platform/jvrcommon/qhx.h"
#include "testsupport/PrivateNamespaces.h"
#include "testsupport/Requirements.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

using enginetest::Children;
using enginetest::DriverOutput;
using enginetest::RunDriver;

namespace {

const std::string config = "<diagConfig language='en'/>";
const std::string holdFile = "broken-id-hold";

// The position of the misbehaving component among the loaded ones, from
// the order of the "Component Loaded" events.
int BrokenPosition(const DriverOutput& output) {
    int position = 0;
    for (const std::string& event : output.With("EVENT")) {
        if (event.find("Component Loaded") == std::string::npos)
            continue;
        if (event.find("checkbroken") != std::string::npos)
            return position;
        ++position;
    }
    return -1;
}

std::string Attribute(const std::string& text, const char* name) {
    return XmlObject(text).GetAttributeValue(name, "?");
}

// The devices of every category, by name, with their component.
std::set<std::string> CategoryDevices(const XmlObject& result) {
    std::set<std::string> devices;
    for (const XmlObject* device : result.FindMatchingObjects("category/device", ""))
        devices.insert(device->GetAttributeValue("name", "") + "@" + device->GetAttributeValue("component", ""));
    return devices;
}

bool AnyFileStartingWith(const std::string& directory, const std::string& prefix) {
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0 && name != "surveylog.xml" && name != "surveybase.xml")
            return true;
    }
    return false;
}

const XmlObject* Record(const XmlObject& log, const char* tag, const std::string& device, const std::string& test) {
    for (const XmlObject* record : Children(log, tag))
        if (record->GetAttributeValue("device", "") == device && record->GetAttributeValue("test", "") == test)
            return record;
    return nullptr;
}

std::string ExpectedSerialNumber() {
    XmlObject smbios(qhxGetSmbiosInfo());
    const XmlObject* system = smbios.FindFirstMatch("structure", "@type='1'");
    const XmlObject* serial = system ? system->FindFirstMatch("property", "@name='serialNumber'") : nullptr;
    return serial ? serial->GetAttributeValue("value", "") : "";
}

// A rediscovery asked by the driver's steps `asked` while the discovery
// thread waits in the misbehaving component, the driver run with
// `environment`; the run ends well and `replies` are the poll before the
// rediscovery, the rediscovery's own and the poll once the identification
// has ended.
void RediscoverWhileHeld(const ScratchDir& dir, const std::vector<std::string>& asked,
                         const EnvironmentChanges& environment, std::vector<std::string>& replies) {
    enginetest::LinkEngineFiles(dir, true, true);
    enginetest::WriteText(dir.File(holdFile), "");
    std::vector<std::string> script = {config, "@until", "currentComponent=\"libcheckbroken.so\"", "<diagID/>"};
    script.insert(script.end(), asked.begin(), asked.end());
    script.insert(script.end(), {"@until", "percentComplete=\"100\"", "<diagID/>"});
    DriverOutput output = RunDriver(dir.path, script, environment);
    ASSERT_EQ(output.status, 0);
    ASSERT_TRUE(output.With("TIMEOUT").empty());
    replies = output.With("REPLY");
    ASSERT_EQ(replies.size(), 3u);
}

}  // namespace

TEST(EngineDiscoveryTest, PollsShowProgressThenCategoriesAndTheSurveyIsSaved) {
    ScratchDir dir;
    enginetest::LinkEngineFiles(dir, true, true);
    enginetest::WriteText(dir.File(holdFile), "");
    DriverOutput output = RunDriver(dir.path, {config, "<diagID/>", "@until", "currentComponent=\"libcheckbroken.so\"",
                                               "<diagID/>", "<diagID/>", "<diagID/>", "@remove", holdFile, "@until",
                                               "percentComplete=\"100\"", "<diagID/>", "<diagID/>"});
    ASSERT_EQ(output.status, 0);
    ASSERT_TRUE(output.With("TIMEOUT").empty());
    std::vector<std::string> replies = output.With("REPLY");
    ASSERT_EQ(replies.size(), 6u);
    int position = BrokenPosition(output);
    ASSERT_GE(position, 0);
    std::string held = std::to_string(position * 100 / 2);

    XmlObject first(replies[0]);
    EXPECT_EQ(first.GetAttributeValue("type", ""), "idResult");
    EXPECT_EQ(first.GetAttributeValue("language", ""), "en");
    EXPECT_FALSE(first.GetAttributeValue("version", "").empty());
    EXPECT_FALSE(first.GetAttributeValue("timeStampCaption", "").empty());
    EXPECT_LE(std::atoi(first.GetAttributeValue("percentComplete", "").c_str()), std::atoi(held.c_str()));
    std::string timeStamp = first.GetAttributeValue("timeStamp", "");

    // While the slow component answers, the polls see the same result at
    // its step.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(Attribute(replies[i], "percentComplete"), held) << replies[i];
        EXPECT_EQ(Attribute(replies[i], "currentComponent"), "libcheckbroken.so");
        EXPECT_EQ(Attribute(replies[i], "timeStamp"), timeStamp);
    }

    XmlObject done(replies[4]);
    EXPECT_EQ(done.GetAttributeValue("percentComplete", ""), "100");
    EXPECT_EQ(done.GetAttributeValue("currentComponent", "?"), "");
    EXPECT_EQ(done.GetAttributeValue("timeStamp", ""), timeStamp);
    EXPECT_NE(done.FindFirstMatch("category", "@name='overview'"), nullptr);
    std::set<std::string> devices = CategoryDevices(done);
    EXPECT_EQ(devices.count("sample0@libchecksample.so"), 1u);
    EXPECT_EQ(devices.count("broken0@libcheckbroken.so"), 1u);
    EXPECT_EQ(replies[5], replies[4]);

    EXPECT_TRUE(std::filesystem::exists(dir.File("surveybase.xml")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("surveylog.xml")));
    EXPECT_TRUE(AnyFileStartingWith(dir.path, "survey2"));
}

// A rediscovery asked while the discovery thread still runs waits for it
// and starts over: its answer is a new identification, never the one that
// was ending, and the components are asked again.
TEST(EngineDiscoveryTest, RediscoveryWhileTheThreadRunsWaitsForItAndStartsOver) {
    ScratchDir dir;
    std::vector<std::string> replies;
    ASSERT_NO_FATAL_FAILURE(
        RediscoverWhileHeld(dir, {"@async", "<diagID rediscover='1'/>", "@remove", holdFile, "@join"}, {}, replies));
    XmlObject restarted(replies[1]);
    EXPECT_EQ(restarted.GetAttributeValue("status", ""), "");
    EXPECT_NE(restarted.GetAttributeValue("percentComplete", ""), "100") << replies[1];
    EXPECT_TRUE(Children(restarted, "category").empty());
    EXPECT_EQ(Attribute(replies[2], "percentComplete"), "100");
    EXPECT_EQ(enginetest::ReadText(dir.File("broken-id-calls")), "ID\nID\n");
}

// A discovery thread that outlasts the rediscovery's wait refuses the
// rediscovery, and the identification that runs goes on to its end.
TEST(EngineDiscoveryTest, RediscoveryThatOutwaitsTheThreadIsRefused) {
    ScratchDir dir;
    std::vector<std::string> replies;
    ASSERT_NO_FATAL_FAILURE(RediscoverWhileHeld(dir, {"<diagID rediscover='1'/>", "@remove", holdFile},
                                                {{"ENGINEDRIVER_PAUSE_DIVISOR", std::string("1000")}}, replies));
    XmlObject blocked(replies[1]);
    EXPECT_EQ(blocked.GetAttributeValue("status", ""), "blocked");
    EXPECT_EQ(blocked.GetContent(), "Identification in Progress... Please try again later.");
    EXPECT_EQ(Attribute(replies[2], "timeStamp"), Attribute(replies[0], "timeStamp"));
    EXPECT_EQ(enginetest::ReadText(dir.File("broken-id-calls")), "ID\n");
}

// The engine's end waits for the discovery thread before the components
// go, but not for ever: a thread still inside a component after the wait
// keeps the components loaded (the end fails), one that has ended lets
// them go.
TEST(EngineDiscoveryTest, TheEndWaitsForTheDiscoveryOnlyUpToItsLimit) {
    struct Case {
        const char* name;
        bool released;  // the component answers before the end
    };
    for (const Case& c : {Case{"held", false}, Case{"released", true}}) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        enginetest::LinkEngineFiles(dir, true, true);
        enginetest::WriteText(dir.File(holdFile), "");
        std::vector<std::string> script = {config, "@until", "currentComponent=\"libcheckbroken.so\"", "<diagID/>"};
        if (c.released)
            script.insert(script.end(), {"@remove", holdFile, "@until", "percentComplete=\"100\"", "<diagID/>"});
        // The held thread's minute lasts 60 ms; the one that has ended
        // gets the whole minute to be seen as ended. The components kept
        // for the held thread are never freed: the sanitizer's leak check
        // is off for that run.
        EnvironmentChanges environment;
        if (!c.released)
            environment = {{"ENGINEDRIVER_PAUSE_DIVISOR", std::string("1000")},
                           {"LSAN_OPTIONS", std::string("detect_leaks=0")}};
        DriverOutput output = RunDriver(dir.path, script, environment);
        EXPECT_EQ(output.status, 0);
        EXPECT_TRUE(output.With("TIMEOUT").empty());
        EXPECT_EQ(std::filesystem::exists(dir.File("broken-uninitialized")), c.released);
    }
}

TEST(EngineDiscoveryTest, RediscoveryAfterTheEndStartsOver) {
    ScratchDir dir;
    enginetest::LinkEngineFiles(dir, true, true);
    DriverOutput output = RunDriver(dir.path, {config, "@until", "percentComplete=\"100\"", "<diagID/>", "@touch",
                                               holdFile, "<diagID rediscover='1'/>", "@remove", holdFile, "@until",
                                               "percentComplete=\"100\"", "<diagID/>"});
    ASSERT_EQ(output.status, 0);
    ASSERT_TRUE(output.With("TIMEOUT").empty());
    std::vector<std::string> replies = output.With("REPLY");
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_NE(Attribute(replies[1], "percentComplete"), "100");
    EXPECT_TRUE(Children(XmlObject(replies[1]), "category").empty());
    EXPECT_EQ(Attribute(replies[2], "percentComplete"), "100");
}

// During a job a rediscovery is refused and the old result stays; a job
// still running at the end is cancelled and waited for by Uninitialize.
TEST(EngineDiscoveryTest, RediscoveryDuringAJobIsBlocked) {
    ScratchDir dir;
    enginetest::LinkEngineFiles(dir, true, false);
    DriverOutput output =
        RunDriver(dir.path,
                  {config, "@until", "percentComplete=\"100\"", "<diagID/>",
                   "<diagRun><runTest component='libchecksample.so' device='sample0' test='loop'/></diagRun>", "@until",
                   "OperationCaption=\"looping\"", "<diagJobStatus/>", "<diagID rediscover='1'/>", "<diagID/>"});
    ASSERT_EQ(output.status, 0);
    ASSERT_TRUE(output.With("TIMEOUT").empty());
    std::vector<std::string> replies = output.With("REPLY");
    ASSERT_EQ(replies.size(), 5u);
    XmlObject blocked(replies[3]);
    EXPECT_EQ(blocked.GetTag(), "diagOutput");
    EXPECT_EQ(blocked.GetAttributeValue("type", ""), "idResult");
    EXPECT_EQ(blocked.GetAttributeValue("status", ""), "blocked");
    EXPECT_EQ(blocked.GetAttributeValue("language", ""), "en");
    EXPECT_EQ(blocked.GetAttributeValue("percentComplete", ""), "100");
    EXPECT_FALSE(blocked.GetAttributeValue("timeStamp", "").empty());
    EXPECT_EQ(blocked.GetContent(), "Testing in Progress... Please try again later.");
    EXPECT_EQ(replies[4], replies[0]);
}

TEST(EngineLogsTest, LogsLiveInTheLogDirectoryAndSurviveARestart) {
    ScratchDir dir;
    enginetest::LinkEngineFiles(dir, true, false);
    enginetest::WriteText(dir.File("diagconfig.xml"),
                          "<diagConfig><logDirectory name='logs/'/>"
                          "<tc name='libchecksample.so' load='1'/></diagConfig>");
    std::filesystem::create_directory(dir.File("logs"));
    setenv("SENTRID_MACHINE", (enginetest::BinDir() + "/machines/default").c_str(), 1);
    std::string serial = ExpectedSerialNumber();
    ASSERT_FALSE(serial.empty());

    DriverOutput first = RunDriver(
        dir.path,
        {config, "<diagTestLog action='save'/>", "<diagErrorLog action='save'/>", "@until", "percentComplete=\"100\"",
         "<diagID/>",
         "<diagRun Threads='2'><runTest component='libchecksample.so' device='sample0' test='fail' retries='0'/>"
         "<runTest component='libchecksample.so' device='sample1' test='pass'/></diagRun>",
         "@until", "currentState=\"\"", "<diagJobStatus/>", "<diagTestLog action='save'/>",
         "<diagErrorLog action='save'/>"});
    ASSERT_EQ(first.status, 0);
    ASSERT_TRUE(first.With("TIMEOUT").empty());
    std::vector<std::string> replies = first.With("REPLY");
    ASSERT_EQ(replies.size(), 7u);
    EXPECT_EQ(replies[0], "false");  // nothing to save before the first get
    EXPECT_EQ(replies[1], "false");
    XmlObject errorLog(replies[6]);
    EXPECT_EQ(errorLog.GetAttributeValue("systemSerialNumber", ""), serial);
    const XmlObject* failure = Record(errorLog, "ErrorLogRecord", "sample0", "fail");
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->GetAttributeValue("FailedCount", ""), "1");
    EXPECT_EQ(Children(*failure, "testResult").size(), 1u);
    XmlObject testLog(replies[5]);
    EXPECT_EQ(Record(testLog, "TestLogRecord", "sample1", "pass")->GetAttributeValue("PassedCount", ""), "1");
    EXPECT_EQ(Record(testLog, "TestLogRecord", "sample0", "fail")->GetAttributeValue("FailedCount", ""), "1");
    EXPECT_EQ(enginetest::ReadText(dir.File("logs/testlog.xml")), replies[5]);
    EXPECT_EQ(enginetest::ReadText(dir.File("logs/errorlog.xml")), replies[6]);

    // A new engine reads them back; a cleared error log has no serial number.
    DriverOutput second =
        RunDriver(dir.path, {config, "<diagTestLog/>", "<diagErrorLog/>", "<diagErrorLog action='clear'/>"});
    ASSERT_EQ(second.status, 0);
    std::vector<std::string> again = second.With("REPLY");
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0], replies[5]);
    EXPECT_EQ(again[1], replies[6]);
    XmlObject cleared(again[2]);
    EXPECT_TRUE(Children(cleared, "ErrorLogRecord").empty());
    EXPECT_EQ(cleared.FindAttribute("systemSerialNumber"), nullptr);
    EXPECT_EQ(enginetest::ReadText(dir.File("logs/errorlog.xml")), again[2]);
    unsetenv("SENTRID_MACHINE");
}

// A job whose logs cannot be written does not end as merely passed: its
// status names each file and the cause, and the file stays as it was.
TEST(EngineLogsTest, ALogThatCannotBeWrittenIsOnTheJobStatus) {
    ScratchDir dir;
    enginetest::LinkEngineFiles(dir, true, false);
    // "logs" is a file: nothing can be created below it.
    enginetest::WriteText(dir.File("logs"), "not a directory");
    enginetest::WriteText(dir.File("diagconfig.xml"),
                          "<diagConfig><logDirectory name='logs/'/>"
                          "<tc name='libchecksample.so' load='1'/></diagConfig>");
    DriverOutput output =
        RunDriver(dir.path,
                  {config, "@until", "percentComplete=\"100\"", "<diagID/>", "<diagTestLog/>", "<diagErrorLog/>",
                   "<diagRun><runTest component='libchecksample.so' device='sample1' test='pass'/></diagRun>", "@until",
                   "currentState=\"\"", "<diagJobStatus/>"});
    ASSERT_EQ(output.status, 0);
    ASSERT_TRUE(output.With("TIMEOUT").empty());
    std::vector<std::string> replies = output.With("REPLY");
    ASSERT_FALSE(replies.empty());
    XmlObject status(replies.back());
    std::vector<const XmlObject*> errors = Children(status, "error");
    ASSERT_EQ(errors.size(), 2u) << replies.back();
    EXPECT_EQ(errors[0]->GetAttributeValue("caption", ""), "Unable to write to file");
    std::string logs = std::filesystem::canonical(dir.path).string() + "/logs/";
    EXPECT_EQ(errors[0]->GetContent(), logs + "testlog.xml: Not a directory");
    EXPECT_EQ(errors[1]->GetContent(), logs + "errorlog.xml: Not a directory");
    EXPECT_EQ(enginetest::ReadText(dir.File("logs")), "not a directory");
}

namespace {

// The engine's files in `dir` and a configuration that loads the sample
// component and keeps the logs in `logs`.
void LayOutEngineWithLogsIn(ScratchDir& dir, const std::string& logs) {
    enginetest::LinkEngineFiles(dir, true, false);
    enginetest::WriteText(dir.File("diagconfig.xml"), "<diagConfig><logDirectory name='" + logs +
                                                          "/'/><tc name='libchecksample.so' load='1'/></diagConfig>");
}

}  // namespace

// The logs on a disk that fills up and is freed again: the job status names
// each log the job's end could not write, and a later save that writes it
// ends that error. The log directory is a small file system of the test's
// own mount namespace.
TEST(EngineLogsTest, ALogWrittenLaterLeavesTheJobStatus) {
    ScratchDir dir;
    switch (PrivateNamespaces::Outcome(dir)) {
    case PrivateNamespaces::Inside: break;
    case PrivateNamespaces::Unavailable: SKIP_FOR_WANT_OF("namespaces", "no private namespaces here");
    case PrivateNamespaces::Done: return;
    }
    std::string logs = dir.File("logs");
    ScopedSmallDisk small(logs);
    if (!small.Mounted())
        SKIP_FOR_WANT_OF("namespaces", "no file system can be mounted here");
    LayOutEngineWithLogsIn(dir, logs);
    small.Fill();
    DriverOutput output =
        RunDriver(dir.path,
                  {config, "@until", "percentComplete=\"100\"", "<diagID/>", "<diagTestLog/>", "<diagErrorLog/>",
                   "<diagRun><runTest component='libchecksample.so' device='sample1' test='pass'/></diagRun>", "@until",
                   "currentState=\"\"", "<diagJobStatus/>", "@remove", logs + "/filler", "<diagTestLog action='save'/>",
                   "<diagJobStatus/>", "<diagErrorLog action='save'/>", "<diagJobStatus/>"});
    ASSERT_EQ(output.status, 0);
    ASSERT_TRUE(output.With("TIMEOUT").empty());
    std::vector<std::string> replies = output.With("REPLY");
    ASSERT_GE(replies.size(), 5u);
    auto errors = [&](size_t fromEnd) {
        std::set<std::string> texts;
        XmlObject status(replies[replies.size() - fromEnd]);
        for (const XmlObject* error : Children(status, "error"))
            texts.insert(error->GetContent());
        return texts;
    };
    const std::string full = ": No space left on device";
    EXPECT_EQ(errors(5), (std::set<std::string>{logs + "/testlog.xml" + full, logs + "/errorlog.xml" + full}));
    EXPECT_EQ(errors(3), (std::set<std::string>{logs + "/errorlog.xml" + full}));
    EXPECT_TRUE(errors(1).empty());
    EXPECT_NE(enginetest::ReadText(logs + "/testlog.xml").find("TestLogRecord"), std::string::npos);
}

// Clearing a log on a full disk: the reply is the error naming the file
// and the cause, and the log keeps its records in memory and on disk; once
// the disk has room the clear empties both. Each log in turn, on a small
// file system of the test's own mount namespace.
TEST(EngineLogsTest, AClearOnAFullDiskKeepsTheLogAndSaysSo) {
    ScratchDir dir;
    switch (PrivateNamespaces::Outcome(dir)) {
    case PrivateNamespaces::Inside: break;
    case PrivateNamespaces::Unavailable: SKIP_FOR_WANT_OF("namespaces", "no private namespaces here");
    case PrivateNamespaces::Done: return;
    }
    std::string logs = dir.File("logs");
    ScopedSmallDisk small(logs);
    if (!small.Mounted())
        SKIP_FOR_WANT_OF("namespaces", "no file system can be mounted here");
    LayOutEngineWithLogsIn(dir, logs);
    const struct {
        const char* command;
        const char* file;
        const char* record;
    } engineLogs[] = {{"diagTestLog", "testlog.xml", "TestLogRecord"},
                      {"diagErrorLog", "errorlog.xml", "ErrorLogRecord"}};
    for (const auto& engineLog : engineLogs) {
        SCOPED_TRACE(engineLog.command);
        std::string file = logs + "/" + engineLog.file;
        std::string kept = "<diagOutput><" + std::string(engineLog.record) +
                           " test='pass' device='sample1'/></diagOutput>";
        enginetest::WriteText(file, kept);
        small.Fill();
        std::string get = "<" + std::string(engineLog.command) + "/>";
        std::string clear = "<" + std::string(engineLog.command) + " action='clear'/>";
        DriverOutput full = RunDriver(dir.path, {config, get, clear, get});
        ASSERT_EQ(full.status, 0);
        std::vector<std::string> replies = full.With("REPLY");
        ASSERT_EQ(replies.size(), 3u);
        XmlObject refused(replies[1]);
        EXPECT_EQ(refused.GetTag(), "error");
        EXPECT_EQ(refused.GetAttributeValue("caption", ""), "Unable to write to file");
        EXPECT_EQ(refused.GetContent(), file + ": No space left on device");
        EXPECT_EQ(Children(XmlObject(replies[2]), engineLog.record).size(), 1u) << replies[2];
        EXPECT_EQ(enginetest::ReadText(file), kept);

        std::filesystem::remove(logs + "/filler");
        DriverOutput freed = RunDriver(dir.path, {config, get, clear, get});
        ASSERT_EQ(freed.status, 0);
        replies = freed.With("REPLY");
        ASSERT_EQ(replies.size(), 3u);
        EXPECT_EQ(Children(XmlObject(replies[0]), engineLog.record).size(), 1u) << replies[0];
        EXPECT_TRUE(Children(XmlObject(replies[1]), engineLog.record).empty()) << replies[1];
        EXPECT_TRUE(Children(XmlObject(replies[2]), engineLog.record).empty());
        EXPECT_EQ(enginetest::ReadText(file), replies[1]);
    }
}

TEST(EngineLogsTest, AnOldLogFileIsNotTakenForTheLog) {
    ScratchDir dir;
    enginetest::LinkEngineFiles(dir, true, false);
    enginetest::WriteText(dir.File("oldtestlog.xml"),
                          "<diagOutput type=\"TestLog\"><TestLogRecord test=\"pass\" device=\"sample0\" "
                          "PassedCount=\"4\"/></diagOutput>");
    DriverOutput output = RunDriver(dir.path, {config, "<diagTestLog/>"});
    ASSERT_EQ(output.status, 0);
    std::vector<std::string> replies = output.With("REPLY");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(Children(XmlObject(replies[0]), "TestLogRecord").empty());
    EXPECT_EQ(enginetest::ReadText(dir.File("testlog.xml")), replies[0]);  // no logDirectory: "./"
}

// Uninitialize waits for a discovery that is still asking a component,
// instead of unloading the component under it.
TEST(EngineDiscoveryTest, UninitializeWaitsForARunningDiscovery) {
    ScratchDir dir;
    enginetest::LinkEngineFiles(dir, true, true);
    enginetest::WriteText(dir.File(holdFile), "");
    std::thread release([&dir] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        std::filesystem::remove(dir.File(holdFile));
    });
    auto start = std::chrono::steady_clock::now();
    DriverOutput output = RunDriver(dir.path, {config, "<diagID/>"});
    auto took = std::chrono::steady_clock::now() - start;
    release.join();
    EXPECT_EQ(output.status, 0);
    EXPECT_GE(took, std::chrono::milliseconds(600));
}
