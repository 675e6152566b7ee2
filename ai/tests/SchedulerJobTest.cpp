// Jobs run by the scheduler with the real sample component: dispatch rules,
// refusal of a second job, cancel, time limits, stop-on-error, passes, and
// the failures that must still end a job.
#include "ai/tests/SchedulerFixture.h"
#include "testsupport/ThreadAffinity.h"

#include <chrono>
#include <map>
#include <set>

using enginetest::Children;
using enginetest::WaitUntil;
using enginetest::WriteText;

namespace {

// Checks one thread-status reply: no two busy slots on one device. Returns
// the busy slots.
std::vector<XmlObject> BusySlots(const XmlObject& threads) {
    std::vector<XmlObject> busy;
    std::set<std::string> devices;
    for (const XmlObject* slot : Children(threads, "ThreadStatus")) {
        if (slot->GetAttributeValue("CurrentState", "idle") == "idle")
            continue;
        std::string device = slot->GetAttributeValue("device", "");
        EXPECT_TRUE(devices.insert(device).second) << "two tests on " << device << ":\n" << threads.GetXmlString();
        busy.push_back(*slot);
    }
    return busy;
}

// The states of the command object's tests other than the named one.
std::vector<std::string> OtherTestStates(const std::string& test) {
    std::vector<std::string> states;
    MutexLock hold(CommandObjectMutex, LockTries, __LINE__);
    for (const XmlObject* child = pCommandObject->BeginObjects(); child != pCommandObject->EndObjects(); ++child)
        if (child->GetAttributeValue("test", "") != test)
            states.push_back(child->GetAttributeValue("CurrentState", ""));
    return states;
}

// "device/test" of each "Test Canceled" record of an error log, with the
// number of its records.
std::map<std::string, int> CanceledRecords(const XmlObject& saved) {
    std::map<std::string, int> records;
    for (const XmlObject* record : Children(saved, "ErrorLogRecord"))
        for (const XmlObject* result : Children(*record, "testResult"))
            for (const XmlObject* error : Children(*result, "error"))
                if (error->GetAttributeValue("caption", "") == "Test Canceled")
                    ++records[result->GetAttributeValue("device", "") + "/" + result->GetAttributeValue("test", "")];
    return records;
}

bool PromptShown(const std::string& device, const std::string& test) {
    XmlObject status = SchedulerFixture::JobStatus();
    const XmlObject* entry = SchedulerFixture::Entry(status, device, test);
    return entry && !Children(*entry, "diagPrompt").empty();
}

}  // namespace

