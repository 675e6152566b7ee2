// The display and monitor-identification tests: made by the class registry
// and streamed inside their device, the display test's warning on every
// try, and the monitor test passing on a serial or a maker alone.
#include "tc/video/tests/VideoComponentHost.h"

#include "tc/video/DisplayTests.h"
#include "xml/PersistentClassRegistry.h"
#include "testsupport/StreamRoundTrip.h"
#include "tc/video/VideoDevice.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Both keys must be registered under the same name that the made object reports. The second half
// then looks the tests up by those names in a copied device, where the casts to the concrete types
// show that the copy holds real tests of each class.
TEST(DisplayTests, TheRegistryMakesThemAndTheyStreamInsideTheirDevice) {
    for (const char* key : {"DisplayTest", "MonitorIdentificationTest"}) {
        const ClassRegistration* registration = PersistentClassRegistry::FindClassRegistration(key);
        ASSERT_NE(nullptr, registration) << key;
        // The factory hands back a raw pointer, so the unique_ptr takes ownership and frees the
        // object on each pass of the loop.
        std::unique_ptr<Persistent> made(registration->GetObjectFactory()());
        ASSERT_TRUE(made) << key;
        EXPECT_EQ(std::string(key), made->GetRealClassName());
    }

    VideoComponentHost host;
    VideoDevice device("Video");
    // The copied monitor test can only pass further down if this serial comes through the stream,
    // since no maker is set here.
    device.SetMonitorSerial("000171");
    device.AddTest(new DisplayTest(&device));
    device.AddTest(new MonitorIdentificationTest(&device));
    std::unique_ptr<VideoDevice> copy = StreamRoundTrip<VideoDevice>(device);
    ASSERT_TRUE(copy);
    auto* display = dynamic_cast<DisplayTest*>(copy->FindTest("DisplayTest"));
    auto* monitor = dynamic_cast<MonitorIdentificationTest*>(copy->FindTest("MonitorIdentificationTest"));
    ASSERT_NE(nullptr, display);
    ASSERT_NE(nullptr, monitor);
    EXPECT_EQ("Display Test", display->GetCaption());
    EXPECT_EQ("This test verifies the presence of a monitor and reports the specific monitor type",
              monitor->GetDescription());
    // The streamed test has to point at the copy that holds it, not at the device it was written
    // from.
    EXPECT_EQ(copy.get(), monitor->GetDevice());
    EXPECT_TRUE(monitor->DoRun(XmlObject()));
    XmlObject element(display->GetXmlString());
    EXPECT_EQ("1", element.GetAttributeValue("interactive", ""));
    EXPECT_EQ("1", element.GetAttributeValue("singleThread", ""));
    EXPECT_EQ("0", element.GetAttributeValue("quick", ""));
    EXPECT_TRUE(display->LocksDevice());
}

TEST(DisplayTests, TheDisplayTestWritesOneWarningLinePerTryAndFails) {
    VideoComponentHost host;
    VideoDevice* device = new VideoDevice("Video");
    host.AddDevice(device);
    DisplayTest* test = new DisplayTest(device);
    device->AddTest(test);
    XmlObject command;
    command.SetTag("runTest");
    command.SetAttribute("retries", "3");
    XmlObject result = test->RunForResult(command);
    EXPECT_EQ("failed", result.GetAttributeValue("currentState", "")) << result.GetXmlString();
    // The expected line is built with the same class instead of being spelled out. The check that
    // it is not empty keeps the last comparison from being met by bare line breaks.
    std::string warning = JvrWarning("Not Implemented", "").GetXml();
    EXPECT_FALSE(warning.empty());
    // Drops what the run with retries wrote, so the two direct calls below account for the whole
    // output: two warnings, each ending in a line break.
    test->ClearOutput();
    EXPECT_FALSE(test->DoRun(command));
    EXPECT_FALSE(test->DoRun(command));
    EXPECT_EQ(warning + "\n" + warning + "\n", test->GetOutputText());
}

TEST(DisplayTests, TheMonitorTestPassesOnASerialOrAMakerAlone) {
    struct Case {
        const char* what;
        const char* serial;
        const char* maker;
        bool passes;
    } cases[] = {
        {"serial and maker", "000171", "GEN", true},
        {"serial alone", "000171", "", true},
        {"maker alone", "", "GEN", true},
        {"neither", "", "", false},
    };
    VideoComponentHost host;
    for (const Case& c : cases) {
        // A new device for each row keeps a serial or maker from carrying over into the next one.
        VideoDevice device("Video");
        device.SetMonitorSerial(c.serial);
        device.SetMonitorManufacturer(c.maker);
        MonitorIdentificationTest test(&device);
        if (c.passes) {
            EXPECT_TRUE(test.DoRun(XmlObject())) << c.what;
            continue;
        }
        // Caught by hand because the caption is checked too; a return without an exception is
        // recorded as a failure.
        try {
            test.DoRun(XmlObject());
            ADD_FAILURE() << c.what << ": passed";
        } catch (const JvrError& error) {
            EXPECT_EQ("Monitor was not detected", error.GetCaption()) << c.what;
        }
    }
    // Made without a device, so there is no serial or maker to read, and the run must end in a
    // JvrError.
    MonitorIdentificationTest orphan;
    EXPECT_THROW(orphan.DoRun(XmlObject()), JvrError);
}

}  // namespace
