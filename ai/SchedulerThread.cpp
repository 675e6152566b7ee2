// The scheduler thread: the job's parameters, its passes, the dispatch
// cycle and the end of the job.
#include "xml/DebugOutput.h"
#include "ai/DiagConfig.h"
#include "ai/JobStatusStore.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "ai/Scheduler.h"
#include "ai/SchedulerDebug.h"
#include "ai/SchedulerNames.h"
#include "platform/jvrcommon/base/SystemException.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// Pause between two dispatch rounds of a pass, and after a pass that dispatched nothing.
const short dispatchPauseMs = 100;
const short endOfJobPauseMs = 250;
const short errorPauseMs = 100;

// A missing Threads attribute counts as 4. std::atoi gives 0 for "0" and for text without a
// leading number, and both end as 1 slot; a negative count falls back to 4. Any other count is
// capped at SlotCount, the number of slots the dispatch loop can walk.
int SlotsFrom(const XmlObject& command) {
    const XmlAttribute* threads = command.FindAttribute("Threads");
    int count = std::atoi(threads ? threads->GetValue().c_str() : "4");
    if (count == 0)
        return 1;
    if (count < 0)
        return 4;
    return std::min(count, Scheduler::SlotCount);
}

// The time limit: the content of testtime.xml (or testtime.XML) when one
// loads, else the job's totalTestTime; never below 0.
long TimeLimitFrom(const XmlObject& command) {
    std::string text = command.GetAttributeValue(xmldef::totalTestTime, "");
    // The first name that loads wins and replaces the attribute's text altogether, even when its
    // content is empty.
    for (const char* name : {"testtime.xml", "testtime.XML"}) {
        XmlObject file;
        bool loaded = false;
        // An exception while loading counts as a file that did not load, so the next name or the
        // attribute is used instead.
        try {
            loaded = file.LoadFromFile(name, false, false, -1);
        } catch (...) {
            loaded = false;
        }
        if (loaded) {
            text = file.GetContent();
            break;
        }
    }
    // Text without a leading number gives 0 and a negative number is raised to 0. A limit of 0
    // means no time limit: the timer then never expires and RunPasses goes by the loop count.
    return std::max(std::atol(text.c_str()), 0L);
}

// Gives false when there is no job status. It takes no lock itself, so call it with StatusMutex
// held, as the callers here do.
bool JobStateIs(const char* state) {
    return pJobStatus && pJobStatus->CompareAttributeValue(xmldef::currentState, state) == 0;
}

}  // namespace

// Thread entry point. The argument must point to the job's XmlObject; RunJob keeps that pointer in
// pCommandObject, so the object has to outlive the job.
void* Scheduler::SchedulerQil(void* command) {
    AIScheduler.RunJob(static_cast<XmlObject*>(command));
    return nullptr;
}

void Scheduler::RunJob(XmlObject* command) {
    try {
        {
            // Interactive tests first, then the others, each in submitted order.
            MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
            pCommandObject = command;
            // The children are copied first because the command is emptied before they are put
            // back. With A and C not interactive and B and D interactive, the order A, B, C, D
            // becomes B, D, A, C.
            std::vector<XmlObject> children = command->GetObjectList();
            command->RemoveAllObjects();
            for (const XmlObject& child : children)
                if (child.GetAttributeValue(xmldef::interactive, "") == "1")
                    command->AddObject(child);
            for (const XmlObject& child : children)
                if (child.GetAttributeValue(xmldef::interactive, "") != "1")
                    command->AddObject(child);
        }
        std::string finalState;
        RunPasses(finalState);
        EndJob(finalState);
    } catch (JvrError&) {
        // Each handler logs and then goes through EndJobAfterError, so an exception thrown by a
        // pass still leads to an end of the job.
        dbgprintf("SchedulerQil caught JvrError on line %d\n", __LINE__);
        EndJobAfterError();
    } catch (SystemException& fault) {
        LogSystemException(&fault);
        EndJobAfterError();
    } catch (...) {
        dbgprintf("SchedulerQil caught unknown error on line %d\n", __LINE__);
        EndJobAfterError();
    }
}