TEST_F(SchedulerFixture, FiveTestsOnTwoSlotsFollowTheDispatchRules) {
    XmlObject accepted(Run("<diagRun Threads='2' caption='five'>" + Sample("sample0", "pass", "untilFile='go'") +
                           Sample("sample1", "pass", "untilFile='go'") + Sample("sample1", "alone") +
                           Sample("sample0", "prompt", "interactive='1'") +
                           Sample("sample1", "prompt", "interactive='1'") + "</diagRun>"));
    EXPECT_EQ(accepted.GetAttributeValue("currentState", ""), "running");
    EXPECT_EQ(accepted.GetAttributeValue("caption", ""), "five");
    EXPECT_EQ(Children(accepted, "diagUpdate").size(), 5u);

    // The first interactive test starts first and alone; the second waits
    // for it and the others are held back meanwhile.
    ASSERT_TRUE(WaitUntil([] {
        BusySlots(ThreadStatus());
        return PromptShown("sample0", "prompt");
    }));
    std::vector<XmlObject> busy = BusySlots(ThreadStatus());
    ASSERT_EQ(busy.size(), 1u);
    EXPECT_EQ(busy[0].GetAttributeValue("test", ""), "prompt");
    EXPECT_EQ(busy[0].GetAttributeValue("interactive", ""), "1");
    for (const std::string& state : OtherTestStates("prompt"))
        EXPECT_TRUE(state == "waiting" || state == "blocked") << state;
    EXPECT_EQ(Run("<diagResponse test='prompt' device='sample0' value='0'/>"), "<ACK/>");

    ASSERT_TRUE(WaitUntil([] {
        BusySlots(ThreadStatus());
        return PromptShown("sample1", "prompt");
    }));
    EXPECT_EQ(EntryState("sample0", "prompt"), "passed");
    EXPECT_EQ(Run("<diagResponse Test='PROMPT' Device='SAMPLE1' Value='0'/>"), "<ACK/>");

    // Then two at a time, never two on one device.
    ASSERT_TRUE(WaitUntil([] { return BusySlots(ThreadStatus()).size() == 2; }));
    for (int i = 0; i < 20; ++i) {
        BusySlots(ThreadStatus());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(JobStatus().GetAttributeValue("currentState", ""), "running");
    WriteText("go", "");
    ASSERT_TRUE(WaitUntil([] {
        BusySlots(ThreadStatus());
        return !AIScheduler.JobActive();
    }));

    XmlObject done = JobStatus();
    EXPECT_EQ(done.GetAttributeValue("currentState", "?"), "");
    EXPECT_EQ(done.GetAttributeValue("percentComplete", ""), "100");
    EXPECT_EQ(done.FindAttribute("timeoutCancel"), nullptr);
    std::vector<const XmlObject*> results = Children(done, "testResult");
    ASSERT_EQ(results.size(), 5u);
    for (const XmlObject* result : results)  // "alone" passes only when it ran alone
        EXPECT_EQ(State(*result), "passed") << result->GetXmlString();
    for (const XmlObject* entry : Children(done, "diagUpdate"))
        EXPECT_EQ(State(*entry), "passed");
}

TEST_F(SchedulerFixture, SecondJobIsRefusedAndCancelEndsTheFirst) {
    Run("<diagRun Threads='1' caption='first'>" + Sample("sample0", "loop") + Sample("sample1", "pass") +
        Sample("sample0", "pass") + "</diagRun>");
    ASSERT_TRUE(WaitUntil([] { return EntryState("sample0", "loop") == "running"; }));

    XmlObject refused(Run("<diagRun caption='second'>" + Sample("sample1", "pass") + "</diagRun>"));
    EXPECT_EQ(refused.GetTag(), "diagOutput");
    EXPECT_EQ(refused.GetAttributeValue("type", ""), "Exception");
    std::vector<const XmlObject*> errors = Children(refused, "error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->GetAttributeValue("caption", ""), "Mutex Locking Error");
    EXPECT_EQ(JobStatus().GetAttributeValue("caption", ""), "first");
    EXPECT_TRUE(AIScheduler.JobActive());

    XmlObject cancelling(Run("<diagCancel/>"));
    EXPECT_EQ(cancelling.GetAttributeValue("currentState", ""), "cancelling");
    EXPECT_EQ(State(*Entry(cancelling, "sample1", "pass")), "canceled");
    EXPECT_EQ(State(*Entry(cancelling, "sample0", "pass")), "canceled");

    XmlObject done = WaitForJobEnd();
    EXPECT_EQ(done.GetAttributeValue("currentState", ""), "canceled");
    EXPECT_EQ(State(*Entry(done, "sample0", "loop")), "canceled");  // the component ended it
    XmlObject threads = ThreadStatus();
    for (const XmlObject* slot : Children(threads, "ThreadStatus"))
        EXPECT_EQ(State(*slot), "idle");

    // A cancel after the end changes nothing.
    EXPECT_EQ(XmlObject(Run("<diagCancel/>")).GetAttributeValue("currentState", ""), "canceled");
    XmlObject next(Run("<diagRun caption='next'>" + Sample("sample1", "pass") + "</diagRun>"));
    EXPECT_EQ(next.GetAttributeValue("currentState", ""), "running");
    EXPECT_EQ(WaitForJobEnd().GetAttributeValue("currentState", "?"), "");
}

// A client that submits its next job the moment it sees the last one's end,
// as a front end does, is accepted: the end shows only with the job's final
// progress, once the job has been given back, and with its results already
// in the log on disk.
TEST_F(SchedulerFixture, NextJobIsTakenTheMomentTheLastEndShows) {
    auto passes = [](const XmlObject& log) {
        for (const XmlObject* record : Children(log, "TestLogRecord"))
            if (record->GetAttributeValue("device", "") == "sample0" && record->GetAttributeValue("test", "") == "pass")
                return std::atoi(record->GetAttributeValue("PassedCount", "0").c_str());
        return 0;
    };
    auto passedOnDisk = [&] {
        XmlObject saved;
        saved.LoadFromFile("logs/testlog.xml", false, false, -1);
        return passes(saved);
    };
    // On one CPU the engine's threads and this one take turns, as on a busy
    // machine: a gap between the end shown and the job given back would be
    // seen here.
    OneCpuScope oneCpu;
    // The log lives on from test to test: this test's passes are counted.
    int passed = passes(XmlObject(AIScheduler.GetTestLog()));
    const int jobs = 6;
    for (int job = 0; job < jobs; ++job) {
        std::string caption = "job " + std::to_string(job);
        XmlObject accepted(Run("<diagRun caption='" + caption + "'>" + Sample("sample0", "pass") + "</diagRun>"));
        ASSERT_EQ(accepted.GetAttributeValue("type", ""), "jobStatus") << caption << ":\n" << accepted.GetXmlString();
        ASSERT_EQ(accepted.GetAttributeValue("caption", ""), caption);
        // Polled without a pause, so that the first status that shows the
        // end is the one acted on.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        XmlObject end;
        do
            end = JobStatus();
        while (end.GetAttributeValue("currentState", "?") != "" && std::chrono::steady_clock::now() < deadline);
        ASSERT_EQ(end.GetAttributeValue("currentState", "?"), "") << end.GetXmlString();
        EXPECT_EQ(end.GetAttributeValue("caption", ""), caption);
        EXPECT_EQ(end.GetAttributeValue("percentComplete", ""), "100") << caption;
        EXPECT_EQ(State(*Entry(end, "sample0", "pass")), "passed");
        EXPECT_EQ(passedOnDisk(), ++passed) << caption;
    }
}

TEST_F(SchedulerFixture, FactoryCancelFailsCanceledTestsAndRecordsThem) {
    setenv("FACTORY", "1", 1);
    // The error log lives on from test to test: only this job's records count.
    std::map<std::string, int> before = CanceledRecords(XmlObject(AIScheduler.GetErrorLog()));
    Run("<diagRun Threads='1'>" + Sample("sample0", "loop") + Sample("sample1", "pass") + Sample("sample1", "fail") +
        "</diagRun>");
    ASSERT_TRUE(WaitUntil([] { return EntryState("sample0", "loop") == "running"; }));
    XmlObject cancelling(Run("<diagCancel/>"));
    EXPECT_EQ(State(*Entry(cancelling, "sample1", "pass")), "failed");
    EXPECT_EQ(State(*Entry(cancelling, "sample1", "fail")), "failed");
    EXPECT_EQ(WaitForJobEnd().GetAttributeValue("currentState", ""), "canceled");

    // One record for each entry the cancel failed, saved in the log
    // directory; every record names an entry that ended failed.
    XmlObject saved;
    ASSERT_TRUE(saved.LoadFromFile("logs/errorlog.xml"));
    std::map<std::string, int> records = CanceledRecords(saved);
    for (const auto& [test, count] : before)
        if ((records[test] -= count) == 0)
            records.erase(test);
    EXPECT_EQ(records["sample1/pass"], 1);
    EXPECT_EQ(records["sample1/fail"], 1);
    XmlObject done = JobStatus();
    for (const auto& [test, count] : records) {
        const XmlObject* entry = Entry(done, test.substr(0, test.find('/')), test.substr(test.find('/') + 1));
        ASSERT_NE(entry, nullptr) << test;
        EXPECT_EQ(State(*entry), "failed") << test;
        EXPECT_EQ(count, 1) << test;
    }
}

TEST_F(SchedulerFixture, TestTimeExpiredStopsTheFirstPass) {
    Run("<diagRun Threads='1' totalTestTime='600'>" + Sample("sample0", "loop") + Sample("sample1", "pass") +
        "</diagRun>");
    ASSERT_TRUE(WaitUntil([] { return EntryState("sample0", "loop") == "running"; }));
    EXPECT_EQ(JobStatus().GetAttributeValue("totalTestTime", ""), "600");
    XmlObject expired(Run("<testTimeExpired/>"));
    EXPECT_EQ(expired.GetAttributeValue("currentState", ""), "cancelling");
    EXPECT_EQ(State(*Entry(expired, "sample1", "pass")), "canceled");
    XmlObject done = WaitForJobEnd();
    EXPECT_EQ(done.GetAttributeValue("currentState", ""), "canceled");
    EXPECT_EQ(State(*Entry(done, "sample0", "loop")), "canceled");
}

// testtime.xml replaces the job's limit; the limit never ends the first pass
// but ends a later one, whose untouched tests are canceled.
TEST_F(SchedulerFixture, TimeLimitFromTestTimeFileEndsALaterPass) {
    WriteText("testtime.xml", "<testTime>1</testTime>");
    WriteText("go", "");
    Run("<diagRun Threads='1' totalTestTime='600'>" + Sample("sample0", "pass", "untilFile='go'") +
        Sample("sample1", "pass") + "</diagRun>");
    ASSERT_TRUE(WaitUntil([] { return JobStatus().GetAttributeValue("currentLoop", "0") != "0"; }));
    EXPECT_EQ(JobStatus().GetAttributeValue("totalTestTime", ""), "1");
    // From a later pass on, the first test waits while the limit passes.
    std::filesystem::remove("go");
    ASSERT_TRUE(WaitUntil([] { return EntryState("sample0", "pass") == "running"; }));
    const int pass = AIScheduler.CurrentLoop;
    ASSERT_TRUE(WaitUntil([] { return AIScheduler.TestTimer.QueryExpiredDuration(); }));
    // The scheduler leaves the pass once it has seen the limit pass (the
    // pass count moves on): a limit that ended the running test would have
    // ended it by then. The job waits for it.
    ASSERT_TRUE(WaitUntil([pass] { return AIScheduler.CurrentLoop > pass; }));
    EXPECT_TRUE(AIScheduler.JobActive());
    EXPECT_EQ(EntryState("sample0", "pass"), "running");
    WriteText("go", "");

    XmlObject done = WaitForJobEnd();
    EXPECT_EQ(done.GetAttributeValue("currentState", "?"), "");
    EXPECT_EQ(done.GetAttributeValue("timeoutCancel", ""), "1");
    EXPECT_EQ(State(*Entry(done, "sample0", "pass")), "passed");
    EXPECT_EQ(State(*Entry(done, "sample1", "pass")), "canceled");
    EXPECT_EQ(AIScheduler.TotalTestLoops, 0);
}

// The stop-on-error cancel meets no started test (the one that ran has
// failed): the waiting tests stay canceled, also in factory mode, where no
// "Test Canceled" is recorded either.
TEST_F(SchedulerFixture, StopOnErrorCancelsTheJobAfterTheFirstFailure) {
    for (bool factory : {false, true}) {
        SCOPED_TRACE(factory ? "factory mode" : "normal mode");
        if (factory)
            setenv("FACTORY", "1", 1);
        // The error log lives on from test to test.
        std::map<std::string, int> before = CanceledRecords(XmlObject(AIScheduler.GetErrorLog()));
        Run("<diagRun Threads='1' stopOnError='1'>" + Sample("sample0", "fail") + Sample("sample1", "pass") +
            Sample("sample0", "pass") + "</diagRun>");
        XmlObject done = WaitForJobEnd();
        EXPECT_EQ(done.GetAttributeValue("currentState", ""), "canceled");
        EXPECT_EQ(State(*Entry(done, "sample0", "fail")), "failed");
        EXPECT_EQ(State(*Entry(done, "sample1", "pass")), "canceled");
        EXPECT_EQ(State(*Entry(done, "sample0", "pass")), "canceled");
        EXPECT_EQ(CanceledRecords(XmlObject(AIScheduler.GetErrorLog())), before);
    }
}

TEST_F(SchedulerFixture, TestLoopsRunEveryPassAndCountInTheTestLog) {
    auto passedCount = [] {
        XmlObject log(AIScheduler.GetTestLog());
        for (const XmlObject* record : Children(log, "TestLogRecord"))
            if (record->GetAttributeValue("device", "") == "sample1" && record->GetAttributeValue("test", "") == "pass")
                return std::atoi(record->GetAttributeValue("PassedCount", "0").c_str());
        return 0;
    };
    int before = passedCount();
    Run("<diagRun testLoops='3'>" + Sample("sample1", "pass", "steps='4'") + "</diagRun>");
    XmlObject done = WaitForJobEnd();
    EXPECT_EQ(done.GetAttributeValue("currentState", "?"), "");
    EXPECT_EQ(done.GetAttributeValue("currentLoop", ""), "2");
    EXPECT_EQ(done.GetAttributeValue("testLoops", ""), "3");
    EXPECT_EQ(done.GetAttributeValue("percentComplete", ""), "100");
    EXPECT_EQ(State(*Entry(done, "sample1", "pass")), "passed");
    EXPECT_EQ(Entry(done, "sample1", "pass")->GetAttributeValue("loop", ""), "2");
    EXPECT_EQ(passedCount(), before + 3);
}

TEST_F(SchedulerFixture, ThreadsAttributeSetsTheSlotCount) {
    const struct {
        const char* attribute;
        int slots;
    } cases[] = {{"", 4},           {"Threads='0'", 1}, {"Threads='many'", 1}, {"Threads='-3'", 4}, {"Threads='20'", 8},
                 {"Threads='2'", 2}};
    for (const auto& c : cases) {
        Run(std::string("<diagRun ") + c.attribute + "/>");
        EXPECT_EQ(WaitForJobEnd().GetAttributeValue("currentState", "?"), "") << c.attribute;
        EXPECT_EQ(AIScheduler.ThreadCount, c.slots) << c.attribute;
    }
    XmlObject threads = ThreadStatus();
    EXPECT_EQ(threads.GetAttributeValue("type", ""), "Status");
    EXPECT_EQ(Children(threads, "ThreadStatus").size(), 8u);
}

TEST_F(SchedulerFixture, RunCommandInAnyCaseRunsAndEnds) {
    XmlObject accepted(Run("<DIAGRUN Threads='1'>" + Sample("sample1", "pass") + "</DIAGRUN>"));
    EXPECT_EQ(accepted.GetAttributeValue("currentState", ""), "running");
    XmlObject done = WaitForJobEnd(10000);
    EXPECT_EQ(done.GetAttributeValue("currentState", "?"), "");
    EXPECT_EQ(State(*Entry(done, "sample1", "pass")), "passed");
    EXPECT_EQ(XmlObject(Run("<diagRun/>")).GetAttributeValue("currentState", ""), "running");
}

TEST_F(SchedulerFixture, UnknownTestsFailAndTheOthersRun) {
    Run("<diagRun Threads='2'>" + Sample("sample9", "pass") + Sample("sample0", "nosuch") +
        "<runTest component='libchecknone.so' device='sample0' test='pass'/>" + Sample("sample1", "pass") +
        "</diagRun>");
    XmlObject done = WaitForJobEnd();
    EXPECT_EQ(State(*Entry(done, "sample9", "pass")), "failed");
    EXPECT_EQ(State(*Entry(done, "sample0", "nosuch")), "failed");
    EXPECT_EQ(State(*Entry(done, "sample1", "pass")), "passed");
    XmlObject log(AIScheduler.GetErrorLog());
    const XmlObject* record = enginetest::ChildWith(log, "ErrorLogRecord", "device", "sample9");
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->GetXmlString().find("Device Not Found or Test Not Implemented"), std::string::npos);
    // The failed result carries its time first, then the test's names.
    const XmlObject* result = enginetest::ChildWith(*record, "testResult", "device", "sample9");
    ASSERT_NE(result, nullptr);
    std::vector<std::string> names;
    for (const XmlAttribute* a = result->BeginAttributes(); a != result->EndAttributes(); ++a)
        names.push_back(a->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"testTime", "CurrentState", "test", "device", "loop", "recordNum",
                                               "TestCaption"}));
}

