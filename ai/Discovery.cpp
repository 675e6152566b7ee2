#include "ai/Discovery.h"

#include "ai/survey/CategoryList.h"
#include "ai/ComponentQuery.h"
#include "xml/DateStrings.h"
#include "xml/DebugOutput.h"
#include "ai/DiagConfig.h"
#include "platform/jvrcommon/base/EntryGuard.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "framework/ProductVersion.h"
#include "ai/Scheduler.h"
#include "ai/SchedulerNames.h"
#include "ai/survey/SurveySave.h"
#include "ai/TCAgent.h"
#include "ai/ThreadQilManager.h"
#include "ai/WriteFailure.h"
#include "xml/Translator.h"

#include <cerrno>
#include <cxxabi.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

XmlObject* pDiagIDResult = nullptr;
Mutex IDMutex;

namespace {

// Created on first need and reused; owned here for the life of the library.
ThreadQilManager* pDiagIDThread = nullptr;

// Why the last discovery thread ended without finishing its result (no
// memory, no thread for a component), for the next diagID to answer;
// guarded by IDMutex.
struct DiscoveryFailure {
    bool failed = false;
    std::string cause;
};
DiscoveryFailure discoveryFailure;

bool DiscoveryRunning() { return pDiagIDThread && pDiagIDThread->GetState() != ThreadQilManager::Idle; }

// How long a rediscovery, or the engine's end, waits for the discovery
// thread that still runs, in steps of DiscoveryPollMilliseconds: a minute,
// well inside the wait of the engine's other callers for the command lock
// that the wait holds.
constexpr short DiscoveryPollMilliseconds = 50;
constexpr int DiscoveryWaitSteps = 1200;

// Waits until no discovery thread runs, at most `steps` pauses; false when
// one still runs.
bool DiscoveryEnded(int steps) {
    for (int step = 0; DiscoveryRunning(); ++step) {
        if (step >= steps)
            return false;
        SleepMS(DiscoveryPollMilliseconds);
    }
    return true;
}

XmlObject NewIdResult(const std::string& language) {
    XmlObject result = NewElement(xmldef::diagOutput);
    result.SetAttribute(xmldef::type, std::string(xmldef::idResult));
    result.SetAttribute(xmldef::language, language);
    result.SetAttribute(xmldef::timeStamp, static_cast<long>(std::time(nullptr)));
    result.SetAttribute(xmldef::timeStampCaption, GetTimeDateString(0));
    result.SetAttribute(xmldef::version, std::string(SENTRID_PRODUCT_VERSION));
    result.SetAttribute(xmldef::percentComplete, 0);
    return result;
}

// The refusal of a rediscovery: `reason` ("Testing in Progress") and a
// request to try again.
std::string BlockedReply(const std::string& language, const char* reason) {
    XmlObject reply = NewElement(xmldef::diagOutput);
    reply.SetAttribute(xmldef::type, std::string(xmldef::idResult));
    reply.SetAttribute(xmldef::status, std::string(xmldef::blocked));
    reply.SetAttribute(xmldef::language, language);
    reply.SetAttribute(xmldef::timeStamp, GetLongTimeDateString(0));
    reply.SetAttribute(xmldef::percentComplete, std::string("100"));
    reply.SetContent(Translate(reason) + "... " + Translate("Please try again later."));
    return reply.GetXmlString();
}

}  // namespace