// The outer loop runs one pass over the tests per turn; the inner loop offers tests to idle slots
// until the pass is complete or the scheduler has to exit. finalState is set only when a cancel is
// completed in here.
void Scheduler::RunPasses(std::string& finalState) {
    long limit = 0;
    std::string passMessage;
    std::string product;
    {
        MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
        ThreadCount = SlotsFrom(*pCommandObject);
        limit = TimeLimitFrom(*pCommandObject);
        TestTimer.SetDuration(limit);
        // A count beyond the counter is held at its largest, never wrapped.
        long loops = std::strtol(pCommandObject->GetAttributeValue(xmldef::testLoops, "0").c_str(), nullptr, 10);
        // With a time limit the loop count is switched off by storing 0, which QueryExitScheduler
        // reads as no loop limit. Without one, at least one pass runs: a testLoops of "0" becomes
        // 1, and "5" stays 5.
        TotalTestLoops = limit > 0 ? 0 : static_cast<int>(std::clamp<long>(loops, 1, std::numeric_limits<int>::max()));
        passMessage = pCommandObject->GetAttributeValue("PassMsg", "");
        product = pCommandObject->GetAttributeValue("product", "");
    }
    CurrentLoop = 0;

    while (!QueryExitScheduler()) {
        if (!StartPass(limit, passMessage, product))
            break;
        ResetCommandObject(*pCommandObject);
        bool dispatched = false;
        while (!QueryExitScheduler() && !QueryTestingComplete()) {
            dispatched = true;
            for (int i = 0; i < SlotCount; ++i) {
                // Slots from ThreadCount upward get no test. Both queries are asked again for each
                // slot, so a stop or the end of the last test is noticed between two dispatches.
                if (i >= ThreadCount || QueryExitScheduler() || QueryTestingComplete())
                    break;
                TestThreadInfo* slot = ThreadList[static_cast<size_t>(i)];
                if (slot->ThreadQilMgrPtr->GetState() == ThreadQilManager::Idle)
                    ExecuteNextTest(pCommandObject, slot);
            }
            SleepMS(dispatchPauseMs);

            // Locked only after the pause, so test threads can report while the scheduler sleeps.
            // StatusMutex is taken before CommandObjectMutex, as in QueryExitScheduler, EndJob and
            // StatusUpdateEvent; the opposite order could deadlock against them.
            MutexLock status(StatusMutex, LockTries, __LINE__);
            if (JobStateIs(xmldef::cancelling)) {
                MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
                if (DebugOutputEnabled()) {
                    WriteDebugLog("Scheduler::SchedulerQil - job is being cancelled; here's the diagRun:\n");
                    WriteDebugLogText(pCommandObject->GetXmlString());
                }
                // A cancel is complete only when every slot in use is idle. The canceled state
                // stored here makes the next QueryExitScheduler return true, which ends both
                // loops.
                if (ComputeIdleThreadCount() == ThreadCount) {
                    pJobStatus->SetAttribute(xmldef::currentState, std::string(xmldef::canceled));
                    finalState = xmldef::canceled;
                }
            }
        }
        if (!dispatched)
            SleepMS(dispatchPauseMs);  // a pass with nothing to run must not spin
        // The count goes up after the pass, so it is zero-based while the pass runs. With
        // TotalTestLoops at 2, passes run as loop 0 and loop 1, and the check ends the job when
        // the count reaches 2.
        ++CurrentLoop;
    }
}

