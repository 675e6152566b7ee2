// Every progress report and every result of a test goes through
// StatusUpdateEvent: the slot's thread status, the test's state in the
// command object, its entry in the job status, and the logs.
#include "xml/DebugOutput.h"
#include "ai/DiagConfig.h"
#include "ai/JobStatusStore.h"
#include "ai/Scheduler.h"
#include "ai/SchedulerDebug.h"
#include "ai/SchedulerNames.h"

#include <cstdio>
#include <optional>

// Missing attributes are replaced by markers, so later code can compare without testing for
// presence. A record number of "-99" stands for an update that names none.
StatusInfo::StatusInfo(const XmlObject& element)
    : test(element.GetAttributeValue(xmldef::test, xmldef::invalid)),
      device(element.GetAttributeValue(xmldef::device, xmldef::invalid)),
      currentState(element.GetAttributeValue(schedname::CurrentState, xmldef::invalid)),
      testCaption(element.GetAttributeValue(schedname::TestCaption, xmldef::invalid)),
      percentComplete(element.GetAttributeValue("PercentComplete", "0")),
      operationCaption(element.GetAttributeValue(schedname::OperationCaption, "")),
      recordNum(element.GetAttributeValue(schedname::recordNum, "-99")),
      testTime(element.GetAttributeValue(xmldef::testTime, "")) {}

// Fills gaps in a test's result from the command that ran it, so the result can be matched to its
// slot and its status entry. Values already present are kept.
void Scheduler::FixupTestResult(XmlObject& result, XmlObject& runTest) {
    MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
    if (result.GetAttributeValue(xmldef::test, "").empty())
        result.SetAttribute(xmldef::test, runTest.GetAttributeValue(xmldef::test, xmldef::invalid));
    if (result.GetAttributeValue(xmldef::device, "").empty())
        result.SetAttribute(xmldef::device, runTest.GetAttributeValue(xmldef::device, xmldef::invalid));
    // A missing record number and an explicit "-1" are treated alike: both are replaced by the
    // number of the command.
    std::string record = result.GetAttributeValue(schedname::recordNum, "-1");
    if (record == "-1")
        result.SetAttribute(schedname::recordNum, runTest.GetAttributeValue(schedname::recordNum, "-1"));
    std::string state = result.GetAttributeValue(schedname::CurrentState, xmldef::invalid);
    // The status word is only looked at here, not copied. A result with a status but no
    // CurrentState passes unchanged, and StatusUpdateEvent does the copying.
    if (state == xmldef::invalid)
        state = result.GetAttributeValue(xmldef::status, xmldef::invalid);
    // A result that names its state in neither attribute counts as failed.
    if (state == xmldef::invalid)
        result.SetAttribute(schedname::CurrentState, std::string(xmldef::failed));
}

// Pass statusHeld as true only when the calling thread already holds StatusMutex, as EndJob does;
// otherwise the mutex is taken here. The update itself is changed, since missing attributes are
// filled in before it is passed on.
void Scheduler::StatusUpdateEvent(XmlObject& update, bool statusHeld) {
    ++statusUpdates;
    {
        // The optional makes the lock conditional and still keeps it until the end of the block,
        // after the last update call.
        std::optional<MutexLock> status;
        if (!statusHeld)
            status.emplace(StatusMutex, LockTries, __LINE__);
        MutexLock commands(CommandObjectMutex, LockTries, __LINE__);
        std::string statusWord = update.GetAttributeValue(xmldef::status, xmldef::invalid);
        std::string state = update.GetAttributeValue(schedname::CurrentState, xmldef::invalid);
        std::string percent = update.GetAttributeValue(schedname::PercentComplete, xmldef::invalid);
        std::string progress = update.GetAttributeValue(xmldef::progress, xmldef::invalid);
        // progress and status serve as second names for PercentComplete and CurrentState. They are
        // copied only when the main attribute is missing: progress "40" alone gives
        // PercentComplete "40", but beside a PercentComplete of "60" it is ignored.
        if (percent == xmldef::invalid && progress != xmldef::invalid)
            update.SetAttribute(schedname::PercentComplete, progress);
        if (state == xmldef::invalid && statusWord != xmldef::invalid)
            update.SetAttribute(schedname::CurrentState, statusWord);
        if (DebugOutputEnabled()) {
            WriteDebugLog("-------------------- Scheduler::StatusUpdateEvent begin --------------------\n");
            WriteDebugLogText(update.GetXmlString());
        }
        // All four steps run in one hold of the mutexes, so a thread that takes StatusMutex does
        // not see the slot updated but the job status still old.
        UpdateThreadStatus(update);
        UpdateJobStatus(update);
        UpdateTestLog(update);
        UpdateErrorLog(update);
    }
    WriteSupEventLog("-------------------- Scheduler::StatusUpdateEvent end --------------------\n");
}

