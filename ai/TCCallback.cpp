/*
 * Components report here with XML text, and each call gets an XML reply the component must free.
 * Progress updates go to a registered handler, events to the event log, and prompts block the
 * calling thread until an answer is found. A prompt and its answer meet in the job status:
 * GetTCPrompt hangs the prompt on the test's entry and polls for a `response` attribute, which
 * GetTCResponse sets from another thread. StatusMutex guards that exchange, while handlersLock
 * guards the two registered functions.
 */
#include "ai/TCCallback.h"

#include "xml/DebugOutput.h"
#include "xml/FileLock.h"
#include "ai/DiagConfig.h"
#include "ai/JobStatusStore.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "xml/TextHelpers.h"
#include "xml/xmldef.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// Serialises the writers of tcevent.log, since several test threads can call back at once.
Mutex TCEventMutex;

// How long a prompt waits for its answer; a prompt nobody answers in that
// time gets an answer that matches no option, so its test does not pass.
std::atomic<int> promptWaitLimitSeconds{3600};
const char* const unansweredPrompt = "-1";

// Not recursive: code that runs while it is held must not register a handler or check.
std::mutex handlersLock;
std::function<void(XmlObject&)> statusUpdateHandler;
std::function<bool()> promptAbandonCheck;

// The job-status entry of a prompt: its device + ":" + test matches exactly.
XmlObject* FindEntry(const std::string& key) {
    // The caller holds StatusMutex, and the pointer is good only while it does, so look the entry
    // up again after each release.
    if (!pJobStatus)
        return nullptr;
    for (XmlObject* entry = pJobStatus->BeginObjects(); entry != pJobStatus->EndObjects(); ++entry)
        if (entry->GetAttributeValue(xmldef::device, "") + ":" + entry->GetAttributeValue(xmldef::test, "") == key)
            return entry;
    return nullptr;
}

XmlObject PromptResponse(const std::string& value) {
    XmlObject response;
    response.SetTag("PromptResponse");
    response.ClearXmlDeclaration();
    response.SetAttribute(xmldef::value, value);
    return response;
}

bool PromptAbandoned() {
    std::lock_guard<std::mutex> hold(handlersLock);
    // The check runs with handlersLock held, and from GetTCPrompt with StatusMutex held too, so it
    // has to be quick. With no check registered, a prompt is not abandoned.
    return promptAbandonCheck && promptAbandonCheck();
}

}  // namespace

void SetStatusUpdateHandler(std::function<void(XmlObject&)> handler) {
    std::lock_guard<std::mutex> hold(handlersLock);
    statusUpdateHandler = std::move(handler);
}

void SetPromptWaitLimit(int seconds) { promptWaitLimitSeconds = seconds; }

void SetPromptAbandonCheck(std::function<bool()> check) {
    std::lock_guard<std::mutex> hold(handlersLock);
    promptAbandonCheck = std::move(check);
}

char* TCCallback(const char* message) {
    std::string reply = "<ACK/>";
    DumpTCEvent(message);
    XmlObject element(message ? message : "");
    if (element.CompareTag(xmldef::diagUpdate) == 0) {
        std::function<void(XmlObject&)> handler;
        {
            std::lock_guard<std::mutex> hold(handlersLock);
            // The handler is copied and then called without the lock, so a slow update does not
            // hold up other callbacks.
            handler = statusUpdateHandler;
        }
        if (handler)
            handler(element);
    } else if (element.CompareTag(xmldef::diagPrompt) == 0) {
        reply = GetTCPrompt(element).GetXmlString();
    } else if (element.CompareTag("diagEvent") == 0) {
        WriteEventLog(element.GetAttributeValue(xmldef::component, ""), element.GetAttributeValue(xmldef::caption, ""),
                      element.GetAttributeValue(xmldef::description, ""));
    }
    // Updates, events and unknown tags are all answered with `<ACK/>`; a prompt's reply is its
    // PromptResponse.
    return stringdup(reply.c_str());
}

void DumpTCEvent(const char* message) {
    if (!DebugOutputEnabled())
        return;
    MutexLock hold(TCEventMutex, LockTries, __LINE__);
    ReplaceWholeFile("tcevent.log", message ? message : "");
}

XmlObject GetTCPrompt(XmlObject& prompt) {
    std::string key = prompt.GetAttributeValue(xmldef::device, "") + ":" + prompt.GetAttributeValue(xmldef::test, "");
    std::string tag = prompt.GetTag();
    {
        MutexLock hold(StatusMutex, LockTries, __LINE__);
        XmlObject* entry = FindEntry(key);
        if (!entry)
            return PromptResponse("0");
        entry->AddObject(prompt);
        // This happens under the same lock as adding the prompt, so an answer given from now on is
        // kept.
        entry->DeleteAttribute("response");  // an old answer must not count
    }
    // The answer arrives through diagResponse; the wait ends with "0" when
    // the entry disappears (a new job) or the job is being cancelled, and
    // with "-1" when nobody answers within the limit.
    std::string answer = "0";
    int limit = promptWaitLimitSeconds;
    // Each pass takes StatusMutex afresh and sleeps without it, which lets GetTCResponse store the
    // answer. `waited` counts passes of about a second: with a limit of 2, the passes for 0 and 1
    // find nothing and the pass for 2 gives up with "-1". An answer is looked for before
    // cancellation and the limit, so one that is already there wins.
    for (int waited = 0;; ++waited) {
        bool done = false;
        {
            MutexLock hold(StatusMutex, LockTries, __LINE__);
            XmlObject* entry = FindEntry(key);
            if (!entry) {
                done = true;
            } else if (const XmlAttribute* response = entry->FindAttribute("response")) {
                answer = response->GetValue();
                entry->RemoveObjects(tag);
                done = true;
            } else if (PromptAbandoned()) {
                entry->RemoveObjects(tag);
                done = true;
            } else if (waited >= limit) {
                answer = unansweredPrompt;
                entry->RemoveObjects(tag);
                done = true;
            }
        }
        SleepMS(1000);
        if (done)
            return PromptResponse(answer);
    }
}

void GetTCResponse(XmlObject& response) {
    std::string test = response.GetAttributeValue("Test", "");
    std::string device = response.GetAttributeValue("Device", "");
    std::string value = response.GetAttributeValue("Value", "");
    MutexLock hold(StatusMutex, LockTries, __LINE__);
    if (!pJobStatus)
        return;
    for (XmlObject* entry = pJobStatus->BeginObjects(); entry != pJobStatus->EndObjects(); ++entry) {
        const XmlAttribute* entryTest = entry->FindAttribute("Test");
        const XmlAttribute* entryDevice = entry->FindAttribute("Device");
        if (entryTest && entryDevice && compare_nocase(entryTest->GetValue(), test) == 0 &&
            compare_nocase(entryDevice->GetValue(), device) == 0) {
            // Only the first matching entry gets the answer; without a match the answer is
            // dropped.
            entry->SetAttribute("response", value);
            return;
        }
    }
}
