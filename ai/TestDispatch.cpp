// The choice of the next test for an idle slot.
#include "xml/DebugOutput.h"
#include "ai/DiagConfig.h"
#include "ai/FailedResult.h"
#include "ai/JobStatusStore.h"
#include "ai/Scheduler.h"
#include "ai/SchedulerDebug.h"
#include "ai/SchedulerNames.h"
#include "platform/jvrcommon/base/SystemException.h"
#include "ai/TCAgent.h"
#include "xml/Translator.h"

namespace {

std::string Attribute(const XmlObject& element, const char* name, const char* missing) {
    return element.GetAttributeValue(name, missing);
}

// A runTest (any case) other than `self` that asks to be interactive and is
// still waiting.
bool InteractiveTestWaiting(const XmlObject& command, const XmlObject* self) {
    // The caller holds CommandObjectMutex, as the states read here are changed by other threads.
    for (const XmlObject* child = command.BeginObjects(); child != command.EndObjects(); ++child)
        if (child != self && child->CompareTag(schedname::runTest) == 0 &&
            child->CompareAttributeValue(xmldef::interactive, "1") == 0 &&
            child->CompareAttributeValue(schedname::CurrentState, xmldef::waiting) == 0)
            return true;
    return false;
}

}  // namespace

// One pass over the job's tests for one idle slot. It starts at most one test and returns whether
// it did; along the way it moves other tests between waiting and blocked, so a test held back now
// is looked at again on a later call. Where both locks are needed, StatusMutex is taken before
// CommandObjectMutex; the test threads use the same order, and reversing it in one place could
// deadlock.
bool Scheduler::ExecuteNextTest(XmlObject* command, TestThreadInfo* slot) {
    if (DebugOutputEnabled()) {
        MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
        WriteDebugLog("Scheduler::ExecuteNextTest - Looking for a test to Execute() from this XML:\n");
        WriteDebugLogText(command->GetXmlString());
        WriteDebugDump("diagRun.log", *command);
    }

    bool started = false;
    bool startedInteractive = false;
    int completed = 0;
    unsigned count = 0;
    {
        MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
        count = command->GetNumberOfObjects();  // the list does not change while the job runs
    }
    // The loop ends at the first test started, so `completed` counts only the finished tests ahead
    // of it.
    for (unsigned i = 0; i < count && !started; ++i) {
        XmlObject* child = command->GetObjectAt(i);
        std::string state;
        XmlObject definition;
        bool found = false;
        {
            MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
            if (DebugOutputEnabled()) {
                WriteDebugLog("*** NextCommandObject ***\n");
                WriteDebugLogText(child->GetXmlString());
            }
            state = Attribute(*child, schedname::CurrentState, xmldef::waiting);
            // The lookup needs the lock because GetXmlTest also writes the component name back
            // into the child.
            found = GetXmlTest(*child, definition);
        }

        // Rule 0: no component knows the test.
        if (state != xmldef::failed && !found) {
            // A test already failed is left out of this rule; otherwise each later pass would
            // report the same failure again.
            WriteDebugLog(
                ":!:!: changing state from %s to \"failed\" because the AI could not locate a matching "
                "test object\n",
                state.c_str());
            XmlObject result;
            {
                MutexLock status(StatusMutex, LockTries, __LINE__);
                MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
                result = FailedTestResult(*child, pJobStatus, Translate("Device Not Found or Test Not Implemented"), "",
                                          "00:00:00");
            }
            // Both locks are released before this call, which takes CommandObjectMutex itself.
            StatusUpdateEvent(result);
            MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
            child->SetAttribute(schedname::CurrentState, std::string(xmldef::failed));
            continue;
        }

        // Both locks stay held to the end of this iteration, so the choice and the state change it
        // leads to form one step for other threads.
        MutexLock status(StatusMutex, LockTries, __LINE__);
        MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
        // Read again, because the locks were free since the first look and a test thread may have
        // changed the state.
        state = Attribute(*child, schedname::CurrentState, xmldef::waiting);
        // These flags come from the component's definition of the test. For a failed test that was
        // not found the definition is empty, both flags are "0", and the test is simply counted as
        // completed below.
        std::string interactive = Attribute(definition, xmldef::interactive, "0");
        std::string singleThread = Attribute(definition, xmldef::singleThread, "0");
        // Rule 1 holds back only tests that have not started in this pass; a
        // test that runs or has ended keeps its state.
        bool notStarted = state == xmldef::waiting || state == xmldef::blocked;
        if (notStarted && interactive != "1" && InteractiveTestWaiting(*command, child)) {
            // Interactive tests go first. Say A is an ordinary test and B, after it, is
            // interactive and waiting: this pass blocks A and can start B. The next pass finds no
            // interactive test waiting and returns A to waiting, and a further pass may start it.
            child->SetAttribute(schedname::CurrentState, std::string(xmldef::blocked));
        } else if (state == xmldef::blocked) {
            // The test only becomes eligible here; the loop moves on, so it can start in a later
            // pass at the earliest.
            child->SetAttribute(schedname::CurrentState, std::string(xmldef::waiting));
        } else if (interactive == "1" && InteractiveTestRunning && state == xmldef::waiting) {
            // stays waiting until the running interactive test has ended
        } else if (singleThread == "1" && ComputeIdleThreadCount() < ThreadCount && state == xmldef::waiting) {
            WriteDebugLog(
                "Scheduler::ExecuteNextTest - blocking singleThreaded test because only %d threads idle out of %d\n",
                ComputeIdleThreadCount(), ThreadCount.load());
            // A single-threaded test needs every slot idle: with 4 slots and 1 busy, 3 is less
            // than 4 and the test is blocked.
            child->SetAttribute(schedname::CurrentState, std::string(xmldef::blocked));
        } else if (state == xmldef::waiting) {
            WriteDebugLog("Scheduler::ExecuteNextTest - processing a WAITING test\n");
            // A slot that is already testing the same device holds this test back, so two tests do
            // not work on one device at the same time.
            if (FindDeviceInThreadList(*child)) {
                child->SetAttribute(schedname::CurrentState, std::string(xmldef::blocked));
            } else {
                // Set before the thread exists and under the lock, so that another pass does not
                // pick the same test.
                child->SetAttribute(schedname::CurrentState, std::string(xmldef::started));
                // The slot points at the job's own element, not a copy, so the command has to
                // outlive the test thread.
                slot->CommandXO = child;
                std::string device = Attribute(*child, xmldef::device, "MissingDeviceName");
                std::string test = Attribute(*child, xmldef::test, "MissingTestName");
                WriteDebugLog("Scheduler::ExecuteNextTest setting thread status to started for %s, %s\n",
                              device.c_str(), test.c_str());
                // Later steps depend on these values: `device` is what FindDeviceInThreadList
                // compares, and `interactive` tells the closing code whether to clear
                // InteractiveTestRunning.
                XmlObject& threadStatus = *slot->ThreadStatusXO;
                threadStatus.SetAttribute(xmldef::test, test);
                threadStatus.SetAttribute(xmldef::device, device);
                threadStatus.SetAttribute(xmldef::class_x, Attribute(*child, xmldef::class_x, ""));
                threadStatus.SetAttribute(schedname::CurrentState, std::string(xmldef::started));
                threadStatus.SetAttribute(xmldef::interactive, interactive);
                started = true;
                startedInteractive = interactive == "1";
            }
        } else if (state == xmldef::passed || state == xmldef::failed || state == xmldef::invalid) {
            ++completed;
        }
    }

    if (started) {
        // Set before the thread starts: a quick test could otherwise clear the flag first, and
        // setting it afterwards would hold back later interactive tests for good.
        if (startedInteractive)
            InteractiveTestRunning = true;
        std::string failure;
        try {
            // Nothing joins the thread; it frees its slot itself in CloseTestRun.
            slot->ThreadQilMgrPtr->SetAttr(ThreadQilManager::Detached, true);
            if (!slot->ThreadQilMgrPtr->Execute(slot))
                failure = "the thread could not be created";
        } catch (SystemException& fault) {
            LogSystemException(&fault);
            failure = fault.GetDescription();
        } catch (...) {
            dbgprintf("!!!!!!!!!! random exception caught by the scheduler during test thread execution\n");
            failure = "unexpected error";
        }
        // Without a thread nothing would ever finish the test or free the slot.
        if (!failure.empty())
            CloseFailedStart(slot, Translate("Test Thread Could Not Be Started"), failure);
    } else {
        MutexLock status(StatusMutex, LockTries, __LINE__);
        slot->ThreadStatusXO->SetAttribute(schedname::CurrentState, std::string(xmldef::idle));
    }
    WriteDebugLog("Scheduler::ExecuteNextTest has computed %d tests completed\n", completed);
    return started;
}

