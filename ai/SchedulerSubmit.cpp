// The scheduler object, its process-wide state and the acceptance of a job.
#include "xml/DebugOutput.h"
#include "ai/DiagConfig.h"
#include "ai/JobAdmission.h"
#include "ai/JobStatusStore.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "ai/Scheduler.h"
#include "ai/SchedulerDebug.h"
#include "ai/SchedulerNames.h"
#include "platform/jvrcommon/base/SystemException.h"
#include "ai/TCAgent.h"
#include "xml/Translator.h"
#include "xml/XmlEscape.h"

#include <utility>

XmlObject* pCommandObject = nullptr;
Mutex CommandObjectMutex;
XmlObject* pTestLog = nullptr;
XmlObject* pErrorLog = nullptr;
std::string LogDirectory;

const char* const IdleJobStatusReply = "<diagOutput type=\"jobStatus\" CurrentState=\"idle\" PercentComplete=\"0\"/>";

// Defined after the pointers, mutex and string above, so within this file it is constructed after
// them and destroyed before them.
Scheduler AIScheduler;

namespace {

// How long a new job waits for the previous job's scheduler thread, which
// has already given the job back, to return.
const int previousThreadWaitMs = 5000;

}  // namespace

std::string ExceptionReply(const JvrError& error) {
    XmlObject reply("<diagOutput type='Exception'/>");
    // The error's XML text is parsed into an element, so the reply carries it as markup and not as
    // escaped text.
    reply.AddObject(XmlObject(error.GetXml()));
    return reply.GetXmlString();
}

// The slots live as long as the scheduler and are reused by each job; the scheduler thread's
// manager is made later, by the first accepted submission.
Scheduler::Scheduler() {
    for (int slot = 0; slot < SlotCount; ++slot)
        ThreadList.push_back(new TestThreadInfo(slot));
}

Scheduler::~Scheduler() {
    delete static_cast<ThreadQilManagerLinux*>(SchedulerThread);
    for (TestThreadInfo* slot : ThreadList)
        delete slot;
    // These deletes take neither StatusMutex nor CommandObjectMutex, so the scheduler thread and
    // the test threads must have ended before; StopJobAndWait waits for that.
    delete pJobStatus;
    pJobStatus = nullptr;
    delete pTestLog;
    pTestLog = nullptr;
    delete pErrorLog;
    pErrorLog = nullptr;
    delete pCommandObject;
    pCommandObject = nullptr;
}

void ReadLogDirectory() {
    XmlObject config = ReadDiagConfigFile();
    LogDirectory = "./";
    // The name is used as a bare prefix with no separator added: "logs/" gives "logs/testlog.xml",
    // but "logs" would give "logstestlog.xml". An element without a name sets an empty prefix.
    if (const XmlObject* element = config.FindFirstMatch("logDirectory", ""))
        LogDirectory = element->GetAttributeValue(xmldef::name, "");
}

