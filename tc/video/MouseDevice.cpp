// The pointing device's stream, copies and identification, and the pointer
// test's run.
#include "tc/video/MouseDevice.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "tc/video/MouseGlutTest.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "xml/Translator.h"
#include "xml/XmlObject.h"
#include "tc/video/mousexml.h"
#include "xml/xmldef.h"

// Streams and describes a pointing device whose settings are held as text, and runs the operator
// test attached to it. Identification turns the settings that have text into properties, then
// creates the pointer test and puts its description into the same element. A run prompts the
// operator, hands control to the GLUT window and turns the window's outcome into true, false or an
// error.
static ClassRegistrar<MouseDevice> MouseDeviceClassRegistrar;
static ClassRegistrar<PointerTest> PointerTestClassRegistrar;

MouseDevice::MouseDevice(const std::string& name) : Device(name, true) {}

// Zero becomes "0", which is not empty, so DoID lists a number once it has been set, while one
// never set stays empty and is left out.
std::string MouseDevice::Setiota(int value) { return std::to_string(value); }

void MouseDevice::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    Device::ReadAndWrite(stream, dir, version);
    // Reading and writing share this one sequence, so the order of the fields is the stream's
    // layout; moving or dropping one shifts everything read after it from an existing stream.
    for (std::string* field : {&irq, &xemu3, &device, &fullName, &mouseType, &xMouseType})
        StreamField(stream, dir, *field);
    StreamField(stream, dir, reserved);
    for (std::string* field : {&baudRate, &sampleRate, &resolution, &emulate3Timeout})
        StreamField(stream, dir, *field);
}

Persistent* MouseDevice::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

const char* MouseDevice::GetClassName() const { return mousexml::mouseDevice; }

void MouseDevice::DoID(XmlObject& element, bool) {
    element.SetAttribute(xmldef::category, Translate("Input Devices") + "|" + Translate("Mouse"));
    element.SetAttribute(xmldef::caption, GetCaption());
    element.SetAttribute(xmldef::description, GetDescription());
    struct Row {
        const char* name;
        const char* caption;
        const std::string& value;
    };
    // The "Type" row shows fullName; mouseType is streamed but not listed here.
    const Row rows[] = {
        {mousexml::irq, "IRQ", irq},
        {mousexml::xemu3, "Emulate 3 Buttons", xemu3},
        {mousexml::xMouseType, "Protocol", xMouseType},
        {mousexml::mouseType, "Type", fullName},
        {mousexml::device, "device driver", device},
        {mousexml::baudRate, "Baud Rate", baudRate},
        {mousexml::sampleRate, "Sample Rate", sampleRate},
        {mousexml::resolution, "Resolution", resolution},
        {mousexml::emulate3Timeout, "Emulation Timeout", emulate3Timeout},
    };
    for (const Row& row : rows)
        if (!row.value.empty())
            element.AddProperty(row.name, Translate(row.caption), row.value, 0);

    PointerTest* test = new PointerTest(this);
    AddTest(test);
    element.AddObject(test->GetXmlElement());
}

PointerTest::PointerTest(MouseDevice* device) : Test(mousexml::pointerTest, device) {
    SetCaption(Translate("Mouse Pointer Test"));
    SetDescription(Translate("Verifies that the mouse ball and buttons function properly"));
    SetInteractive(true);
    SetQuickMask(true);
    SetCompleteMask(true);
    SetRunSingleThreadedOnly(true);
    SetFieldTest(true);
}

// The version passed in is ignored: the base gets 0, and the test adds no fields of its own.
void PointerTest::ReadAndWrite(ptstream& stream, direction dir, unsigned) { Test::ReadAndWrite(stream, dir, 0); }

Persistent* PointerTest::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

std::string PointerTest::GetXmlString() const { return XmlObject(Test::GetXmlString()).GetXmlString(); }

// Null when the test has no device or one of another class.
MouseDevice* PointerTest::GetMouseDevice() { return dynamic_cast<MouseDevice*>(GetDevice()); }

bool PointerTest::DoRun(const XmlObject&) {
    MouseGlutTest window;
    window.SetCancelCheck([this] { return IsCanceled(); });
    PromptUser(Translate("Move the cursor to each mouse and click the designated button. Press OK to begin testing."),
               Translate("OK"), "", "", "");
    if (IsCanceled())
        return false;
    window.GlutStart();
    // Cancellation is looked at before the result, so a cancelled run returns false instead of
    // raising the error below, which is left for a window that ended without a pass.
    if (window.WasCanceled())
        return false;
    if (window.TestPassed())
        return true;
    throw JvrError("mouse button not detected", "");
}
