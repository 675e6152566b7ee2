// The job status that the front end polls, the thread-status reply, the
// job's progress, and cancel and time expiry.
#include "xml/DebugOutput.h"
#include "ai/DiagConfig.h"
#include "ai/JobStatusStore.h"
#include "ai/Scheduler.h"
#include "ai/SchedulerDebug.h"
#include "ai/SchedulerNames.h"
#include "platform/jvrcommon/base/SystemException.h"
#include "ai/TCAgent.h"
#include "xml/Translator.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>

// Works out progress two ways, by loops and by time, and combines them at the end. statusHeld
// tells whether the caller already holds StatusMutex; if not, the optional lock is taken here and
// kept until status.reset(). Besides returning the figure, it stores elapsedTime in the job
// status.
int Scheduler::ComputePercentComplete(bool statusHeld) {
    std::optional<MutexLock> status;
    if (!statusHeld)
        status.emplace(StatusMutex, LockTries, __LINE__);
    long loops = TotalTestLoops;
    long current = CurrentLoop;
    long limit = TestTimer.GetDuration();
    long elapsed = TestTimer.GetTotalTimeSeconds();

    // 100 stands only when the job has neither a loop count nor a time limit; either one resets it
    // to 0.
    long defaultResult = 100;
    long loopPart = 0;
    long entries = 0;
    if (pJobStatus)
        for (const XmlObject* entry = pJobStatus->BeginObjects(); entry != pJobStatus->EndObjects(); ++entry)
            if (entry->CompareTag(schedname::diagUpdate) == 0)
                ++entries;
    if (loops != 0) {
        defaultResult = 0;
        // Each entry is credited 100 for every earlier loop, and the cap at loops - 1 leaves the
        // last loop to the entries' own progress. With 2 entries, 4 loops and CurrentLoop 1 this
        // is 200; a failed entry and one at 50 make it 350, and 350 / 8 gives 43.
        long sum = entries * std::min(current, loops - 1) * 100;
        for (const XmlObject* entry = pJobStatus ? pJobStatus->BeginObjects() : nullptr;
             pJobStatus && entry != pJobStatus->EndObjects(); ++entry) {
            if (entry->CompareTag(schedname::diagUpdate) != 0)
                continue;
            // An entry that failed or has no state counts as finished, or a failed test could hold
            // the job below 100. A missing PercentComplete reads as 0.
            std::string state = entry->GetAttributeValue(schedname::CurrentState, xmldef::invalid);
            if (state == xmldef::invalid || state == xmldef::failed)
                sum += 100;
            else
                sum += std::atoi(entry->GetAttributeValue("PercentComplete", "").c_str());
        }
        // With no entries there is nothing to wait for, so the loop part is 100; the test also
        // avoids a division by zero.
        loopPart = entries * loops == 0 ? 100 : sum / (entries * loops);
    }
    long timePart = 0;
    if (limit > 0) {
        defaultResult = 0;
        // 30 seconds of a 120 second limit give 25; running past the limit stays at 100.
        timePart = std::min(100L, elapsed * 100 / limit);
    }
    if (pJobStatus)
        pJobStatus->SetAttribute(xmldef::elapsedTime, elapsed);
    // The shared job status is not touched below, so a lock taken here is let go before logging;
    // one held by the caller stays held.
    status.reset();

    WriteDebugLog(
        "Scheduler::ComputePercentComplete says diagUpdates.size() = %ld, CurrentLoop = %ld, "
        "TotalTestLoops = %ld\n",
        entries, current, loops);
    WriteDebugLog(
        "Scheduler::ComputePercentComplete testTime=%ld, defaultResult=%ld, timePercent=%ld, "
        "loopPercent=%ld\n",
        limit, defaultResult, timePart, loopPart);
    // While CurrentLoop is 0 under a time limit, only time counts; otherwise the furthest part
    // wins. With timePart 25 and loopPart 80 the answer is 25 in loop 0 and 80 from loop 1 on.
    long result = current != 0 || limit <= 0 ? std::max({defaultResult, timePart, loopPart}) : timePart;
    WriteDebugLog("Scheduler::ComputePercentComplete result = %ld\n", result);
    dbgprintf("** result is :  %ld\n", result);
    return static_cast<int>(result);
}