std::string Scheduler::SubmitCommandObject(XmlObject command, CommandCaller caller) {
    // Decided before the job flag is taken: a refused job leaves a running
    // job and the last job's status as they were.
    std::string refusal = RefusedJobReply(command, caller);
    if (!refusal.empty())
        return refusal;
    // Built ahead of the try block so that the handlers only have to return it. The translated
    // texts are escaped because they are pasted into markup.
    std::string fallback = "<diagOutput type='Exception'>" +
                           XmlEscaped(Translate("There was an error starting the scheduler.")) + "\n" +
                           XmlEscaped(Translate("The scheduler is running other tests.")) + "</diagOutput>";
    dbgprintf("Scheduler::SubmitCommandObject - checking mutex\n");
    InitializeSystemException();

    // Tells the handlers whether this call took the job flag. A submission turned away because
    // another job runs must not settle anything, or it would mark that job canceled and give its
    // flag away.
    bool jobTaken = false;
    XmlObject* copy = nullptr;
    try {
        // Taken with one try: a job that runs refuses every other at once.
        bool free = false;
        // Test and set are one atomic step, so of two simultaneous submissions only one gets
        // through. The other throws and is answered by the JvrError handler below.
        if (!jobActive.compare_exchange_strong(free, true))
            throw JvrError("Mutex Locking Error", strprintf("File: %s   Line: %d", __FILE__, __LINE__));
        jobTaken = true;

        {
            MutexLock status(StatusMutex, LockTries, __LINE__);
            delete pJobStatus;
            pJobStatus = nullptr;
            XmlObject* jobStatus = new XmlObject(NewElement(xmldef::diagOutput));
            jobStatus->SetAttribute(xmldef::type, std::string(xmldef::jobStatus));
            jobStatus->SetAttribute(xmldef::percentComplete, 0);
            jobStatus->SetAttribute(xmldef::currentState, std::string(xmldef::running));
            jobStatus->SetAttribute(xmldef::caption, command.GetAttributeValue(xmldef::caption, ""));
            jobStatus->SetAttribute(schedname::OperationCaption, std::string());
            pJobStatus = jobStatus;
            // From here until the job settles, JobRunning is true; the status document above had
            // to be in place first.
            jobSettled = false;
            componentCalls = 0;
            statusUpdates = 0;
            // A known directory is read again so that a changed configuration counts for this job.
            // An empty one is left to LogPath, which reads it on first use.
            if (!LogDirectory.empty())
                ReadLogDirectory();
        }

        // Loads both logs from their files before the first result arrives.
        GetErrorLog();
        // UpdateTestLog and UpdateErrorLog return at once while their log is null, so without
        // these two reads the results would go unrecorded.
        GetTestLog();

        {
            MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
            delete pCommandObject;
            pCommandObject = nullptr;
        }
        if (!SchedulerThread)
            SchedulerThread = ThreadQilManager::Create(&Scheduler::SchedulerQil);

        copy = new XmlObject(std::move(command));  // the command was the handler's own copy
        // Must follow the creation of the job status, because it adds one entry per runTest
        // element to that document.
        InitializeCommandObject(*copy);
        WriteDebugDump("diagRun.log", *copy);

        // The command table routes every letter case of the tag here, and
        // every accepted job must run so that it ends and gives the job back.
        TestTimer.SetDuration(-1);
        TestTimer.Start();
        SchedulerThread->SetAttr(ThreadQilManager::Detached, true);
        // Waits in steps of about 1 ms, at most 5000 of them. When they run out, Execute is still
        // tried and its result decides.
        for (int waited = 0; SchedulerThread->GetState() != ThreadQilManager::Idle && waited < previousThreadWaitMs;
             ++waited)
            SleepMS(1);
        if (!SchedulerThread->Execute(copy)) {
            dbgprintf("Scheduler::SubmitCommandObject - the scheduler thread did not start\n");
            delete copy;
            AbortFailedSubmission();
            return fallback;
        }
        // Cleared so that a handler cannot delete the object a second time if GetJobStatus throws.
        copy = nullptr;  // the scheduler thread owns it now
        return GetJobStatus();
    } catch (JvrError& error) {
        dbgprintf("caught JvrError on line %d\n", __LINE__);
        delete copy;
        if (jobTaken)
            AbortFailedSubmission();
        return ExceptionReply(error);
    } catch (SystemException& fault) {
        LogSystemException(&fault);
        delete copy;
        if (jobTaken)
            AbortFailedSubmission();
        return fallback;
    } catch (...) {
        dbgprintf("Didn't catch JvrError, but caught something alright\n");
        delete copy;
        if (jobTaken)
            AbortFailedSubmission();
        return fallback;
    }
}

// A job that was accepted but cannot run: its status says it ended, as after
// a failure of the scheduler thread, and the next job may come.
void Scheduler::AbortFailedSubmission() { SettleCanceledJob(); }

// Marks the job canceled at 100 percent, settled, and frees the job flag in
// the same hold of StatusMutex: a client that sees the end may submit at once.
void Scheduler::SettleCanceledJob() {
    try {
        MutexLock status(StatusMutex, LockTries, __LINE__);
        // Saved before the state changes, so that a client that sees "canceled" finds the results
        // written or an error element in the status. SaveLogFiles needs the lock held here.
        SaveLogFiles();
        if (pJobStatus) {
            pJobStatus->SetAttribute(xmldef::currentState, std::string(xmldef::canceled));
            pJobStatus->SetAttribute(xmldef::percentComplete, std::string("100"));
        }
        jobSettled = true;
        ReleaseJob();
        return;
    } catch (...) {
        dbgprintf("Scheduler: could not mark the job status canceled\n");
    }
    // Reached only after an exception above. The flag is given back even so, since otherwise every
    // later submission would be turned away.
    ReleaseJob();
}