// Resets the job status for a new pass; false when the job is being
// cancelled, so that no pass starts after a cancel.
bool Scheduler::StartPass(long limit, const std::string& passMessage, const std::string& product) {
    MutexLock status(StatusMutex, LockTries, __LINE__);
    if (!pJobStatus || JobStateIs(xmldef::cancelling))
        return false;
    pJobStatus->SetAttribute(xmldef::totalTestTime, limit);
    pJobStatus->SetAttribute(xmldef::currentLoop, CurrentLoop.load());
    pJobStatus->SetAttribute(xmldef::testLoops, TotalTestLoops.load());
    // Results of the previous pass are dropped, while the diagUpdate entries stay and are reset
    // below for reuse.
    pJobStatus->RemoveObjects(schedname::testResult);
    if (!passMessage.empty())
        pJobStatus->SetAttribute("PassMsg", passMessage);
    if (!product.empty())
        pJobStatus->SetAttribute("product", product);
    for (XmlObject* entry = pJobStatus->BeginObjects(); entry != pJobStatus->EndObjects(); ++entry) {
        if (entry->GetTag() != schedname::diagUpdate)
            continue;
        entry->SetAttribute(schedname::CurrentState, std::string(xmldef::waiting));
        entry->SetAttribute(schedname::PercentComplete, std::string("0"));
        // UpdateJobStatus finds an entry by comparing this number with the job's currentLoop. Both
        // must be set to the same loop here, or the progress of the new pass would match no entry.
        entry->SetAttribute(schedname::loop, CurrentLoop.load());
    }
    pJobStatus->SetAttribute(xmldef::currentState, std::string(xmldef::running));
    return true;
}

// Polls with no time limit until every slot in use is idle. Call it without holding StatusMutex,
// since a test's report through StatusUpdateEvent may need that mutex.
void Scheduler::WaitForIdleSlots(short pauseMs) {
    while (ComputeIdleThreadCount() < ThreadCount)
        SleepMS(pauseMs);
}

void Scheduler::EndJob(std::string finalState) {
    WaitForIdleSlots(endOfJobPauseMs);
    TestTimer.Stop();
    // The end of the job is made in one hold of StatusMutex: its final state,
    // its progress, the last time update and the release of the job. A client
    // that sees the job's end thus sees its final progress and may submit its
    // next job at once.
    MutexLock status(StatusMutex, LockTries, __LINE__);
    // Every test thread is idle: the job's last result is in the logs, which
    // are on disk before the job's end shows.
    SaveLogFiles();
    // A cancel can arrive after the last pass has ended, so the state is read again here and
    // overrides what RunPasses handed over.
    if (JobStateIs(xmldef::cancelling)) {
        finalState = xmldef::canceled;
    } else {
        MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
        // One canceled test is enough to make the whole job canceled.
        for (const XmlObject* child = pCommandObject->BeginObjects(); child != pCommandObject->EndObjects(); ++child)
            if (child->GetAttributeValue(schedname::CurrentState, "") == xmldef::canceled)
                finalState = xmldef::canceled;
    }
    WriteDebugLog(
        "Scheduler::SchedulerQil - about to cancel any tests that may have been waiting when test "
        "time expired.\n");
    // Entries still waiting never got to run. They are marked canceled, and timeoutCancel is set
    // only if at least one was found.
    bool anyWaiting = false;
    for (XmlObject* entry = pJobStatus->BeginObjects(); entry != pJobStatus->EndObjects(); ++entry) {
        if (entry->CompareTag(schedname::diagUpdate) != 0 ||
            entry->GetAttributeValue(schedname::CurrentState, "") != xmldef::waiting)
            continue;
        anyWaiting = true;
        entry->SetAttribute(schedname::CurrentState, std::string(xmldef::canceled));
    }
    if (anyWaiting)
        pJobStatus->SetAttribute(xmldef::timeoutCancel, 1);
    pJobStatus->SetAttribute(xmldef::currentState, finalState);
    WriteDebugDump("scheduler.log", *pJobStatus);
    jobSettled = true;
    pJobStatus->SetAttribute(xmldef::percentComplete, ComputePercentComplete(true));
    // The element is given no test or device, so UpdateThreadStatus finds no slot for it, while
    // UpdateJobStatus writes testTime from the stopped timer. The true argument says that
    // StatusMutex is already held by this method.
    XmlObject forceTimeUpdate = NewElement(schedname::ForceTimeUpdate);
    StatusUpdateEvent(forceTimeUpdate, true);
    ReleaseJob();
}

