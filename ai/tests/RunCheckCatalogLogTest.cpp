// The run check, the catalog, the log records and the bounded operator
// prompt, with the real sample component discovered.
#include "ai/tests/SchedulerFixture.h"
#include "xml/DebugOutput.h"

#include <filesystem>
#include <cstdlib>

using enginetest::Children;
using enginetest::WaitUntil;

namespace {

// The texts keep the order of the reply, so comparing the result with an expected vector checks
// the order and number of warnings as well as their wording.
std::vector<std::string> Warnings(const XmlObject& reply) {
    std::vector<std::string> texts;
    for (const XmlObject* warning : Children(reply, "warning"))
        texts.push_back(warning->GetContent());
    return texts;
}

// Returns the first record that matches both names, or null. The pointer refers to an element
// inside the log, so callers keep the log in a named variable for as long as they use the record.
const XmlObject* Record(const XmlObject& log, const char* tag, const std::string& device, const std::string& test) {
    for (const XmlObject* record : Children(log, tag))
        if (record->GetAttributeValue("device", "") == device && record->GetAttributeValue("test", "") == test)
            return record;
    return nullptr;
}

// A null record counts as 0, as does a missing counter, so an absent record fails an expectation
// of 1 or more instead of crashing the test. An expected 0 could not tell the two apart.
int Count(const XmlObject* record, const char* counter) {
    return record ? std::atoi(record->GetAttributeValue(counter, "0").c_str()) : 0;
}

// The names and the caption are set as attributes rather than spliced into the XML text, so a
// caption with an apostrophe cannot end a quoted value early.
XmlObject FailedResult(const std::string& device, const std::string& test, const std::string& caption) {
    XmlObject result("<testResult CurrentState='failed'/>");
    result.SetAttribute("device", device);
    result.SetAttribute("test", test);
    XmlObject error("<error errorCode='1'/>");
    error.SetAttribute("caption", caption);
    result.AddObject(error);
    return result;
}

}  // namespace

TEST_F(SchedulerFixture, RunCheckReportsEveryProblemOfEachRunTest) {
    // The trailing space lets the next attribute follow directly when the cases are put together.
    const std::string sample = "component='libchecksample.so' ";
    // Each row pairs the children of a run check with the exact warnings expected, in order. The
    // rows show that runtest is accepted in lower case, that component='*' is reported like a
    // missing component, and that one runTest can give several warnings, as with loops and it.
    // Values that contain an apostrophe are written in double quotes.
    const struct {
        std::string children;
        std::vector<std::string> warnings;
    } cases[] = {
        {"", {}},
        {"<runtest " + sample + "device='sample0' test='pass'/>", {}},
        {"<runTest " + sample + "device='sample0' test='pass' retries='1' steps='3'/>", {}},
        {"<foo/>", {"unrecognized tag: foo"}},
        {"<runTest device='sample0' test='pass'/>", {"missing required attribute: component"}},
        {"<runTest component='*' device='sample0' test='pass'/>", {"missing required attribute: component"}},
        {"<runTest component='libchecknone.so' device='sample0' test='pass'/>",
         {"no matching component: libchecknone.so"}},
        {"<runTest " + sample + "test='pass'/>", {"missing required attribute: device"}},
        {"<runTest " + sample + "device='sample9' test='pass'/>", {"no matching device: sample9"}},
        {"<runTest " + sample + "device='sample0' test=\"it's\"/>", {"no matching test: it's"}},
        {"<runTest " + sample + "device='sample0' test='pass' loops='3' it=\"o'k\"/>",
         {"no matching parameter for argument: loops", "no matching parameter for argument: it"}},
        {"<foo/><runTest " + sample + "device='sample1' test='nosuch'/>",
         {"unrecognized tag: foo", "no matching test: nosuch"}},
    };
    for (const auto& c : cases) {
        XmlObject reply(Run("<diagRunCheck>" + c.children + "</diagRunCheck>"));
        EXPECT_EQ(reply.GetAttributeValue("Type", ""), "runCheck");
        // The expected status follows from the row: no expected warnings means clean, otherwise
        // warnings.
        EXPECT_EQ(reply.GetAttributeValue("status", ""), c.warnings.empty() ? "clean" : "warnings") << c.children;
        EXPECT_EQ(Warnings(reply), c.warnings) << c.children;
    }
}

TEST_F(SchedulerFixture, CatalogCollectsEveryComponentInOrder) {
    XmlObject reply(Run("<diagCatalog/>"));
    EXPECT_EQ(reply.GetAttributeValue("Type", ""), "CatResult");
    EXPECT_EQ(reply.GetAttributeValue("Language", ""), "en");
    std::vector<const XmlObject*> catalogs = Children(reply, "catResult");
    // The sizes must match before the loop, which uses one index for both lists and so also proves
    // that the catalogs come in TCList order.
    ASSERT_EQ(catalogs.size(), TCList.size());
    for (size_t i = 0; i < catalogs.size(); ++i) {
        std::string name = TCList[i]->GetFileName();
        EXPECT_EQ(catalogs[i]->GetAttributeValue("name", ""), name);
        std::vector<const XmlObject*> devices = Children(*catalogs[i], "device");
        ASSERT_FALSE(devices.empty()) << name;
        for (const XmlObject* device : devices)
            EXPECT_EQ(device->GetAttributeValue("component", ""), name);
    }

    // A component whose catalog is not XML is left out.
    enginetest::WriteText("broken-catalog", "");
    XmlObject without(Run("<diagCatalog/>"));
    // This must stop the test on a mismatch, because the next line takes element 0.
    ASSERT_EQ(Children(without, "catResult").size(), 1u);
    EXPECT_EQ(Children(without, "catResult")[0]->GetAttributeValue("name", ""), "libchecksample.so");
}

