// The test threads: one runs one test of the job on its slot and posts the
// result.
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

#include <cxxabi.h>

#include <algorithm>
#include <exception>

namespace {

// A slot's thread status as it stands while the slot is idle.
void ResetThreadStatus(XmlObject& threadStatus) {
    // The caller holds StatusMutex. Emptying `device` lets the next test of that device start, and
    // `interactive` goes back to "0", so read it before calling this if it still matters.
    threadStatus.SetAttribute(schedname::TestCaption, std::string());
    threadStatus.SetAttribute(xmldef::test, std::string());
    threadStatus.SetAttribute(xmldef::device, std::string());
    threadStatus.SetAttribute(xmldef::class_x, std::string());
    threadStatus.SetAttribute(schedname::PercentComplete, std::string("0"));
    threadStatus.SetAttribute(schedname::CurrentState, std::string(xmldef::idle));
    threadStatus.SetAttribute(xmldef::interactive, std::string("0"));
}

}  // namespace

// The slot owns both its thread manager and its status element. The manager is bound to
// TestExecQil, which receives the slot as its argument.
TestThreadInfo::TestThreadInfo(int slotNumber)
    : ThreadQilMgrPtr(ThreadQilManager::Create(&Scheduler::TestExecQil)),
      ThreadStatusXO(new XmlObject(NewElement(schedname::ThreadStatus))) {
    ThreadStatusXO->SetAttribute("ThreadNumber", slotNumber);
    ThreadStatusXO->SetAttribute(xmldef::class_x, std::string());
    ThreadStatusXO->SetAttribute(schedname::CurrentState, std::string(xmldef::idle));
    ThreadStatusXO->SetAttribute(schedname::PercentComplete, std::string("0"));
}

TestThreadInfo::~TestThreadInfo() {
    // The cast requires that Create returned a ThreadQilManagerLinux.
    delete static_cast<ThreadQilManagerLinux*>(ThreadQilMgrPtr);
    delete ThreadStatusXO;
}

// Thread entry point. It is static, so it reaches the scheduler through the global AIScheduler,
// and it checks the slot before any test work begins.
void* Scheduler::TestExecQil(void* argument) {
    TestThreadInfo* slot = static_cast<TestThreadInfo*>(argument);
    if (!slot) {
        dbgprintf("ERROR: arg is NULL\n");
        return nullptr;
    }
    {
        MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
        if (!slot->CommandXO) {
            dbgprintf("ERROR: RunTestCommand is NULL\n");
            return nullptr;
        }
    }
    if (!slot->ThreadStatusXO) {
        dbgprintf("ERROR: ThreadInfo->ThreadStatusXO is NULL\n");
        return nullptr;
    }
    AIScheduler.RunTestOnSlot(slot);
    return nullptr;
}