std::string ExecuteDiagID(XmlObject command) {
    std::string language = GlobalDiagConfig.GetLanguageCode();
    if (command.GetAttributeValue(xmldef::rediscover, "") == "1") {
        XmlObject jobStatus(AIScheduler.GetJobStatus());
        if (jobStatus.GetAttributeValue(xmldef::currentState, "") == xmldef::running)
            return BlockedReply(language, "Testing in Progress");
        // The discovery thread that still runs (or is just ending) writes
        // into the current result: the rediscovery waits for it and then
        // starts over, so that its answer is an identification begun after
        // it was asked. A thread that outlasts the wait refuses it.
        if (!DiscoveryEnded(DiscoveryWaitSteps))
            return BlockedReply(language, "Identification in Progress");
        dbgprintf("ExecuteDiagID - rediscover: dropping the identification result\n");
        MutexLock hold(IDMutex, LockTries, __LINE__);
        delete pDiagIDResult;
        pDiagIDResult = nullptr;
        discoveryFailure = DiscoveryFailure();
    }

    bool isNew = false;
    {
        MutexLock hold(IDMutex, LockTries, __LINE__);
        if (discoveryFailure.failed && !DiscoveryRunning()) {
            // The thread that ended by a failure leaves no result under
            // way: the next diagID starts over, and this one is answered
            // with the failure, never as an identification that goes on.
            DiscoveryFailure failure;
            std::swap(failure, discoveryFailure);
            delete pDiagIDResult;
            pDiagIDResult = nullptr;
            dbgprintf("ExecuteDiagID - the discovery thread ended by a failure\n");
            throw JvrError(Translate("The hardware identification failed"), failure.cause);
        }
        if (!pDiagIDResult) {
            pDiagIDResult = new XmlObject(NewIdResult(language));
            isNew = true;
        }
    }
    if (isNew) {
        dbgprintf("ExecuteDiagID - creating the discovery thread\n");
        if (!pDiagIDThread)
            pDiagIDThread = ThreadQilManager::Create(&DiagIDThread);
        dbgprintf("ExecuteDiagID - detaching the discovery thread\n");
        pDiagIDThread->SetAttr(ThreadQilManager::Detached, true);
        dbgprintf("ExecuteDiagID - starting the discovery thread\n");
        errno = 0;
        if (!pDiagIDThread->Execute(nullptr)) {
            // No thread would ever finish this result: it goes, the next
            // diagID starts over, and this one is answered with the error
            // (a shortage of memory or threads), never as an identification
            // under way.
            int cause = errno;
            dbgprintf("ExecuteDiagID - the discovery thread did not start\n");
            {
                MutexLock hold(IDMutex, LockTries, __LINE__);
                delete pDiagIDResult;
                pDiagIDResult = nullptr;
            }
            throw JvrError(Translate("The hardware identification could not start"),
                           cause ? std::strerror(cause) : std::string());
        }
    }

    MutexLock hold(IDMutex, LockTries, __LINE__);
    if (std::atoi(pDiagIDResult->GetAttributeValue(xmldef::percentComplete, "0").c_str()) != 100)
        return pDiagIDResult->GetXmlString();
    dbgprintf("ExecuteDiagID - saving the finished identification result\n");
    XmlObject copy(*pDiagIDResult);
    std::vector<UnwrittenFile> unwritten;
    idResultsSave(copy, unwritten);
    if (unwritten.empty())
        return pDiagIDResult->GetXmlString();
    // The survey is not on disk: the answer says so, for each file.
    XmlObject answer(*pDiagIDResult);
    for (const UnwrittenFile& file : unwritten)
        answer.AddObject(WriteFailureError(file.path, file.cause));
    return answer.GetXmlString();
}

namespace {

// The discovery's work, from the components' answers to the finished
// result.
void IdentifyEveryComponent() {
    std::string language = GlobalDiagConfig.GetLanguageCode();
    XmlObject collection = NewElement(xmldef::diagOutput);
    collection.SetAttribute("Type", std::string("IDResult"));
    collection.SetAttribute("Language", language);

    const ComponentQuery identify{"<ID/>",           "IDCommand",
                                  xmldef::idResult,  "<idResult length=\"0\"/>",
                                  "tcidresults.xml", "did not identify its devices"};
    std::size_t count = TCList.size();
    AskEveryComponent(collection, identify, [count](std::size_t i, const TCAgent& agent) {
        MutexLock hold(IDMutex, LockTries, __LINE__);
        if (pDiagIDResult) {
            pDiagIDResult->SetAttribute(xmldef::percentComplete, static_cast<int>(i * 100 / count));
            pDiagIDResult->SetAttribute(xmldef::currentComponent, agent.GetFileName());
        }
    });

    {
        MutexLock hold(IDMutex, LockTries, __LINE__);
        if (pDiagIDResult) {
            dbgprintf("ID complete. Now calling GetCategoryList to create categories\n");
            XmlObject categories = GetCategoryList(collection);
            dbgprintf("GetCategoryList complete. Now adding result categories to pDiagIDResult\n");
            for (const XmlObject* category = categories.BeginObjects(); category != categories.EndObjects(); ++category)
                pDiagIDResult->AddObject(*category);
            pDiagIDResult->SetAttribute(xmldef::percentComplete, 100);
            pDiagIDResult->SetAttribute(xmldef::currentComponent, std::string());
        }
    }
    dbgprintf("DiagIDThread - discovery complete\n");
}

// The discovery ended by an exception: its result never finishes, so the
// next diagID answers the failure in its place. Where not even the cause
// finds memory, the failure is kept without it.
void RecordDiscoveryFailure() {
    MutexLock hold(IDMutex, LockTries, __LINE__);
    discoveryFailure.failed = true;
    try {
        JvrError error = CurrentExceptionAsError();
        discoveryFailure.cause = error.GetCaption();
        if (!error.GetDetails().empty())
            discoveryFailure.cause += ": " + error.GetDetails();
    } catch (...) {
        discoveryFailure.cause.clear();
    }
}

}  // namespace

void* DiagIDThread(void*) {
    try {
        IdentifyEveryComponent();
    } catch (abi::__forced_unwind&) {
        throw;  // cancelled: the unwinding must go on
    } catch (...) {
        RecordDiscoveryFailure();
    }
    return nullptr;
}

bool WaitForDiscovery() { return DiscoveryEnded(DiscoveryWaitSteps); }
