// The engine's job scheduler: one job at a time, run by a detached scheduler
// thread that hands the job's tests to up to eight test threads, keeps the
// job status that the front end polls, and records results in the test and
// error logs.
#pragma once

#include "ai/EngineCommands.h"
#include "framework/Mutex.h"
#include "ai/ThreadQilManager.h"
#include "xml/XmlObject.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

// A job's elapsed time and its time limit. Read from several threads, so it
// guards itself; the lock is held only inside these calls.
class SimpleTimer {
public:
    void Start();
    // Starts as if at the given second (the job's clock is wall-clock time).
    void StartAt(std::time_t start);
    // Freezes the elapsed time; returns it.
    long Stop();
    void SetDuration(long seconds);
    long GetDuration() const;
    // The elapsed seconds: computed while running, the frozen value after Stop.
    long GetTotalTimeSeconds();
    // True when a time limit (above 0) is set and has been exceeded.
    bool QueryExpiredDuration();

private:
    mutable std::mutex lock;
    std::time_t startTime = 0;
    long totalSeconds = 0;
    long duration = 0;
    bool running = false;
};

// One of the eight test-thread slots.
class TestThreadInfo {
public:
    explicit TestThreadInfo(int slotNumber);
    ~TestThreadInfo();
    TestThreadInfo(const TestThreadInfo&) = delete;
    TestThreadInfo& operator=(const TestThreadInfo&) = delete;

    ThreadQilManager* ThreadQilMgrPtr;
    // The slot's ThreadStatus element; guarded by StatusMutex.
    XmlObject* ThreadStatusXO;
    // The runTest child of the command object that the slot runs, or null;
    // the pointer and the element are guarded by CommandObjectMutex.
    XmlObject* CommandXO = nullptr;
};

// A status record read from an update's attributes (names in any case).
struct StatusInfo {
    explicit StatusInfo(const XmlObject& element);

    std::string test;              // "invalid" when absent
    std::string device;            // "invalid"
    std::string currentState;      // "invalid"
    std::string testCaption;       // "invalid"
    std::string percentComplete;   // "0"
    std::string operationCaption;  // ""
    std::string recordNum;         // "-99"
    std::string testTime;          // ""
};

class Scheduler {
public:
    static constexpr int SlotCount = 8;

    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Job submission: a job that JobAdmission refuses for its caller is
    // answered with the refusal and nothing of it starts.
    std::string SubmitCommandObject(XmlObject command, CommandCaller caller);
    void InitializeCommandObject(XmlObject& command);
    void ResetCommandObject(XmlObject& command);

    // The scheduler thread and dispatch.
    static void* SchedulerQil(void* command);
    bool QueryExitScheduler();
    bool QueryTestingComplete();
    int ComputeIdleThreadCount();
    bool ExecuteNextTest(XmlObject* command, TestThreadInfo* slot);
    bool GetXmlTest(XmlObject& runTest, XmlObject& test);
    TestThreadInfo* FindDeviceInThreadList(XmlObject& runTest);

    // Test threads and results.
    static void* TestExecQil(void* slot);
    void FixupTestResult(XmlObject& result, XmlObject& runTest);
    // statusHeld: the caller already holds StatusMutex.
    void StatusUpdateEvent(XmlObject& update, bool statusHeld = false);
    void UpdateThreadStatus(XmlObject& update);
    void UpdateJobStatus(XmlObject& update);
    void UpdateTestTimeAttr(XmlObject& element);
    TestThreadInfo* FindTestInThreadList(XmlObject& element);

    // Job status, progress, cancel and time expiry.
    std::string GetJobStatus();
    std::string GetStatus();
    std::string CancelJob();
    std::string TimeExpiredTestingJob();
    // statusHeld: the caller already holds StatusMutex and keeps it.
    int ComputePercentComplete(bool statusHeld = false);

    // Test and error logs.
    std::string GetTestLog();
    std::string SaveTestLog();
    std::string ClearTestLog();
    std::string GetErrorLog();
    std::string SaveErrorLog();
    std::string ClearErrorLog();
    void UpdateTestLog(XmlObject& result);
    void UpdateErrorLog(XmlObject& result);
    // Writes both logs that are in memory to their files, so that a job's
    // results are on disk before its end shows. A log that cannot be written
    // adds to the job status an error element (caption schedname::logWriteFailure, the
    // file's absolute path and the cause as its text). The caller holds StatusMutex.
    void SaveLogFiles();

    // True from the acceptance of a job until its scheduler thread has
    // ended it.
    bool JobActive() const { return jobActive.load(); }
    // Whether a waiting operator prompt should give up: the job is being
    // cancelled. The caller holds StatusMutex.
    bool PromptsAbandoned() const;
    // Cancels a running job and waits until its scheduler thread and every
    // test thread have returned (before the components are unloaded).
    void StopJobAndWait();

    ThreadQilManager* SchedulerThread = nullptr;
    std::atomic<int> ThreadCount{4};
    std::vector<TestThreadInfo*> ThreadList;
    SimpleTimer TestTimer;
    std::atomic<int> CurrentLoop{0};
    std::atomic<int> TotalTestLoops{0};
    std::atomic<bool> InteractiveTestRunning{false};

private:
    void RunJob(XmlObject* command);
    void RunPasses(std::string& finalState);
    bool StartPass(long limit, const std::string& passMessage, const std::string& product);
    void EndJob(std::string finalState);
    void EndJobAfterError();
    void WaitForIdleSlots(short pauseMs);
    void ReleaseJob();
    bool JobRunning() const;  // caller holds StatusMutex
    void RequestCancel(bool failTests);
    void FailCanceledEntries();
    void RunTestOnSlot(TestThreadInfo* slot);
    void CloseTestRun(TestThreadInfo* slot, bool notExecuted, const std::string& errorText);
    void CloseFailedStart(TestThreadInfo* slot, const std::string& caption, const std::string& details);
    void AbortFailedSubmission();
    void SettleCanceledJob();

    // The job flag: taken with one try by SubmitCommandObject and given back
    // by the scheduler thread, whichever thread that is.
    std::atomic<bool> jobActive{false};
    // The running job has settled its final state (guarded by StatusMutex).
    bool jobSettled = true;
    std::atomic<unsigned> componentCalls{0};
    std::atomic<unsigned> statusUpdates{0};
};

extern Scheduler AIScheduler;

// The scheduler's copy of the running (or last) job's diagRun element;
// guarded by CommandObjectMutex.
extern XmlObject* pCommandObject;
extern Mutex CommandObjectMutex;
// The test and error logs; guarded by StatusMutex.
extern XmlObject* pTestLog;
extern XmlObject* pErrorLog;
// Directory prefix of testlog.xml and errorlog.xml; guarded by StatusMutex.
extern std::string LogDirectory;

// Reads the log directory from diagconfig.xml: the `name` of its first
// `logDirectory` element, "./" without one. The caller holds StatusMutex.
void ReadLogDirectory();

// Elapsed seconds as hours:minutes:seconds, each at least two digits.
std::string FormatTestTime(long seconds);

// The reply to a diagJobStatus before any job.
extern const char* const IdleJobStatusReply;