// Runs the slot's test from command to result: finds the agent, sends it a copy of the command,
// turns the reply into a result, reports it and files it in the job status. Two values carry the
// outcome to CloseTestRun: `errorText` holds the reason when an error cut the run short, and
// `notExecuted` stays true until a component has given a reply other than an exception element.
void Scheduler::RunTestOnSlot(TestThreadInfo* slot) {
    XmlObject& command = *slot->CommandXO;  // set by the dispatcher before the thread started
    bool notExecuted = true;
    std::string errorText;
    try {
        bool isRunTest = false;
        std::string component;
        std::string commandText;  // only for the exception element
        // The translated message doubles as the default for an absent `Component`, so comparing
        // with it below detects the missing attribute.
        std::string missing = Translate("Missing Required Component Name");
        {
            MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
            isRunTest = command.GetTag() == schedname::runTest;
            component = command.GetAttributeValue("Component", missing);
            if (!isRunTest || component == missing)
                commandText = command.GetXmlString();
        }
        if (!isRunTest || component == missing) {
            // The content names the problem and the command: a runTest without component gives the
            // message followed by its XML, another tag gives its XML followed by the message.
            // `notExecuted` stays true, so CloseTestRun marks the command invalid.
            XmlObject exception("<diagOutput Type='Exception'></diagOutput>");
            exception.SetAttribute("Language", GetTranslatorLanguageCode());
            exception.SetContent(isRunTest ? missing + ": " + commandText
                                           : commandText + ": " + Translate("Unrecognized XML tag"));
            MutexLock status(StatusMutex, LockTries, __LINE__);
            if (pJobStatus)
                pJobStatus->AddObject(exception);
        } else {
            // If no agent has this exact file name, the loop does nothing and the command also
            // ends as invalid.
            for (TCAgent* agent : TCList) {
                if (agent->GetFileName() != component)
                    continue;
                std::string device, test, slotText;
                XmlObject sent;  // the command as it stands now, sent without the lock
                {
                    MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
                    device = command.GetAttributeValue(xmldef::device, "MissingDeviceName");
                    test = command.GetAttributeValue(xmldef::test, "MissingTestName");
                    slotText = command.GetAttributeValue(schedname::Slot, "");
                    // Copied because the call below can last as long as the test, and other
                    // threads need the command's lock meanwhile.
                    sent = command;
                }
                std::string caption = agent->GetTestCaption(device, test);
                {
                    MutexLock status(StatusMutex, LockTries, __LINE__);
                    slot->ThreadStatusXO->SetAttribute(schedname::TestCaption, caption);
                    slot->ThreadStatusXO->SetAttribute(schedname::PercentComplete, std::string("0"));
                }
                if (DebugOutputEnabled()) {
                    WriteDebugLog(
                        "TestExecQil:: *** before ExecuteXMLCommand *** sending ExecCommand to Test "
                        "Component:\n");
                    WriteDebugLogText(sent.GetXmlString());
                }

                std::string reply;
                InitializeSystemException();
                ++componentCalls;
                try {
                    // Neither lock is held during the call. The component may call back with a
                    // prompt, and GetTCPrompt takes StatusMutex, which the answering thread needs
                    // as well.
                    reply = agent->ExecuteXMLCommand(sent);
                } catch (SystemException& fault) {
                    LogSystemException(&fault);
                    // An error inside the component is turned into an empty reply, so it takes the
                    // same path as a component that said nothing and yields a failed result.
                    reply.clear();
                } catch (abi::__forced_unwind&) {
                    // Thread cancellation unwinds the stack with this exception in glibc, which
                    // ends the process if a handler swallows it. It must therefore be rethrown,
                    // and its handler must stand before `catch (...)`.
                    throw;
                } catch (...) {
                    dbgprintf("!!!!!!!!!! random exception caught by the scheduler during ExecuteXMLCommand\n");
                    reply.clear();
                }
                WriteDebugLog("TestExecQil::  *** after ExecuteXMLCommand *** ExecCommand result is:\n");
                WriteDebugLogText(reply);

                XmlObject result;
                if (!reply.empty()) {
                    result = XmlObject(reply);
                } else {
                    // No reply: a failed result that says so, so that the
                    // failure reaches the job status and both logs.
                    MutexLock status(StatusMutex, LockTries, __LINE__);
                    // StatusMutex first, then CommandObjectMutex, as in the dispatcher.
                    MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
                    result = FailedTestResult(command, pJobStatus, Translate("No Reply From Test Component"), "");
                }
                result.SetAttribute(schedname::TestCaption, caption);
                if (!slotText.empty())
                    result.SetAttribute(schedname::Slot, slotText);
                // Tag and status are taken before FixupTestResult gets the result, so the
                // decisions below rest on what the component answered. A result without a status
                // counts as started.
                std::string resultTag = result.GetTag();
                std::string resultStatus = result.GetAttributeValue(xmldef::status, xmldef::started);

                FixupTestResult(result, command);
                {
                    MutexLock status(StatusMutex, LockTries, __LINE__);
                    // Records which pass of the job the result belongs to, or "-1" when there is
                    // no job status or it has no current loop.
                    result.SetAttribute(schedname::loop, pJobStatus
                                                             ? pJobStatus->GetAttributeValue(xmldef::currentLoop, "-1")
                                                             : std::string("-1"));
                }
                StatusUpdateEvent(result);
                if (resultStatus == xmldef::blocked) {
                    MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
                    // A blocked reply means the test has not run yet. Its result is not filed; the
                    // state set here lets ExecuteNextTest return the test to waiting and send it
                    // again.
                    command.SetAttribute(schedname::CurrentState, std::string(xmldef::blocked));
                } else {
                    MutexLock status(StatusMutex, LockTries, __LINE__);
                    if (pJobStatus)
                        pJobStatus->AddObject(result);
                }
                // This also covers a blocked reply, which keeps CloseTestRun from overwriting the
                // blocked state with invalid.
                if (resultTag != xmldef::exception)
                    notExecuted = false;
            }
        }
    } catch (JvrError& error) {
        // Errors from anywhere in the run end up as text, and CloseTestRun turns that text into a
        // failed result.
        errorText = error.GetCaption();
    } catch (SystemException& fault) {
        LogSystemException(&fault);
        errorText = fault.GetDescription();
    } catch (std::exception& failure) {
        errorText = failure.what();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        errorText = "unexpected error";
    }
    CloseTestRun(slot, notExecuted, errorText);
}