// A reply that is not XML cuts the test thread short: the test still ends
// as failed, with the reason, and the job ends.
TEST_F(SchedulerFixture, MalformedComponentReplyFailsTheTestAndEndsTheJob) {
    Run("<diagRun Threads='1'><runTest component='libcheckbroken.so' device='broken0' test='garbage'/>" +
        Sample("sample1", "pass") + "</diagRun>");
    XmlObject done = WaitForJobEnd(20000);
    EXPECT_EQ(done.GetAttributeValue("currentState", "?"), "");
    EXPECT_EQ(State(*Entry(done, "broken0", "garbage")), "failed");
    EXPECT_EQ(State(*Entry(done, "sample1", "pass")), "passed");
    const XmlObject* result = enginetest::ChildWith(done, "testResult", "device", "broken0");
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result->GetXmlString().find("Test Thread Error"), std::string::npos);
    EXPECT_NE(result->GetXmlString().find("XML Parsing Error"), std::string::npos);
}

// A hardware fault inside a component's test fails that test; the engine
// and the rest of the job go on.
TEST_F(SchedulerFixture, HardwareFaultInATestFailsOnlyThatTest) {
    Run("<diagRun Threads='1'>" + Sample("sample1", "raise", "kind='fault'") + Sample("sample0", "pass") +
        "</diagRun>");
    XmlObject done = WaitForJobEnd(20000);
    ASSERT_NE(Entry(done, "sample1", "raise"), nullptr);
    ASSERT_NE(Entry(done, "sample0", "pass"), nullptr);
    EXPECT_EQ(State(*Entry(done, "sample1", "raise")), "failed");
    EXPECT_EQ(State(*Entry(done, "sample0", "pass")), "passed");
    const XmlObject* result = enginetest::ChildWith(done, "testResult", "device", "sample1");
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result->GetXmlString().find("SAMPLE_FAULT"), std::string::npos) << result->GetXmlString();
}