std::string Scheduler::GetJobStatus() {
    std::string reply;
    try {
        {
            MutexLock status(StatusMutex, LockTries, __LINE__);
            if (!pJobStatus)
                return IdleJobStatusReply;
        }
        // Called for the elapsedTime it stores; the percentage it returns is dropped. It runs
        // between two locks, so the job status can go meanwhile and is tested for null again
        // below.
        ComputePercentComplete();
        {
            MutexLock status(StatusMutex, LockTries, __LINE__);
            if (!pJobStatus)
                return IdleJobStatusReply;
            reply = pJobStatus->GetXmlString();
            WriteDebugDump("JobStatus.log", *pJobStatus);
        }
        if (DebugOutputEnabled()) {
            // Called for its status.log dump; its reply is dropped.
            GetStatus();
            dbgprintf("Tests Completed: %5u\t\t\tStatus Updates: %7u\n", componentCalls.load(), statusUpdates.load());
        }
    } catch (JvrError& error) {
        dbgprintf("caught JvrError on line %d\n", __LINE__);
        return ExceptionReply(error);
    } catch (SystemException& fault) {
        // The reply stays empty when the fault came before the job status was turned into text.
        LogSystemException(&fault);
    }
    return reply;
}

std::string Scheduler::GetStatus() {
    XmlObject reply("<diagOutput type='Status'/>");
    try {
        std::string percent = "0";
        std::string state = xmldef::idle;
        std::string caption;
        {
            MutexLock status(StatusMutex, LockTries, __LINE__);
            if (pJobStatus) {
                percent = pJobStatus->GetAttributeValue(xmldef::percentComplete, percent);
                state = pJobStatus->GetAttributeValue(schedname::CurrentState, state);
                caption = pJobStatus->GetAttributeValue(schedname::OperationCaption, caption);
            }
        }
        reply.SetAttribute(xmldef::percentComplete, percent);
        reply.SetAttribute(schedname::CurrentState, state);
        reply.SetAttribute(schedname::OperationCaption, caption);
        // StatusMutex is taken anew for each slot, so the reply can mix moments: a slot may have
        // moved on since the job's state was read above.
        for (TestThreadInfo* slot : ThreadList) {
            MutexLock status(StatusMutex, LockTries, __LINE__);
            reply.AddObject(*slot->ThreadStatusXO);
        }
        MutexLock status(StatusMutex, LockTries, __LINE__);
        UpdateTestTimeAttr(reply);
        WriteDebugDump("status.log", reply);
    } catch (JvrError& error) {
        dbgprintf("caught JvrError on line %d\n", __LINE__);
        return ExceptionReply(error);
    } catch (SystemException& fault) {
        // Unlike a JvrError, such a fault still answers with whatever the reply held by then.
        LogSystemException(&fault);
    }
    return reply.GetXmlString();
}

std::string Scheduler::CancelJob() {
    RequestCancel(true);
    return GetJobStatus();
}

// Differs from CancelJob only in the flag: the cancelTest commands carry no fail attribute and
// FailCanceledEntries is not called.
std::string Scheduler::TimeExpiredTestingJob() {
    RequestCancel(false);
    return GetJobStatus();
}

