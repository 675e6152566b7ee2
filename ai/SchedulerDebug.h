// The scheduler's debug files, written to the working directory only while
// debug output is on; every write replaces the file's whole contents.
#pragma once

#include "xml/XmlObject.h"

#include <string>

// Writes the element's XML text to the file.
void WriteDebugDump(const char* fileName, const XmlObject& element);
// The latest line of the scheduler's trace, in "ExecuteNextTest.log".
void WriteDebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WriteDebugLogText(const std::string& text);
// The latest line of the status-update trace, in "supevent.log" (and the
// scheduler's trace).
void WriteSupEventLog(const char* text);