// Finds the definition of a runTest command's test. "*" stands for a missing attribute, so a
// command that really says "*" is refused as well. The caller holds CommandObjectMutex, because
// the command may be changed.
bool Scheduler::GetXmlTest(XmlObject& runTest, XmlObject& test) {
    if (runTest.CompareTag(schedname::runTest) != 0)
        return false;
    std::string component = runTest.GetAttributeValue(xmldef::component, "*");
    if (component == "*")
        return false;
    TCAgent* agent = GetAgentByName(component);
    if (!agent)
        return false;
    // The agent is found without regard to case, but RunTestOnSlot compares file names exactly.
    // Storing the agent's own spelling, say "libcheckA.so" for "LIBCHECKA.SO", lets the test
    // thread find the same agent.
    runTest.SetAttribute(xmldef::component, agent->GetFileName());
    std::string device = runTest.GetAttributeValue(xmldef::device, "*");
    std::string name = runTest.GetAttributeValue(xmldef::test, "*");
    if (device == "*" || name == "*")
        return false;
    // Only the test's own element is copied out of the identification result.
    return agent->GetXmlTest(device, name, test);
}

// The caller holds StatusMutex. A slot that has been reset carries an empty device name, so it
// does not match a named device.
TestThreadInfo* Scheduler::FindDeviceInThreadList(XmlObject& runTest) {
    std::string device = runTest.GetAttributeValue(xmldef::device, xmldef::invalid);
    for (TestThreadInfo* slot : ThreadList)
        if (slot->ThreadStatusXO->GetAttributeValue(xmldef::device, xmldef::invalid) == device)
            return slot;
    return nullptr;
}
