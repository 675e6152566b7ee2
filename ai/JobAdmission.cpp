// The admission of a job: who may run its tests, and whether the set-up of a
// simulated machine lets them run at all. Checked where every job is
// accepted, whichever page, script or command built it. The values a job
// gives its tests are each test's own to read: it clamps, refuses or fails
// them as it reads them.
#include "ai/JobAdmission.h"

#include "ai/Scheduler.h"
#include "ai/SchedulerNames.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/ovqhxkd/OvqhxkdStandIn.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

namespace {

std::string TestNamed(const XmlObject& runTest, const XmlObject& definition) {
    return runTest.GetAttributeValue(xmldef::device, "") + " " + definition.GetAttributeValue(xmldef::name, "");
}

// The stand-ins a simulated machine's tests need in this process, by the
// tests that reach them: a missing one is told as the set-up that did not
// take, before any test runs, never as the device's failure.
struct StandInRow {
    const char* component;  // the component's file name
    const char* test;       // the test's name; none: every test of the component
    std::string (*missing)();
};
const StandInRow standIns[] = {
    {"libcheckram.so", nullptr, MissingOvqhxkdStandIn},       // the memory tests
    {"libcheckgfx.so", "MemoryTest", MissingOvqhxkdStandIn},  // the video-memory test
};

// Raises the refusal of one runTest of the job.
void CheckRunTest(const XmlObject& runTest, CommandCaller caller) {
    XmlObject copy = runTest;  // the lookup names the component as it is loaded
    XmlObject definition;
    if (!AIScheduler.GetXmlTest(copy, definition))
        return;
    std::string component = copy.GetAttributeValue(xmldef::component, "");
    component = component.substr(component.rfind('/') + 1);
    std::string test = runTest.GetAttributeValue(xmldef::test, "");
    for (const StandInRow& row : standIns)
        if (compare_nocase(component, row.component) == 0 && (!row.test || test == row.test)) {
            std::string missing = row.missing();
            if (!missing.empty())
                throw JvrError(missing, TestNamed(runTest, definition));
        }
    if (caller == CommandCaller::Administrator)
        return;
    if (IsAdministratorTest(definition.GetAttributeValue(xmldef::name, "")))
        throw JvrError(Translate("Only the administrator may run this test"), TestNamed(runTest, definition));
}

}  // namespace

std::string RefusedJobReply(const XmlObject& job, CommandCaller caller) {
    try {
        for (const XmlObject* child = job.BeginObjects(); child != job.EndObjects(); ++child)
            if (child->CompareTag(schedname::runTest) == 0)
                CheckRunTest(*child, caller);
    } catch (const JvrError& refusal) {
        XmlObject reply = NewElement(xmldef::diagOutput);
        reply.SetAttribute(xmldef::type, std::string(RefusedJobType));
        reply.AddObject(XmlObject(refusal.GetXml()));
        return reply.GetXmlString();
    }
    return "";
}
