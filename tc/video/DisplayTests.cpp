// The display and monitor-identification tests.
#include "tc/video/DisplayTests.h"

#include "xml/PersistentClassRegistry.h"
#include "tc/video/VideoDevice.h"
#include "tc/video/videoxml.h"

// Registers two tests whose procedures open no window. One writes a warning and fails; the other
// decides from what the video device already holds about its monitor, so it depends on those
// fields being filled before it runs.
static ClassRegistrar<DisplayTest> DisplayTestClassRegistrar;
static ClassRegistrar<MonitorIdentificationTest> MonitorIdentificationTestClassRegistrar;

std::ostream& operator<<(std::ostream& stream, const JvrWarning& warning) { return stream << warning.GetXml(); }

DisplayTest::DisplayTest(Device* device)
    : PlainGraphicsTest(videoxml::displayTest, "Display Test", "This test verifies the display output", device) {}

bool DisplayTest::DoRun(const XmlObject&) {
    output << JvrWarning("Not Implemented", "") << "\n";
    return false;
}

MonitorIdentificationTest::MonitorIdentificationTest(Device* device)
    : PlainGraphicsTest(videoxml::monitorIdentificationTest, "Monitor Identification Test",
                        "This test verifies the presence of a monitor and reports the specific monitor type", device) {}

bool MonitorIdentificationTest::DoRun(const XmlObject&) {
    // The cast gives null for a missing device or one of another kind; both then end in the error
    // below.
    const VideoDevice* device = dynamic_cast<const VideoDevice*>(GetDevice());
    if (device && !device->GetMonitorSerial().empty())
        return true;
    // The maker alone is enough, for a monitor without a serial number.
    if (device && !device->GetMonitorManufacturer().empty())
        return true;
    throw JvrError("Monitor was not detected", "");
}
