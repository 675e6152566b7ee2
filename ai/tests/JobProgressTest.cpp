// The job's progress and its elapsed-time text, on job status documents
// set up by hand (no job runs meanwhile).
#include "ai/FailedResult.h"
#include "ai/JobStatusStore.h"
#include "ai/Scheduler.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

struct Entry {
    const char* state;
    const char* percent;
};

// Computes the progress of a job status holding the entries, with the
// scheduler's pass counters and timer set as given.
int Progress(const std::vector<Entry>& entries, int loops, int current, long limit, long elapsed) {
    XmlObject status("<diagOutput type='jobStatus' percentComplete='0' currentState='running'/>");
    for (const Entry& entry : entries) {
        XmlObject update("<diagUpdate/>");
        update.SetAttribute("CurrentState", std::string(entry.state));
        update.SetAttribute("percentComplete", std::string(entry.percent));
        status.AddObject(update);
    }
    XmlObject* saved = pJobStatus;
    pJobStatus = &status;
    AIScheduler.TotalTestLoops = loops;
    AIScheduler.CurrentLoop = current;
    AIScheduler.TestTimer.SetDuration(limit);
    AIScheduler.TestTimer.StartAt(std::time(nullptr) - elapsed);
    int result = AIScheduler.ComputePercentComplete();
    AIScheduler.TestTimer.Stop();
    EXPECT_EQ(status.GetAttributeValue("elapsedTime", ""), std::to_string(AIScheduler.TestTimer.GetTotalTimeSeconds()));
    pJobStatus = saved;
    return result;
}

}  // namespace

TEST(JobProgressTest, OnePassCountsEachTestsShare) {
    // One passed, one at 50, two waiting: 150 / 4.
    EXPECT_EQ(Progress({{"passed", "100"}, {"running", "50"}, {"waiting", "0"}, {"waiting", "0"}}, 1, 0, 0, 0), 37);
}

TEST(JobProgressTest, LaterPassCountsThePassesBefore) {
    // Second of three passes, tests at 100 and 0: (2 * 1 * 100 + 100) / (2 * 3).
    EXPECT_EQ(Progress({{"passed", "100"}, {"waiting", "0"}}, 3, 1, 0, 0), 50);
}

TEST(JobProgressTest, FailedAndInvalidTestsCountAsDone) {
    EXPECT_EQ(Progress({{"failed", "0"}, {"invalid", "0"}, {"waiting", "0"}, {"waiting", "0"}}, 1, 0, 0, 0), 50);
}

TEST(JobProgressTest, TimeLimitGivesTheElapsedShare) {
    EXPECT_EQ(Progress({{"passed", "100"}, {"waiting", "0"}}, 0, 0, 600, 150), 25);
    EXPECT_EQ(Progress({{"waiting", "0"}}, 0, 3, 600, 150), 25);
    EXPECT_EQ(Progress({{"waiting", "0"}}, 0, 3, 600, 1200), 100);
}

TEST(JobProgressTest, JobWithoutTestsIsComplete) { EXPECT_EQ(Progress({}, 1, 1, 0, 0), 100); }

TEST(JobProgressTest, TestTimeIsHoursMinutesSeconds) {
    EXPECT_EQ(FormatTestTime(3725), "01:02:05");
    EXPECT_EQ(FormatTestTime(0), "00:00:00");
    EXPECT_EQ(FormatTestTime(360000), "100:00:00");
}

TEST(JobProgressTest, StatusInfoDefaultsForMissingAttributes) {
    StatusInfo info(XmlObject("<diagUpdate percentcomplete='40' currentState='running'/>"));
    EXPECT_EQ(info.test, "invalid");
    EXPECT_EQ(info.device, "invalid");
    EXPECT_EQ(info.currentState, "running");
    EXPECT_EQ(info.percentComplete, "40");
    EXPECT_EQ(info.operationCaption, "");
    EXPECT_EQ(info.recordNum, "-99");
}

// The failed result the engine makes itself (unknown test, test thread cut
// short, thread not started, no reply) carries the job's loop, and "-1"
// where there is none, as the results of the components do.
TEST(FailedTestResult, CarriesTheRunTestAndTheJobsLoop) {
    struct Case {
        const char* name;
        const char* runTest;
        const char* jobStatus;  // null: no job status
        std::vector<std::string> attributes;
        std::string testTime = "";
    } cases[] = {
        {"job in its third pass",
         "<runTest device='sample0' test='pass' recordNum='4' Slot='2'/>",
         "<diagOutput currentLoop='2'/>",
         {"CurrentState=failed", "test=pass", "device=sample0", "loop=2", "recordNum=4", "TestCaption=sample0 pass",
          "Slot=2"}},
        {"job status without a loop",
         "<runTest device='sample0' test='pass' recordNum='4'/>",
         "<diagOutput/>",
         {"CurrentState=failed", "test=pass", "device=sample0", "loop=-1", "recordNum=4", "TestCaption=sample0 pass"}},
        {"no job status, bare runTest",
         "<runTest/>",
         nullptr,
         {"CurrentState=failed", "test=invalid", "device=invalid", "loop=-1", "recordNum=invalid",
          "TestCaption=invalid invalid"}},
        // The result of a test no component knows: its time comes first.
        {"unknown test, with its time",
         "<runTest device='sample0' test='nosuch' recordNum='3'/>",
         "<diagOutput currentLoop='0'/>",
         {"testTime=00:00:00", "CurrentState=failed", "test=nosuch", "device=sample0", "loop=0", "recordNum=3",
          "TestCaption=sample0 nosuch"},
         "00:00:00"},
    };
    for (const Case& c : cases) {
        XmlObject status(c.jobStatus ? c.jobStatus : "<diagOutput/>");
        XmlObject result =
            FailedTestResult(XmlObject(c.runTest), c.jobStatus ? &status : nullptr, "Why", "details", c.testTime);
        EXPECT_EQ(result.GetTag(), "testResult") << c.name;
        std::vector<std::string> attributes;
        for (const XmlAttribute* a = result.BeginAttributes(); a != result.EndAttributes(); ++a)
            attributes.push_back(a->GetName() + "=" + a->GetValue());
        EXPECT_EQ(attributes, c.attributes) << c.name;
        ASSERT_EQ(result.GetNumberOfObjects(), 1u) << c.name;
        const XmlObject& error = *result.GetObjectAt(0);
        EXPECT_EQ(error.GetTag(), "error") << c.name;
        EXPECT_EQ(error.GetAttributeValue("caption", ""), "Why") << c.name;
        EXPECT_EQ(error.GetAttributeValue("errorCode", ""), "000000") << c.name;
        EXPECT_EQ(error.GetContent(), "details") << c.name;
    }
}
