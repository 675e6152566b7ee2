// The one builder of the failed test results that the engine makes.
#include "ai/FailedResult.h"

#include "ai/SchedulerNames.h"
#include "xml/xmldef.h"

// Builds a new element and only reads its two sources, so the result reaches a log or a job status
// only when the caller adds it.
XmlObject FailedTestResult(const XmlObject& runTest, const XmlObject* jobStatus, const std::string& caption,
                           const std::string& details, const std::string& testTime) {
    std::string device = runTest.GetAttributeValue(xmldef::device, xmldef::invalid);
    std::string test = runTest.GetAttributeValue(xmldef::test, xmldef::invalid);
    XmlObject result = NewElement(schedname::testResult);
    if (!testTime.empty())
        result.SetAttribute(xmldef::testTime, testTime);
    result.SetAttribute(schedname::CurrentState, std::string(xmldef::failed));
    result.SetAttribute(xmldef::test, test);
    result.SetAttribute(xmldef::device, device);
    // A null job status and one without currentLoop end in the same "-1"; the pointer is tested
    // first because it is optional.
    result.SetAttribute(schedname::loop,
                        jobStatus ? jobStatus->GetAttributeValue(xmldef::currentLoop, "-1") : std::string("-1"));
    result.SetAttribute(schedname::recordNum, runTest.GetAttributeValue(schedname::recordNum, xmldef::invalid));
    // The caption reuses the fallbacks above: a runTest with device "fan" and no test gives "fan
    // invalid".
    result.SetAttribute(schedname::TestCaption, device + " " + test);
    std::string slot = runTest.GetAttributeValue(schedname::Slot, "");
    // An empty Slot counts as absent, so the result then carries no Slot attribute at all.
    if (!slot.empty())
        result.SetAttribute(schedname::Slot, slot);
    XmlObject error = NewElement(xmldef::error);
    error.SetAttribute(xmldef::caption, caption);
    error.SetAttribute(xmldef::errorCode, std::string("000000"));
    if (!details.empty())
        error.SetContent(details);
    result.AddObject(error);
    return result;
}