// A slot whose thread cannot start fails its test instead of holding the
// job for good.
TEST_F(SchedulerFixture, FailedThreadStartFailsTheTestAndFreesTheSlot) {
    TestThreadInfo* slot = AIScheduler.ThreadList[0];
    ThreadQilManager* working = slot->ThreadQilMgrPtr;
    slot->ThreadQilMgrPtr = ThreadQilManager::Create(nullptr);  // starts no thread
    Run("<diagRun Threads='1'>" + Sample("sample1", "pass") + "</diagRun>");
    XmlObject done = WaitForJobEnd(10000);
    delete static_cast<ThreadQilManagerLinux*>(slot->ThreadQilMgrPtr);
    slot->ThreadQilMgrPtr = working;

    EXPECT_EQ(done.GetAttributeValue("currentState", "?"), "");
    EXPECT_EQ(State(*Entry(done, "sample1", "pass")), "failed");
    const XmlObject* result = enginetest::ChildWith(done, "testResult", "device", "sample1");
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result->GetXmlString().find("Test Thread Could Not Be Started"), std::string::npos);
    XmlObject threads = ThreadStatus();
    EXPECT_EQ(State(*Children(threads, "ThreadStatus")[0]), "idle");
}

TEST_F(SchedulerFixture, CancelEndsAWaitingPrompt) {
    Run("<diagRun Threads='1'>" + Sample("sample0", "prompt", "interactive='1'") + "</diagRun>");
    ASSERT_TRUE(WaitUntil([] { return PromptShown("sample0", "prompt"); }));
    Run("<diagCancel/>");
    XmlObject done = WaitForJobEnd(10000);
    EXPECT_EQ(done.GetAttributeValue("currentState", ""), "canceled");
    EXPECT_EQ(State(*Entry(done, "sample0", "prompt")), "canceled");
    EXPECT_TRUE(Children(*Entry(done, "sample0", "prompt"), "diagPrompt").empty());
}
