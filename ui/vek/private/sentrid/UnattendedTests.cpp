// The unattended quick and complete tests on the loaded engine.
#include "UnattendedTests.h"

#include "DiagVekServer.h"
#include "EngineBridge.h"
#include "JvrTime.h"
#include "Translator.h"
#include "XmlObject.h"
#include "xmldef.h"

#include <cstdlib>
#include <vector>

namespace {

// Runs one kind of unattended test on an engine that is already started. It polls the
// identification until it reaches 100 percent, builds a run command from the tests that match the
// kind's path, submits it and polls the job status to the end. The quick and complete tests share
// this flow and differ only in their TestKind. Engine commands run under diagWEXOMutex, which is
// free during the waits so that other users of the engine get their turn.
constexpr short PollMilliseconds = 3000;

const char blockedReply[] = "<diagOutput type=\"jobStatus\" currentState=\"blocked\" percentComplete=\"100\"/>";

// What tells the two kinds apart.
struct TestKind {
    const char* testPath;  // the tests to run, from the identification result
    const char* caption;   // translated
    bool quick;            // runTest elements carry quick="1"
};

// All conditions must hold together: a quick test with requiresMedia='1' is left out.
const TestKind quickTest = {"category/device/test[@quick='1' @interactive='0' @requiresMedia='0' "
                            "@requiresEquipment='0' @requiresWindow='0' @localOnly='0']",
                            "Quick Test", true};
const TestKind completeTest = {"category/device/test[@complete='1' @interactive='0' @requiresMedia='0' "
                               "@requiresEquipment='0' @requiresWindow='0' @localOnly='0']",
                               "Complete Test", false};

long Percent(const XmlObject& reply) {
    // A missing or non-numeric percentage counts as 0, so the polling loops take such a reply as
    // unfinished and ask again.
    return std::strtol(reply.GetAttributeValue(xmldef::percentComplete, "0").c_str(), nullptr, 10);
}

XmlObject Execute(const std::string& command) {
    // The mutex is held for this one command. Code that already holds it calls EngineExecute
    // directly instead.
    MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
    return XmlObject(EngineExecute(command));
}

std::string JobStatusCommand() {
    XmlObject command = NewElement(xmldef::diagJobStatus);
    return command.GetXmlString();
}

// One loop of every selected test, in document order.
XmlObject TestRun(const XmlObject& identification, const TestKind& kind) {
    XmlObject run = NewElement(xmldef::diagRun);
    run.SetAttribute(xmldef::testLoops, "1");
    run.SetAttribute(xmldef::caption, Translate(kind.caption));
    for (const XmlObject* test : identification.FindMatchingObjects(kind.testPath, "")) {
        // The path selects test elements, but component, device name and slot are attributes of
        // the device above them.
        const XmlObject* device = test->GetParentObject();
        if (!device)
            continue;
        XmlObject runTest = NewElement(xmldef::runTest);
        runTest.SetAttribute(xmldef::component, device->GetAttributeValue(xmldef::component));
        runTest.SetAttribute(xmldef::device, device->GetAttributeValue(xmldef::name));
        runTest.SetAttribute(xmldef::test, test->GetAttributeValue(xmldef::name));
        std::string slot = device->GetAttributeValue(xmldef::Slot);
        // The slot is left out, not sent empty, for a device that has none.
        if (!slot.empty())
            runTest.SetAttribute(xmldef::Slot, slot);
        runTest.SetAttribute(xmldef::description, test->GetAttributeValue(xmldef::description));
        // Anything but "1", a missing attribute included, is sent as "0".
        runTest.SetAttribute(xmldef::interactive, test->GetAttributeValue(xmldef::interactive) == "1" ? "1" : "0");
        if (kind.quick)
            runTest.SetAttribute(xmldef::quick, "1");
        if (test->GetAttributeValue(xmldef::singleThread) == "1")
            runTest.SetAttribute(xmldef::singleThread, "1");
        run.AddObject(runTest);
    }
    return run;
}

std::string RunUnattendedTest(const TestKind& kind) {
    XmlObject identifyCommand = NewElement(xmldef::diagID);
    XmlObject identification;
    // The identification is asked for at least once, and the pause follows each reply, so even a
    // finished one costs 3 seconds.
    do {
        identification = Execute(identifyCommand.GetXmlString());
        SleepMS(PollMilliseconds);
    } while (Percent(identification) < 100);

    {
        // One hold covers both the status check and the submission. If it were released between
        // them, another user of the mutex could start a job that this check had not seen.
        MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
        XmlObject status(EngineExecute(JobStatusCommand()));
        std::string state = status.GetAttributeValue(xmldef::currentState);
        if (state == xmldef::running || state == xmldef::cancelling)
            return blockedReply;
        EngineExecute(TestRun(identification, kind).GetXmlString());
    }

    XmlObject status;
    do {
        SleepMS(PollMilliseconds);
        // A cancelled job may stop short of 100 percent, say at 40, so its state must end the loop
        // as well.
        status = Execute(JobStatusCommand());
    } while (Percent(status) < 100 && status.GetAttributeValue(xmldef::currentState) != xmldef::canceled);
    return status.GetXmlString();
}

}  // namespace

std::string RunQuickTest() { return RunUnattendedTest(quickTest); }
std::string RunCompleteTest() { return RunUnattendedTest(completeTest); }