// With debug output on, the line before each component is asked names the
// command by its name, not by its text.
TEST_F(SchedulerFixture, DebugLinesNameTheCommandPutToEachComponent) {
    bool before = SetDebugOutput(true);
    // Capturing starts before the first command, since lines written earlier would be missed. It
    // lasts until GetCapturedStderr is called.
    testing::internal::CaptureStderr();
    Run("<diagCatalog/>");
    // The outcome is kept and asserted only further down. A failed assertion here would leave the
    // test with stderr still captured and debug output still on.
    bool identified =
        WaitUntil([] { return XmlObject(Run("<diagID/>")).GetAttributeValue("percentComplete", "") == "100"; });
    std::string debug = testing::internal::GetCapturedStderr();
    EnableDebugOutput(before);
    ASSERT_TRUE(identified);
    for (const TCAgent* agent : TCList)
        for (const char* command : {"CatalogCommand", "IDCommand"}) {
            // For the sample component and the first command this gives "calling
            // libchecksample.so->ExecuteXMLCommand(CatalogCommand)" and a line end.
            std::string line = "calling " + agent->GetFileName() + "->ExecuteXMLCommand(" + command + ")\n";
            EXPECT_NE(debug.find(line), std::string::npos) << line << debug;
        }
    // An opening angle bracket right after the parenthesis would mean that the XML text of a
    // command was printed in place of its name.
    EXPECT_EQ(debug.find("ExecuteXMLCommand(<"), std::string::npos) << debug;
}

TEST_F(SchedulerFixture, TestLogCountsEachOutcomeOfATest) {
    Run("<diagTestLog/>");
    // The log outlives a single test, so without clearing it the exact counts below would include
    // earlier runs.
    Run("<diagTestLog action='clear'/>");
    // Two passes that each succeed give the PassedCount of 2, and the next job, without passOnTry,
    // gives the FailedCount of 1. Both jobs share one record because device and test are the same.
    Run("<diagRun testLoops='2'>" + Sample("sample0", "fail", "passOnTry='1'") + "</diagRun>");
    // The job has to end before the next one is submitted, as a second job is refused while one is
    // active.
    WaitForJobEnd();
    Run("<diagRun>" + Sample("sample0", "fail") + "</diagRun>");
    WaitForJobEnd();

    XmlObject log(Run("<diagTestLog/>"));
    EXPECT_EQ(log.GetAttributeValue("type", ""), "TestLog");
    ASSERT_EQ(Children(log, "TestLogRecord").size(), 1u);
    const XmlObject* record = Record(log, "TestLogRecord", "sample0", "fail");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Count(record, "PassedCount"), 2);
    EXPECT_EQ(Count(record, "FailedCount"), 1);
    EXPECT_EQ(record->GetAttributeValue("TestCaption", ""), "Sample Device: Fail");
    EXPECT_FALSE(log.GetAttributeValue("testTime", "").empty());

    // Saved to the log directory of diagconfig.xml.
    EXPECT_EQ(Run("<diagTestLog action='save'/>"), log.GetXmlString());
    XmlObject saved;
    ASSERT_TRUE(saved.LoadFromFile("logs/testlog.xml"));
    EXPECT_EQ(saved.GetXmlString(), log.GetXmlString());

    // "Clear" is not "clear": it reads the log.
    EXPECT_EQ(Run("<diagTestLog action='Clear'/>"), log.GetXmlString());
    XmlObject cleared(Run("<diagTestLog action='clear'/>"));
    EXPECT_TRUE(Children(cleared, "TestLogRecord").empty());
    // The file is loaded again to show that clearing also empties the log on disk, not just the
    // one in memory.
    ASSERT_TRUE(saved.LoadFromFile("logs/testlog.xml"));
    EXPECT_TRUE(Children(saved, "TestLogRecord").empty());

    // A save that cannot write the file is answered with the error, which
    // the job status then holds once, however often the save fails.
    std::filesystem::remove("logs/testlog.xml");
    // A directory at the path of the log file makes the write fail with the "Is a directory" text
    // expected below.
    std::filesystem::create_directory("logs/testlog.xml");
    // The second round repeats the same failure, and the job status must still hold one such
    // error, not two.
    for (int round = 0; round < 2; ++round) {
        XmlObject failed(Run("<diagTestLog action='save'/>"));
        EXPECT_EQ(failed.GetTag(), "error");
        EXPECT_EQ(failed.GetAttributeValue("caption", ""), "Unable to write to file");
        EXPECT_EQ(failed.GetContent(), std::filesystem::absolute("logs/testlog.xml").string() + ": Is a directory");
        XmlObject status(Run("<diagJobStatus/>"));
        std::vector<const XmlObject*> errors;
        for (const XmlObject* error : Children(status, "error"))
            if (error->GetAttributeValue("caption", "") == "Unable to write to file")
                errors.push_back(error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0]->GetContent(), failed.GetContent());
    }
    // Removing also works on an empty directory, which frees the path for a log file again.
    std::filesystem::remove("logs/testlog.xml");
}

