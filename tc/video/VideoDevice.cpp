// The graphics device: its stream, copies and identification.
#include "tc/video/VideoDevice.h"

#include "tc/video/BltTests.h"
#include "tc/video/LineTests.h"
#include "tc/video/PalTest.h"
#include "xml/PersistentClassRegistry.h"
#include "tc/video/Render3DTests.h"
#include "framework/PersistentCopy.h"
#include "tc/video/PolygonTest.h"
#include "tc/video/RectangleTest.h"
#include "framework/Test.h"
#include "xml/Translator.h"
#include "xml/XmlObject.h"
#include "tc/video/videoxml.h"
#include "xml/xmldef.h"

// Streams, copies and describes one graphics device. StreamedStrings fixes the layout that
// ReadAndWrite uses in both directions, so a stream is only readable by code with the same field
// order. DoID turns the fields into an XML element in three steps: a property for each filled
// string in its table, a structure for the timings, and then a new test from each maker in
// GraphicsTests. The fields must be filled before identification, because DoID reads them once and
// an empty field leaves no trace in the element.
static ClassRegistrar<VideoDevice> VideoDeviceClassRegistrar;

VideoDevice::VideoDevice(const std::string& name) : Device(name, true) {}

// Hands out pointers rather than values, so the same loop can write the fields to a stream or read
// into them. The pointers are valid only while this device lives. Moving, adding or removing an
// entry changes the stream layout.
std::vector<std::string*> VideoDevice::StreamedStrings() {
    return {&cardName,
            &deviceName,
            &vesaVersion,
            &cardOEM,
            &vendor,
            &productName,
            &productRevision,
            &monitorManufacturer,
            &monitorID,
            &monitorSerial,
            &monitorYear,
            &monitorWeek,
            &monitorSyncSignal,
            &monitorHorizontal,
            &monitorVertical,
            &gamma,
            &memory,
            &agpSpeed,
            &pciExpressSpeed,
            &busInfo};
}

// The version goes to the base class only; the fields of this class are streamed the same way
// whatever its value. The base part comes first and must stay first for existing streams to be
// read.
void VideoDevice::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    Device::ReadAndWrite(stream, dir, version);
    for (std::string* field : StreamedStrings())
        StreamField(stream, dir, *field);
    // The hardware modes come before the software modes in the stream.
    StreamField(stream, dir, hardwareVideoModes);
    StreamField(stream, dir, softwareVideoModes);
    StreamField(stream, dir, videoTimings);
}

Persistent* VideoDevice::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

// The list is built on the first call and shared by all devices. The lambdas capture nothing,
// which lets them convert to the plain function pointers of TestMaker. The order here is the order
// of the tests in the description. The two video-memory tests are not among them.
const std::vector<VideoDevice::TestMaker>& VideoDevice::GraphicsTests() {
    static const std::vector<TestMaker> makers = {
        [](VideoDevice* device) -> Test* { return new BltTest(device); },
        [](VideoDevice* device) -> Test* { return new PalTest(device); },
        [](VideoDevice* device) -> Test* { return new LineTest(device); },
        [](VideoDevice* device) -> Test* { return new PolygonTest(device); },
        [](VideoDevice* device) -> Test* { return new RectangleTest(device); },
        [](VideoDevice* device) -> Test* { return new Rendering3DTest(device); },
        [](VideoDevice* device) -> Test* { return new Texture3DTest(device); },
        [](VideoDevice* device) -> Test* { return new Transparent3DTest(device); },
        [](VideoDevice* device) -> Test* { return new AnimBltTest(device); },
        [](VideoDevice* device) -> Test* { return new AnimLineTest(device); },
    };
    return makers;
}

void VideoDevice::DoID(XmlObject& device, bool full) {
    device.SetAttribute(xmldef::class_x, videoxml::graphics);
    device.SetAttribute(xmldef::category, Translate(videoxml::graphics));
    // The device's own caption is set on every identification; only a full one also copies it to
    // the element's caption and description.
    SetCaption(Translate("Video Device"));
    if (full) {
        device.SetAttribute(xmldef::caption, GetCaption());
        device.SetAttribute(xmldef::description, GetCaption());
    }

    struct Row {
        const char* name;
        const char* caption;
        // A reference to the member, so the table copies no strings and must not outlive this
        // call.
        const std::string& value;
        int flags;
    };
    // The name is the fixed key of a property and stays untranslated; the caption is translated
    // when the row is written. The card name, the device name and both mode lists have no row.
    const Row rows[] = {
        {videoxml::vesaVersion, "VESA version detected", vesaVersion, xafTechnical},
        {videoxml::cardOEM, "OEM Manufacturer", cardOEM, 0},
        {videoxml::vendor, "Vendor", vendor, 0},
        {videoxml::productName, "Product name", productName, 0},
        {videoxml::agpSpeed, "AGP Speed", agpSpeed, 0},
        {videoxml::pciExpressSpeed, "PCI Express Speed", pciExpressSpeed, 0},
        {videoxml::busInfo, "Bus Information", busInfo, 0},
        {videoxml::productRevision, "Product revision", productRevision, xafTechnical},
        {videoxml::memory, "Memory", memory, 0},
        {videoxml::monitorManufacturer, "Monitor Manufacturer", monitorManufacturer, 0},
        {videoxml::monitorID, "Monitor ID", monitorID, xafTechnical},
        {videoxml::monitorSerial, "Monitor serial number", monitorSerial, xafTechnical},
        {videoxml::monitorYear, "Year Manufactured", monitorYear, xafTechnical},
        {videoxml::monitorWeek, "Week Manufactured", monitorWeek, xafTechnical},
        {videoxml::monitorSyncSignal, "Synchronization signal type", monitorSyncSignal, xafTechnical},
        {videoxml::monitorHorizontal, "Horizontal dimension (max)", monitorHorizontal, xafTechnical},
        {videoxml::monitorVertical, "Vertical dimension (max)", monitorVertical, xafTechnical},
        {videoxml::gamma, "Gamma", gamma, xafTechnical},
    };
    // A field that discovery left empty gives no property at all, so a card without an AGP speed
    // shows no blank AGP line.
    for (const Row& row : rows)
        if (!row.value.empty())
            device.AddProperty(row.name, Translate(row.caption), row.value, row.flags);

    // The timings share one structure. Two timings give one structure holding two properties with
    // the same name and a blank caption, told apart only by their value and order.
    if (!videoTimings.empty()) {
        XmlObject timings;
        timings.SetTag(xmldef::structure);
        timings.AddAttribute(xmldef::name, videoxml::videoTimings);
        timings.AddAttribute(xmldef::caption, Translate("Video Timings"));
        for (const std::string& timing : videoTimings)
            timings.AddProperty(videoxml::videotiming, " ", timing, xafHexData);
        device.AddObject(timings);
    }

    for (TestMaker make : GraphicsTests()) {
        // The same test object goes to the device and into the description, so what the element
        // shows is the test that the device holds. The flag is set first, before either of them
        // gets the test.
        Test* test = make(this);
        test->SetRunSingleThreadedOnly(true);
        AddTest(test);
        device.AddObject(test->GetXmlElement());
    }
}