void Scheduler::UpdateThreadStatus(XmlObject& update) {
    WriteSupEventLog("-------------------- Scheduler::UpdateThreadStatus start --------------------\n");
    StatusInfo info(update);
    TestThreadInfo* slot = FindTestInThreadList(update);
    if (!slot) {
        WriteDebugLogText("ERROR IN UpdateThreadStatus: can't find thread for " +
                          update.GetAttributeValue(xmldef::device, "N/A") + ", " +
                          update.GetAttributeValue(xmldef::test, "N/A") + "\n");
        return;
    }
    // A slot can match by test and device and yet have no command, and then there is no state to
    // update.
    if (!slot->CommandXO)
        return;
    XmlObject& command = *slot->CommandXO;
    XmlObject& threadStatus = *slot->ThreadStatusXO;
    std::string commandState = command.GetAttributeValue(schedname::CurrentState, xmldef::invalid);
    if (!IsOneOf(commandState, xmldef::running, xmldef::started, xmldef::cancelling))
        return;  // a test whose state is final keeps it
    threadStatus.SetAttribute(schedname::OperationCaption, info.operationCaption);
    if (info.currentState != xmldef::invalid) {
        WriteDebugLogText("Scheduler::UpdateThreadStatus changing thread->CommandXO object state to " +
                          info.currentState + "\n");
        threadStatus.SetAttribute(schedname::CurrentState, info.currentState);
        // Once a final state such as failed or canceled is stored here, the check above turns away
        // later updates of the same test. A late "running" therefore cannot reopen it.
        command.SetAttribute(schedname::CurrentState, info.currentState);
        if (DebugOutputEnabled())
            WriteDebugLogText(command.GetXmlString());
    }
    if (info.percentComplete != xmldef::invalid)
        threadStatus.SetAttribute(schedname::PercentComplete, info.percentComplete);
    if (info.operationCaption != xmldef::invalid)
        threadStatus.SetAttribute(schedname::OperationCaption, info.operationCaption);
}

// Returns the first slot whose status names both the same test and the same device, or null. An
// update lacking either name is rejected before the search. The whole ThreadList is searched, not
// just the slots in use.
TestThreadInfo* Scheduler::FindTestInThreadList(XmlObject& element) {
    std::string test = element.GetAttributeValue(xmldef::test, xmldef::invalid);
    std::string device = element.GetAttributeValue(xmldef::device, xmldef::invalid);
    WriteDebugLogText("Scheduler::FindTestInThreadList - looking for " + device + ", " + test + "\n");
    if (test == xmldef::invalid || device == xmldef::invalid)
        return nullptr;
    for (size_t i = 0; i < ThreadList.size(); ++i) {
        const XmlObject& threadStatus = *ThreadList[i]->ThreadStatusXO;
        if (DebugOutputEnabled()) {
            WriteDebugLog("Scheduler::FindTestInThreadList - THREAD %d XML:\n", static_cast<int>(i));
            WriteDebugLogText(threadStatus.GetXmlString());
        }
        if (threadStatus.GetAttributeValue(xmldef::test, "") == test &&
            threadStatus.GetAttributeValue(xmldef::device, "") == device)
            return ThreadList[i];
    }
    return nullptr;
}

// Copies an update into the matching diagUpdate entry and appends its messages to the job status.
// The caller must hold StatusMutex, as StatusUpdateEvent ensures.
void Scheduler::UpdateJobStatus(XmlObject& update) {
    if (!pJobStatus)
        return;
    StatusInfo info(update);
    // A blocked update changes neither the test time nor an entry, but its messages are still
    // added below.
    if (info.currentState != xmldef::blocked) {
        UpdateTestTimeAttr(*pJobStatus);
        std::string loop = pJobStatus->GetAttributeValue(xmldef::currentLoop, "-1");
        // Here "-1" means that the job status has no currentLoop yet, so there is no pass whose
        // entries could match.
        if (loop != "-1") {
            for (XmlObject* entry = pJobStatus->BeginObjects(); entry != pJobStatus->EndObjects(); ++entry) {
                // The record number alone is not enough: the entry must also carry the job's
                // current loop, which StartPass stamps on the entries. The search stops at the
                // first match.
                if (entry->CompareTag(schedname::diagUpdate) == 0 &&
                    entry->CompareAttributeValue(schedname::loop, loop) == 0 &&
                    entry->CompareAttributeValue(schedname::recordNum, info.recordNum) == 0) {
                    entry->SetAttribute("PercentComplete", info.percentComplete);
                    entry->SetAttribute(schedname::OperationCaption, info.operationCaption);
                    entry->SetAttribute(schedname::CurrentState, info.currentState);
                    break;
                }
            }
        }
    }
    // Messages are copied whether or not an entry matched, so a message without a test still
    // reaches the job status.
    for (const XmlObject* child = update.BeginObjects(); child != update.EndObjects(); ++child)
        if (child->CompareTag(xmldef::message) == 0)
            pJobStatus->AddObject(*child);
}

// Formats seconds as hours, minutes and seconds: 3725 gives "01:02:05". Hours are not wrapped into
// days, so 360000 gives "100:00:00".
std::string FormatTestTime(long seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
    return text;
}

void Scheduler::UpdateTestTimeAttr(XmlObject& element) {
    element.SetAttribute(xmldef::testTime, FormatTestTime(TestTimer.GetTotalTimeSeconds()));
}