// Stops a running job: tests that have not started are canceled at once,
// running tests are asked to stop (with `fail` for a cancel). Without a
// running job nothing changes.
void Scheduler::RequestCancel(bool failTests) {
    try {
        {
            MutexLock status(StatusMutex, LockTries, __LINE__);
            if (!JobRunning())
                return;
            pJobStatus->SetAttribute(xmldef::currentState, std::string(xmldef::cancelling));
            WriteDebugLog("Scheduler::CancelJob has obtained the status mutex - cancelling 'waiting' tests\n");
            {
                // Taken inside StatusMutex, the order FailedTestResult also asks of its caller;
                // taking them the other way round elsewhere could deadlock.
                MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
                if (pCommandObject) {
                    for (const char* from : {xmldef::waiting, xmldef::blocked})
                        for (XmlObject* child = pCommandObject->BeginObjects(); child != pCommandObject->EndObjects();
                             ++child)
                            if (child->CompareTag(schedname::runTest) == 0 &&
                                child->CompareAttributeValue(schedname::CurrentState, from) == 0)
                                child->SetAttribute(schedname::CurrentState, std::string(xmldef::canceled));
                }
            }
            for (XmlObject* entry = pJobStatus->BeginObjects(); entry != pJobStatus->EndObjects(); ++entry)
                if (entry->CompareTag(schedname::diagUpdate) == 0 &&
                    entry->CompareAttributeValue(schedname::CurrentState, xmldef::waiting) == 0)
                    entry->SetAttribute(schedname::CurrentState, std::string(xmldef::canceled));
        }

        // Factory mode fails the canceled tests only when the cancel met a
        // test that had started: tests canceled with none running stay so.
        bool metStartedTest = false;
        for (TestThreadInfo* slot : ThreadList) {
            std::string threadState;
            {
                MutexLock status(StatusMutex, LockTries, __LINE__);
                threadState = slot->ThreadStatusXO->GetAttributeValue(schedname::CurrentState, xmldef::idle);
            }
            if (threadState != xmldef::started && threadState != xmldef::running)
                continue;
            std::string component, device, test;
            bool cancelling = false;
            {
                MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
                // The two locks are taken one after the other, so the slot's command may have gone
                // since its state was read.
                if (!slot->CommandXO)
                    continue;
                // Set before the command's own state is tested, so a test that an earlier cancel
                // already put in cancelling still counts.
                metStartedTest = true;
                XmlObject& command = *slot->CommandXO;
                std::string state = command.GetAttributeValue(schedname::CurrentState, "");
                if (state == xmldef::started || state == xmldef::running) {
                    // Copied under the lock because the agent is called after it is released. The
                    // new state cancelling keeps a repeated cancel from sending cancelTest twice.
                    component = command.GetAttributeValue(xmldef::component, "");
                    device = command.GetAttributeValue(xmldef::device, "");
                    test = command.GetAttributeValue(xmldef::test, "");
                    command.SetAttribute(schedname::CurrentState, std::string(xmldef::cancelling));
                    cancelling = true;
                }
            }
            if (!cancelling)
                continue;
            // Sent without a scheduler lock: the component may report its
            // cancellation through the callback meanwhile.
            for (TCAgent* agent : TCList) {
                if (agent->GetFileName() != component)
                    continue;
                XmlObject cancel = NewElement(xmldef::cancelTest);
                cancel.SetAttribute(xmldef::device, device);
                cancel.SetAttribute(xmldef::test, test);
                if (failTests)
                    cancel.SetAttribute("fail", std::string("1"));
                WriteDebugLog("Scheduler::CancelJob sending cancel command via agent:\n");
                if (DebugOutputEnabled())
                    WriteDebugLogText(cancel.GetXmlString());
                agent->ExecuteXMLCommand(cancel);
                WriteDebugLog("Scheduler::CancelJob agent has completed the cancel command\n");
            }
        }
        // Setting FACTORY to any value is enough, as only its presence is tested.
        // FailCanceledEntries takes StatusMutex itself, and no lock is held here.
        if (failTests && metStartedTest && std::getenv("FACTORY"))
            FailCanceledEntries();
    } catch (JvrError&) {
        // The error ends here, so CancelJob and TimeExpiredTestingJob still go on to answer with
        // the job status.
        dbgprintf("caught JvrError on line %d\n", __LINE__);
    } catch (SystemException& fault) {
        LogSystemException(&fault);
    }
}

// In factory mode a canceled test counts as failed and leaves a
// "Test Canceled" record in the error log.
void Scheduler::FailCanceledEntries() {
    MutexLock status(StatusMutex, LockTries, __LINE__);
    if (!pJobStatus)
        return;
    bool recorded = false;
    for (XmlObject* entry = pJobStatus->BeginObjects(); entry != pJobStatus->EndObjects(); ++entry) {
        if (entry->CompareTag(schedname::diagUpdate) != 0 ||
            entry->GetAttributeValue(schedname::CurrentState, "") != xmldef::canceled)
            continue;
        // The state changes even without an error log; since the entry is no longer canceled,
        // another call does not record it again.
        entry->SetAttribute(schedname::CurrentState, std::string(xmldef::failed));
        if (!pErrorLog)
            continue;
        XmlObject error = NewElement(xmldef::error);
        error.SetAttribute(xmldef::caption, Translate("Test Canceled"));
        error.SetAttribute(xmldef::errorCode, std::string("000000"));
        XmlObject result = NewElement(schedname::testResult);
        result.SetAttribute(xmldef::device, entry->GetAttributeValue(xmldef::device, ""));
        result.SetAttribute(xmldef::test, entry->GetAttributeValue(xmldef::test, ""));
        result.AddObject(error);
        XmlObject record = NewElement("ErrorLogRecord");
        record.AddObject(result);
        pErrorLog->AddObject(record);
        recorded = true;
    }
    if (recorded) {
        // Saved once after the loop, not per record. The file name is appended directly, so
        // LogDirectory must end with its own separator.
        if (LogDirectory.empty())
            ReadLogDirectory();
        pErrorLog->SaveToFile(LogDirectory + "errorlog.xml", false);
    }
}