TEST_F(SchedulerFixture, ErrorLogKeepsOneResultPerErrorCaption) {
    Run("<diagErrorLog/>");
    Run("<diagErrorLog action='clear'/>");
    // Sample turns retries off, so the two passes give two failures and the job after it a third,
    // hence the FailedCount of 3.
    Run("<diagRun testLoops='2'>" + Sample("sample1", "fail") + "</diagRun>");
    WaitForJobEnd();
    Run("<diagRun>" + Sample("sample1", "fail", "mode='false'") + "</diagRun>");
    WaitForJobEnd();

    XmlObject log(Run("<diagErrorLog/>"));
    EXPECT_EQ(log.GetAttributeValue("type", ""), "ErrorLog");
    const XmlObject* record = Record(log, "ErrorLogRecord", "sample1", "fail");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Count(record, "FailedCount"), 3);
    // Three failures leave two results: the two passes of the first job share a caption and keep
    // one result between them, and the run with mode='false' adds the other.
    EXPECT_EQ(Children(*record, "testResult").size(), 2u);
    std::string time = record->GetAttributeValue("time", "");
    ASSERT_FALSE(time.empty());
    EXPECT_EQ(time.back(), '\n');  // as ctime writes it

    // Captions are compared as they are, apostrophes included.
    for (int i = 0; i < 2; ++i) {
        XmlObject failed = FailedResult("sample0", "pass", "The device's answer was late");
        // UpdateErrorLog is called directly here, outside any job, so the test takes StatusMutex
        // itself. The lock ends with each round and is free again before the log is read through a
        // command.
        MutexLock hold(StatusMutex, LockTries, __LINE__);
        AIScheduler.UpdateErrorLog(failed);
    }
    XmlObject after(Run("<diagErrorLog/>"));
    const XmlObject* late = Record(after, "ErrorLogRecord", "sample0", "pass");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(Count(late, "FailedCount"), 2);
    EXPECT_EQ(Children(*late, "testResult").size(), 1u);
}

// A job's results are in both log files once it has ended, with nothing
// asking for a save; the two files agree on the failures.
TEST_F(SchedulerFixture, AnEndedJobLeavesBothLogsOnDisk) {
    for (const char* log : {"diagTestLog", "diagErrorLog"}) {
        Run(std::string("<") + log + "/>");
        Run(std::string("<") + log + " action='clear'/>");
    }
    Run("<diagRun>" + Sample("sample0", "pass") + Sample("sample1", "fail") + "</diagRun>");
    WaitForJobEnd();
    Run("<diagRun>" + Sample("sample1", "fail") + "</diagRun>");
    WaitForJobEnd();
    XmlObject testLog, errorLog;
    ASSERT_TRUE(testLog.LoadFromFile("logs/testlog.xml"));
    ASSERT_TRUE(errorLog.LoadFromFile("logs/errorlog.xml"));
    EXPECT_EQ(Count(Record(testLog, "TestLogRecord", "sample0", "pass"), "PassedCount"), 1);
    // One failure from each of the two jobs adds up to 2, so the file on disk must include the
    // second job as well.
    EXPECT_EQ(Count(Record(testLog, "TestLogRecord", "sample1", "fail"), "FailedCount"), 2);
    EXPECT_EQ(Count(Record(errorLog, "ErrorLogRecord", "sample1", "fail"), "FailedCount"), 2);
    // A test that only passed gets no record in the error log.
    EXPECT_EQ(Record(errorLog, "ErrorLogRecord", "sample0", "pass"), nullptr);
}

TEST_F(SchedulerFixture, UnansweredPromptEndsWithoutPassing) {
    // A short limit lets the unanswered prompt run out well within the 20000 ms allowed for the
    // job.
    SetPromptWaitLimit(1);
    Run("<diagRun>" + Sample("sample0", "prompt", "interactive='1'") + "</diagRun>");
    XmlObject done = WaitForJobEnd(20000);
    // The limit is raised again before the checks, so a failing assertion cannot leave the short
    // one in force for later tests.
    SetPromptWaitLimit(3600);
    // An empty state marks an ordinary end, not a cancel. The "?" default keeps a missing
    // attribute from passing as empty.
    EXPECT_EQ(done.GetAttributeValue("currentState", "?"), "");
    EXPECT_EQ(State(*Entry(done, "sample0", "prompt")), "failed");
    EXPECT_TRUE(Children(*Entry(done, "sample0", "prompt"), "diagPrompt").empty());
}
