// The timed run that the database, Mesi and memory tests share: the run
// values read from the runTest element, and the loop that repeats a pass in
// doubling batches until the chosen time is up, reporting progress in steps
// of ten percent.
#pragma once

#include "xml/XmlObject.h"

#include <cstdint>
#include <functional>
#include <string>

class Test;

// One run value: the attribute, its text when absent, its bounds.
struct RunValue {
    const char* name;
    const char* absentText;
    std::uint32_t lowest;
    std::uint32_t highest;
};

// The attribute's text through atoi, taken as unsigned 32 bits and bounded
// (so a negative number takes the upper bound).
std::uint32_t ReadRunValue(const XmlObject& runTest, const RunValue& value);

// The run values of each test.
extern const RunValue mesiAndMemoryMinutes;  // time, minutes
extern const RunValue databaseSeconds;       // time, seconds
extern const RunValue databaseMemSize;       // MemSize, bytes per buffer
extern const RunValue memoryMemSize;         // MemSize, largest buffer tried

// Repeats the pass for the given seconds: batches of 16, doubled while a
// batch ends within the clock second of the last reading that changed. The
// clock is read and the cancel flag looked at between batches; a cancel
// ends the run at once (the framework reports it aborted). A pass's
// exception leaves the run. True when every pass passed.
bool TimedStressRun(Test& test, std::uint32_t seconds, const std::function<bool()>& pass);

// One published parameter: a parameter element with name, caption,
// description, type, range, min, max and defaultValue.
struct PublishedParameter {
    const char* name;
    const char* captionKey;
    const char* range;
    const char* min;
    const char* max;
    unsigned defaultValue;
};

// The test's element with the parameters appended in order.
std::string WithParameters(const std::string& testElement, std::initializer_list<PublishedParameter> parameters);