// The closing steps of a test run; they run on every path, so that the test
// ends and the slot is free again even when an error cut the run short.
void Scheduler::CloseTestRun(TestThreadInfo* slot, bool notExecuted, const std::string& errorText) {
    // The reference is taken first, because the last step clears the slot's pointer. The three
    // steps have their own try blocks, so a failure while reporting the result does not keep the
    // slot's status from being reset or its command from being released.
    XmlObject& command = *slot->CommandXO;
    try {
        if (!errorText.empty()) {
            XmlObject result;
            bool open = false;
            {
                MutexLock status(StatusMutex, LockTries, __LINE__);
                MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
                std::string state = command.GetAttributeValue(schedname::CurrentState, "");
                // Only a test still under way is failed. If the error came after a final state
                // such as passed had been set, that state stands and no second result is added.
                open = state == xmldef::started || state == xmldef::running || state == xmldef::cancelling;
                if (open)
                    result = FailedTestResult(command, pJobStatus, Translate("Test Thread Error"), errorText);
            }
            if (open) {
                WriteDebugLog(
                    ":!:!: ERROR: the test thread ended early (%s). Setting Command status to "
                    "\"failed\"\n",
                    errorText.c_str());
                // Called between the two locked sections, since it takes CommandObjectMutex
                // itself.
                StatusUpdateEvent(result);
                MutexLock status(StatusMutex, LockTries, __LINE__);
                MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
                command.SetAttribute(schedname::CurrentState, std::string(xmldef::failed));
                if (pJobStatus)
                    pJobStatus->AddObject(result);
            }
        } else if (notExecuted) {
            WriteDebugLog(":!:!: ERROR: could not execute Command. Setting Command status to \"invalid\"\n");
            XmlObject update;
            {
                MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
                // Set before the copy is made, so the update carries the new state. The dispatcher
                // counts invalid tests as completed and does not start them again.
                command.SetAttribute(schedname::CurrentState, std::string(xmldef::invalid));
                update = command;
            }
            // The update is a copy: the command object's elements are only
            // touched under CommandObjectMutex, which StatusUpdateEvent takes.
            StatusUpdateEvent(update);
        }
    } catch (...) {
        dbgprintf("Scheduler::TestExecQil could not close the test\n");
    }

    try {
        bool interactive = false;
        {
            MutexLock status(StatusMutex, LockTries, __LINE__);
            // Has to be read before ResetThreadStatus puts the attribute back to "0"; otherwise
            // the flag would stay set and no further interactive test could start.
            interactive = slot->ThreadStatusXO->GetAttributeValue(xmldef::interactive, "") == "1";
        }
        if (interactive)
            InteractiveTestRunning = false;
        // Capped so that the end of a single test does not show the job as complete: a computed
        // 100 is stored as 99, while 40 stays 40.
        int progress = std::min(99, ComputePercentComplete());
        MutexLock status(StatusMutex, LockTries, __LINE__);
        if (pJobStatus)
            pJobStatus->SetAttribute(xmldef::percentComplete, progress);
        ResetThreadStatus(*slot->ThreadStatusXO);
    } catch (...) {
        dbgprintf("Scheduler::TestExecQil could not reset the thread status\n");
    }

    try {
        MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
        if (DebugOutputEnabled()) {
            WriteDebugLogText("\n" + std::string(58, ':') + "\n");
            WriteDebugLog("Scheduler::TestExecQil is about to exit - ThreadInfo->CommandXO follows:\n");
            WriteDebugLogText(command.GetXmlString() + "\n");
        }
        // Done last, after the command has been logged; from here on the slot no longer refers to
        // a test.
        slot->CommandXO = nullptr;
    } catch (...) {
        dbgprintf("Scheduler::TestExecQil could not release the command\n");
    }
}

// The slot's thread could not be started: the test fails with the reason
// and the slot is idle again.
void Scheduler::CloseFailedStart(TestThreadInfo* slot, const std::string& caption, const std::string& details) {
    // Does on the dispatching thread what CloseTestRun does at the end of a test thread.
    // ExecuteNextTest has already marked the test started and filled in the slot, and all of that
    // has to be undone here.
    XmlObject result;
    {
        MutexLock status(StatusMutex, LockTries, __LINE__);
        MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
        result = FailedTestResult(*slot->CommandXO, pJobStatus, caption, details);
    }
    // The result was built under both locks, but they are released for this call and taken again
    // afterwards.
    StatusUpdateEvent(result);
    {
        MutexLock status(StatusMutex, LockTries, __LINE__);
        MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
        // A failed test counts as completed in later passes, so it is not tried again.
        slot->CommandXO->SetAttribute(schedname::CurrentState, std::string(xmldef::failed));
        if (pJobStatus)
            pJobStatus->AddObject(result);
        XmlObject& threadStatus = *slot->ThreadStatusXO;
        // ExecuteNextTest set the flag before trying to start the thread. The attribute is checked
        // before the reset below, which would turn it into "0".
        if (threadStatus.GetAttributeValue(xmldef::interactive, "") == "1")
            InteractiveTestRunning = false;
        ResetThreadStatus(threadStatus);
        slot->CommandXO = nullptr;
    }
}
