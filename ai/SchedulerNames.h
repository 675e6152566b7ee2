// Names the scheduler writes and reads, and the small helpers its parts
// share. States are compared as exact strings; attribute names match in any
// case, and a name keeps the spelling of its first write.
#pragma once

#include "platform/jvrcommon/base/JvrError.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <string>

namespace schedname {

const char* const CurrentState = "CurrentState";
const char* const OperationCaption = "OperationCaption";
const char* const recordNum = "recordNum";
const char* const loop = "loop";
const char* const Slot = "Slot";
const char* const TestCaption = "TestCaption";
const char* const PercentComplete = "percentComplete";
const char* const ThreadStatus = "ThreadStatus";
const char* const ForceTimeUpdate = "ForceTimeUpdate";
const char* const diagUpdate = "diagUpdate";
const char* const runTest = "runTest";
const char* const testResult = "testResult";
// Caption of the job status's error element for a log that could not be
// written.
const char* const logWriteFailure = "Unable to write to file";

}  // namespace schedname

inline bool IsOneOf(const std::string& state, const char* a, const char* b, const char* c = nullptr) {
    return state == a || state == b || (c && state == c);
}

// "<diagOutput type='Exception'/>" holding the error's own element.
std::string ExceptionReply(const JvrError& error);