void Scheduler::ReleaseJob() { jobActive = false; }

void Scheduler::InitializeCommandObject(XmlObject& command) {
    try {
        // StatusMutex comes before CommandObjectMutex. Code that needs both must keep this order,
        // or two threads could each hold the lock the other waits for.
        MutexLock status(StatusMutex, LockTries, __LINE__);
        MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
        int counter = 0;
        for (XmlObject* child = command.BeginObjects(); child != command.EndObjects(); ++child) {
            if (child->GetTag() != schedname::runTest)
                continue;
            child->SetAttribute(schedname::CurrentState, std::string(xmldef::waiting));
            // Counts runTest children only: for runTest, another tag, runTest the numbers are 0
            // and 1. The status entry below gets the same number, which ties the two together.
            child->SetAttribute(schedname::recordNum, counter++);
            std::string device = child->GetAttributeValue(xmldef::device, "");
            std::string test = child->GetAttributeValue(xmldef::test, "");
            std::string component = child->GetAttributeValue(xmldef::component, "");
            std::string slot = child->GetAttributeValue(schedname::Slot, "");
            std::string record = child->GetAttributeValue(schedname::recordNum, "");

            std::string caption;
            // The first component whose file name matches in any case supplies the caption;
            // without a match it stays empty.
            for (TCAgent* agent : TCList) {
                if (compare_nocase(agent->GetFileName(), component) == 0) {
                    caption = agent->GetTestCaption(device, test);
                    break;
                }
            }

            XmlObject entry = NewElement(schedname::diagUpdate);
            // All attributes are copied first, test arguments included. The assignments after the
            // loop then override whatever the command itself supplied under those names.
            for (const XmlAttribute* a = child->BeginAttributes(); a != child->EndAttributes(); ++a)
                entry.SetAttribute(a->GetName(), a->GetValue());
            entry.SetAttribute(schedname::TestCaption, caption);
            entry.SetAttribute(schedname::PercentComplete, std::string("0"));
            entry.SetAttribute(schedname::OperationCaption, std::string());
            entry.SetAttribute(schedname::CurrentState, std::string(xmldef::waiting));
            if (!slot.empty())
                entry.SetAttribute(schedname::Slot, slot);
            entry.SetAttribute(schedname::recordNum, record);
            if (pJobStatus)
                pJobStatus->AddObject(entry);
        }
    } catch (JvrError&) {
        dbgprintf("caught JvrError on line %d\n", __LINE__);
    } catch (SystemException& fault) {
        LogSystemException(&fault);
    }
}

// Puts every runTest element back to waiting but keeps its recordNum, so it still corresponds to
// its entry in the job status, which is not touched here.
void Scheduler::ResetCommandObject(XmlObject& command) {
    try {
        MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
        for (XmlObject* child = command.BeginObjects(); child != command.EndObjects(); ++child)
            if (child->GetTag() == schedname::runTest)
                child->SetAttribute(schedname::CurrentState, std::string(xmldef::waiting));
    } catch (JvrError&) {
        dbgprintf("caught JvrError on line %d\n", __LINE__);
    } catch (SystemException& fault) {
        LogSystemException(&fault);
    }
}

// Both flags are needed: a new job holds jobActive while jobSettled is still true from the one
// before, until its own status document exists.
bool Scheduler::JobRunning() const { return jobActive && !jobSettled; }

bool Scheduler::PromptsAbandoned() const {
    if (!pJobStatus)
        return false;
    return pJobStatus->CompareAttributeValue(xmldef::currentState, xmldef::cancelling) == 0 ||
           pJobStatus->CompareAttributeValue(xmldef::currentState, xmldef::canceled) == 0;
}

void Scheduler::StopJobAndWait() {
    // The caller must not hold StatusMutex, which the job needs in order to settle and give back
    // its flag.
    if (jobActive)
        CancelJob();
    // The flag alone is not enough, because it is given back before the scheduler thread's
    // function has returned.
    while (jobActive || (SchedulerThread && SchedulerThread->GetState() != ThreadQilManager::Idle))
        SleepMS(50);
    // Checked after the scheduler thread, which hands out the tests: once it is idle, it can no
    // longer start one on a slot already found idle.
    for (TestThreadInfo* slot : ThreadList)
        while (slot->ThreadQilMgrPtr->GetState() != ThreadQilManager::Idle)
            SleepMS(50);
}
