// The timed run of the database, Mesi and memory tests: run values, the
// batch loop and the published parameters.
#include "tc/stress/StressRun.h"

#include "xml/DebugOutput.h"
#include "tc/stress/StressSeams.h"
#include "framework/Test.h"
#include "xml/Translator.h"
#include "tc/stress/stressxml.h"
#include "xml/xmldef.h"

#include <cstdlib>

// Turns a runTest attribute into a bounded number, repeats a pass until a wall-clock deadline, and
// appends parameter descriptions to a test's element. A test reads its values first, then hands
// the loop its seconds and the pass as a callable. The bounds here are the ones enforced at run
// time; those in a PublishedParameter are only text for the element.
const RunValue mesiAndMemoryMinutes = {stressxml::time, "1", 1, 267840};
const RunValue databaseSeconds = {stressxml::time, "60", 1, 36000};
const RunValue databaseMemSize = {stressxml::memSize, "100000", 4096, 0x10000000};
const RunValue memoryMemSize = {stressxml::memSize, "100000", 4096, 0x100000};

std::uint32_t ReadRunValue(const XmlObject& runTest, const RunValue& value) {
    // With memoryMemSize an absent attribute gives 100000, "2000" is raised to 4096 and "2000000"
    // is cut to 1048576. Text without a leading number reads as 0 and takes the lower bound.
    std::uint32_t number =
        static_cast<std::uint32_t>(std::atoi(runTest.GetAttributeValue(value.name, value.absentText).c_str()));
    if (number < value.lowest)
        return value.lowest;
    return number > value.highest ? value.highest : number;
}

bool TimedStressRun(Test& test, std::uint32_t seconds, const std::function<bool()>& pass) {
    bool result = true;
    unsigned lastPercent = 0;
    const std::time_t start = StressSeams::clock();
    const std::time_t end = start + static_cast<std::time_t>(seconds);
    std::time_t now = start;
    std::time_t lastSecond = start;
    std::uint32_t batch = 16;
    while (end > now) {
        for (std::uint32_t i = 0; i < batch; ++i)
            result = pass();
        now = StressSeams::clock();
        if (test.IsCanceled())
            return false;
        if (now == lastSecond) {
            // A batch longer than a second meets a changed clock and is not doubled, so growth
            // ends by itself near that length. Above 0x3FFFFFFF the count is pinned to the largest
            // 32-bit value, since repeated doubling would wrap to 0.
            batch = batch <= 0x3FFFFFFFu ? batch * 2 : 0xFFFFFFFFu;
            dbgprintf("++++++++++ loopcount %d\n", static_cast<int>(batch));
            continue;
        }
        // Ten-percent steps; a batch that overruns a short run stops at 100.
        std::uint64_t elapsed = static_cast<std::uint64_t>(now - start);
        // In a 60-second run, 13 elapsed seconds give 130 / 60 = 2, so 20 percent. The divisor is
        // not 0 here, because a run of 0 seconds never enters the loop.
        std::uint64_t percent = (elapsed * 10 / seconds) * 10;
        if (percent > 100)
            percent = 100;
        if (percent != lastPercent) {
            test.SetProgress(static_cast<unsigned>(percent), 100);
            lastPercent = static_cast<unsigned>(percent);
        }
        lastSecond = now;
    }
    return result;
}

std::string WithParameters(const std::string& testElement, std::initializer_list<PublishedParameter> parameters) {
    XmlObject element(testElement);
    for (const PublishedParameter& info : parameters) {
        std::string caption = Translate(info.captionKey);
        XmlObject parameter;
        parameter.SetTag(xmldef::parameter);
        parameter.AddAttribute(xmldef::name, info.name);
        parameter.AddAttribute(xmldef::caption, caption);
        parameter.AddAttribute(xmldef::description, caption);
        parameter.AddAttribute(xmldef::type, "dword");
        parameter.AddAttribute(xmldef::range, info.range);
        parameter.AddAttribute(xmldef::min, info.min);
        parameter.AddAttribute(xmldef::max, info.max);
        // Written in decimal, while range, min and max keep their text as given: 1048576 stands
        // beside 100000h.
        parameter.AddAttribute(xmldef::defaultValue, std::to_string(info.defaultValue));
        element.AddObject(parameter);
    }
    return element.GetXmlString();
}
