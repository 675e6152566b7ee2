// Two tests that the class registry creates and streams but discovery never
// attaches: the display test, which has no procedure and fails with a
// "Not Implemented" warning in its output, and the monitor identification,
// which passes when discovery found the monitor's serial number or maker.
#pragma once

#include "tc/video/GraphicsTest.h"
#include "platform/jvrcommon/base/JvrError.h"

#include <ostream>

// Writes the warning's XML text.
std::ostream& operator<<(std::ostream& stream, const JvrWarning& warning);

class DisplayTest : public PlainGraphicsTest<DisplayTest> {
public:
    DisplayTest() = default;
    DisplayTest(const DisplayTest&) = default;
    explicit DisplayTest(Device* device);
    const char* GetRealClassName() const override { return "DisplayTest"; }
    // One warning line in the output; false.
    bool DoRun(const XmlObject& request) override;
};

class MonitorIdentificationTest : public PlainGraphicsTest<MonitorIdentificationTest> {
public:
    MonitorIdentificationTest() = default;
    MonitorIdentificationTest(const MonitorIdentificationTest&) = default;
    explicit MonitorIdentificationTest(Device* device);
    const char* GetRealClassName() const override { return "MonitorIdentificationTest"; }
    // True with a monitor serial or maker; raises "Monitor was not detected"
    // otherwise, and also when the test belongs to no graphics device.
    bool DoRun(const XmlObject& request) override;
};