// After an error in the scheduler thread: the job ends as canceled once
// every test thread has returned.
void Scheduler::EndJobAfterError() {
    try {
        WaitForIdleSlots(errorPauseMs);
        TestTimer.Stop();
    } catch (...) {
        dbgprintf("SchedulerQil could not wait for the test threads\n");
    }
    // Reached even when the wait above threw, so the job is settled either way.
    SettleCanceledJob();
}

// Asked before each pass, each dispatch round and each slot. The reasons to exit are tried in
// order: job canceled, time expired, loops done, then a failed test when stopOnError is "1".
bool Scheduler::QueryExitScheduler() {
    bool result = false;
    bool stopOnError = false;
    try {
        {
            MutexLock status(StatusMutex, LockTries, __LINE__);
            MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
            if (JobStateIs(xmldef::canceled)) {
                WriteDebugLog("QueryExitScheduler says EXIT because pJobStatus CurrentStateStr is CanceledStr\n");
                return true;
            }
            // The first pass is not cut short by the time limit, because CurrentLoop is still 0.
            // With a limit of 60 seconds and a pass of 200, the exit comes once that pass is
            // counted; a later pass can be stopped midway.
            if (TestTimer.QueryExpiredDuration() && CurrentLoop > 0) {
                WriteDebugLog("QueryExitScheduler says EXIT because TestTimer Expired Duration && CurrentLoop > 0\n");
                return true;
            }
            if (TotalTestLoops != 0 && CurrentLoop >= TotalTestLoops) {
                WriteDebugLog("QueryExitScheduler says EXIT because TotalTestLoops && CurrentLoop >= TotalTestLoops\n");
                return true;
            }
            if (pCommandObject && pCommandObject->GetAttributeValue("stopOnError", "") == "1") {
                for (const XmlObject* child = pCommandObject->BeginObjects(); child != pCommandObject->EndObjects();
                     ++child) {
                    if (child->GetAttributeValue(schedname::CurrentState, "") == xmldef::failed) {
                        WriteDebugLog("QueryExitScheduler says EXIT because of StopOnError\n");
                        stopOnError = true;
                        break;
                    }
                }
            }
        }
        // The scan above only sets a flag, so CancelJob is called after both mutexes have been
        // released.
        if (stopOnError) {
            // Asked on every check while a failed test is there, so the
            // cancel reaches tests that were still starting.
            result = true;
            CancelJob();
        }
    } catch (JvrError&) {
        // An error during the checks leaves the result false, so the scheduler carries on and asks
        // again. If CancelJob throws one of the handled types, the result is already true and the
        // exit stands.
        dbgprintf("caught JvrError on line %d\n", __LINE__);
    } catch (SystemException& fault) {
        LogSystemException(&fault);
    }
    return result;
}

// A pass is complete when no test is in one of the five unfinished states below. A test without a
// CurrentState counts as finished, and so does a job without tests or without a command object. An
// error gives false, so tests are not taken as done on a failed check.
bool Scheduler::QueryTestingComplete() {
    try {
        MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
        if (!pCommandObject)
            return true;
        for (const XmlObject* child = pCommandObject->BeginObjects(); child != pCommandObject->EndObjects(); ++child) {
            std::string state = child->GetAttributeValue(schedname::CurrentState, xmldef::invalid);
            if (state == xmldef::waiting || state == xmldef::blocked || state == xmldef::started ||
                state == xmldef::running || state == xmldef::cancelling)
                return false;
        }
    } catch (JvrError&) {
        dbgprintf("caught JvrError on line %d\n", __LINE__);
        return false;
    } catch (SystemException& fault) {
        LogSystemException(&fault);
        return false;
    }
    return true;
}

// Counts only the first ThreadCount slots, so a result equal to ThreadCount means that no slot in
// use is busy.
int Scheduler::ComputeIdleThreadCount() {
    int idle = 0;
    int used = ThreadCount;
    for (int i = 0; i < used && i < SlotCount; ++i)
        if (ThreadList[static_cast<size_t>(i)]->ThreadQilMgrPtr->GetState() == ThreadQilManager::Idle)
            ++idle;
    return idle;
}
