// The failed test result that the engine makes itself, for a test that no
// component ran to its end.
#pragma once

#include "xml/XmlObject.h"

#include <string>

// A testResult for the runTest element: its device, test and recordNum
// ("invalid" when absent) and Slot (when set), CurrentState "failed", the
// loop of the job status's currentLoop ("-1" when there is no job status or
// it has none), TestCaption device + " " + test, and one error element with
// the caption, errorCode "000000" and the details as its text. A testTime,
// when given, is the first attribute. The caller holds StatusMutex and then
// CommandObjectMutex.
XmlObject FailedTestResult(const XmlObject& runTest, const XmlObject* jobStatus, const std::string& caption,
                           const std::string& details, const std::string& testTime = std::string());
