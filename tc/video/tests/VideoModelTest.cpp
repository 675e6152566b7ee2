// The video component's model without a display: the window's tables and
// drawing helpers, the graphics device's and the pointing device's reports,
// streams and copies.
#include "tc/video/GlutTest.h"
#include "tc/video/MouseDevice.h"
#include "tc/video/MouseGlutTest.h"
#include "tc/video/VideoDevice.h"
#include "tc/video/tests/VideoComponentHost.h"

#include "testsupport/StreamRoundTrip.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Reaches the graphics device's fields that discovery never sets.
class VideoDeviceFields {
public:
    // The pointers lead into the device itself: writing through them changes its fields, and they
    // are valid only while the device lives. Their order is what pairs a field with its
    // counterpart in a copy.
    static std::vector<std::string*> All(VideoDevice& device) { return device.StreamedStrings(); }
};

namespace {

using namespace gluttest;

// Values 0 to 9 are kept, and 10 to 15 are brought back into range by taking off 6, so 13 gives 7.
// As a result 4 to 9 each have two raw values and 0 to 3 have one.
TEST(GlutTables, DigitsFromRawValues) {
    const int expected[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 4, 5, 6, 7, 8, 9};
    for (int raw = 0; raw < 16; ++raw)
        EXPECT_EQ(expected[raw], DigitFromRaw(raw)) << raw;
}

// Each axis is half the screen minus half the window: 1024/2 - 500/2 = 262. A half of 0 is
// replaced by 320 across or 240 down, each axis on its own, so a screen of 0x768 with a 384x270
// window gives 320 - 192 = 128 and 384 - 135 = 249. A window larger than the fallback screen gets
// a negative position, as in 240 - 250 = -10.
TEST(GlutTables, WindowPositionCentredAndAScreenOfZeroUses320By240) {
    struct Case {
        int screenWidth, screenHeight, width, height, x, y;
    } cases[] = {
        {1024, 768, 500, 500, 262, 134}, {0, 0, 500, 500, 70, -10},  {0, 768, 384, 270, 128, 249},
        {1024, 0, 384, 270, 320, 105},   {1, 1, 100, 100, 270, 190},  // a centre of 0 by integer division
    };
    for (const Case& c : cases) {
        int x = -1, y = -1;
        InitialWindowPosition(c.screenWidth, c.screenHeight, c.width, c.height, &x, &y);
        EXPECT_EQ(c.x, x) << c.screenWidth << "x" << c.screenHeight;
        EXPECT_EQ(c.y, y) << c.screenWidth << "x" << c.screenHeight;
    }
}

// The width is 9 for each character plus 32, so 30 characters take 302 and 31 take 311. The box is
// centred with integer division, (1024 - 302) / 2 = 361 and (768 - 47) / 2 = 360, and the text
// starts 16 to the right of its corner and 18 further in y, at 377 and 378.
TEST(GlutTables, PromptBoxOfTheDigitPrompt) {
    char text[64];
    std::snprintf(text, sizeof text, splashFormat, '7');
    // Ties the length of 30 used in the rows to the real prompt; if the format text changes, this
    // fails before the boxes are compared.
    ASSERT_EQ(30u, std::string(text).size());
    struct Case {
        // In the 100x40 row the window is smaller than the box, so the corner is negative: (40 -
        // 47) / 2 is -3 in C++, where rounding down would give -4.
        int windowWidth, windowHeight, length;
        SplashBox box;
    } cases[] = {
        {1024, 768, 30, {361, 360, 302, 47, 377, 378}},
        {1024, 768, 31, {356, 360, 311, 47, 372, 378}},
        {500, 500, 30, {99, 226, 302, 47, 115, 244}},
        {100, 40, 30, {-101, -3, 302, 47, -85, 15}},  // rounds toward zero
    };
    for (const Case& c : cases) {
        SplashBox box = SplashBoxFor(c.windowWidth, c.windowHeight, c.length);
        EXPECT_EQ(c.box.x0, box.x0);
        EXPECT_EQ(c.box.y0, box.y0);
        EXPECT_EQ(c.box.width, box.width);
        EXPECT_EQ(c.box.height, box.height);
        EXPECT_EQ(c.box.textX, box.textX);
        EXPECT_EQ(c.box.textY, box.textY);
    }
}

TEST(GlutTables, ColourRamp) {
    fcolorinterp ramp;
    ramp.init(fcolor(0, 0, 0), fcolor(1, 1, 1), 0, 32);
    fcolor middle = ramp.color(16);
    EXPECT_FLOAT_EQ(0.5f, middle.r);
    EXPECT_FLOAT_EQ(0.5f, middle.g);
    EXPECT_FLOAT_EQ(0.5f, middle.b);

    fcolorinterp fresh;
    EXPECT_FLOAT_EQ(1.0f, fresh.color(1).g);  // default: black to white over 0..1
    fcolorinterp down;
    // One channel falls, one stays and one rises, so mixing up the ends or the channels shows in
    // the result.
    down.init(fcolor(1, 0.5f, 0), fcolor(0, 0.5f, 1), 10, 20);
    // The argument counts from the low end of the range and is not a value inside it: 2.5 out of
    // the span 20 - 10 is a quarter of the way, which takes red from 1 to 0.75 and blue from 0 to
    // 0.25.
    fcolor quarter = down.color(2.5f);
    EXPECT_FLOAT_EQ(0.75f, quarter.r);
    EXPECT_FLOAT_EQ(0.5f, quarter.g);
    EXPECT_FLOAT_EQ(0.25f, quarter.b);
}

TEST(GlutTables, ABitmapWithoutPixelsDrawsNothing) {
    // No GL context exists in this process: a GL call would fault.
    GlBitmap empty;
    empty.Draw(10, 10);
    // A size without pixels must count as empty too, so a check of the width and height alone
    // would not be enough.
    GlBitmap sized(92, 85, nullptr);
    sized.Draw(0, 0);
    EXPECT_EQ(nullptr, sized.pixels);
}

TEST(MousePictures, ThreePicturesOfAMouseThatDifferOnlyInTheirButtons) {
    const GlBitmap* pictures[] = {&MouseGlutTest::bmUp, &MouseGlutTest::bmLeftDown, &MouseGlutTest::bmRightDown};
    for (const GlBitmap* p : pictures) {
        EXPECT_EQ(92, p->width);
        EXPECT_EQ(85, p->height);
        // Fatal, because the loops below read the pixels directly.
        ASSERT_NE(nullptr, p->pixels);
    }
    // Packs one pixel as 0xRRGGBB. Rows follow each other without padding at three bytes a pixel,
    // so x = 1, y = 2 in a picture 92 wide starts at byte (2 * 92 + 1) * 3 = 555.
    auto Pixel = [](const GlBitmap& b, int x, int y) {
        const unsigned char* p = b.pixels + (y * b.width + x) * 3;
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    // The last of these counts the pixels that differ from the released picture in both pressed
    // pictures. It has to stay 0, which means that the areas changed by the two buttons do not
    // overlap.
    int darkRedLeft = 0, darkRedRight = 0, differentLeft = 0, differentRight = 0, leftHalfRight = 0;
    for (int y = 0; y < 85; ++y)
        for (int x = 0; x < 92; ++x) {
            int up = Pixel(MouseGlutTest::bmUp, x, y);
            int left = Pixel(MouseGlutTest::bmLeftDown, x, y);
            int right = Pixel(MouseGlutTest::bmRightDown, x, y);
            // The released picture holds no pixel of this colour, so each one counted below
            // belongs to a pressed button.
            EXPECT_NE(0x800000, up);
            darkRedLeft += left == 0x800000;
            darkRedRight += right == 0x800000;
            differentLeft += left != up;
            differentRight += right != up;
            if (left != up && right != up)
                ++leftHalfRight;
        }
    EXPECT_GT(darkRedLeft, 50);
    EXPECT_GT(darkRedRight, 50);
    EXPECT_GT(differentLeft, 0);
    EXPECT_EQ(0, leftHalfRight);                             // each pressed picture changes its own button only
    EXPECT_EQ(0xFFFFFF, Pixel(MouseGlutTest::bmUp, 91, 0));  // white ground
}

// ---- streams ----

TEST(VideoDeviceStream, TwentyFieldsAndThreeListsReadBackWithHardwareModesFirst) {
    VideoDevice device("Video");
    std::vector<std::string*> fields = VideoDeviceFields::All(device);
    // Fatal, and a reminder too: a string added to or removed from the list changes this count.
    ASSERT_EQ(20u, fields.size());
    // Each field gets a text of its own, so two fields read back in swapped order are noticed.
    for (size_t i = 0; i < fields.size(); ++i)
        *fields[i] = "field" + std::to_string(i);
    device.AddSoftwareVideoMode("1024x768");
    device.AddSoftwareVideoMode("800x600");
    // Added after the software modes and still expected before them in the bytes, so the stream's
    // order cannot come from the order of the calls. The text occurs nowhere else, which lets find
    // locate it.
    device.AddHardwareVideoMode("HWMODE-A");
    device.AddVideoTimings("t1");
    device.AddVideoTimings("t2");
    device.AddVideoTimings("t3");

    std::string bytes;
    // Gives both the object read back and the raw bytes; the bytes are needed because the order of
    // the parts cannot be seen from the copy.
    std::unique_ptr<VideoDevice> copy = StreamRoundTrip<VideoDevice>(device, &bytes);
    ASSERT_TRUE(copy);
    std::vector<std::string*> read = VideoDeviceFields::All(*copy);
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(*fields[i], *read[i]) << i;
    EXPECT_EQ(device.GetSoftwareSupportedVideoModes(), copy->GetSoftwareSupportedVideoModes());
    EXPECT_EQ(device.GetHardwareVideoModes(), copy->GetHardwareVideoModes());
    EXPECT_EQ(device.GetVideoTimings(), copy->GetVideoTimings());
    EXPECT_EQ(device.GetName(), copy->GetName());
    // The two comparisons together fix the layout: the last string field, then the hardware modes,
    // then the software modes. Streams written with another order would not read back into the
    // same lists.
    EXPECT_LT(bytes.find("HWMODE-A"), bytes.find("1024x768"));
    EXPECT_LT(bytes.find("field19"), bytes.find("HWMODE-A"));

    VideoDevice assigned;
    assigned.CopyFromPointer(&device);
    // Checks that assignment carries the lists and not just the strings; at() throws when the list
    // is too short.
    EXPECT_EQ("t3", assigned.GetVideoTimings().at(2));
}

TEST(MouseDeviceStream, EverySettingReadsBackAndTheTestStreamsAsATest) {
    MouseDevice device("mouse");
    device.SetIRQ("12");
    device.SetXEMU3("yes");
    device.SetDevice("/dev/psaux");
    device.SetFullName("PS/2 Mouse");
    device.SetMouseType("ps2");
    device.SetXMouseType("IMPS/2");
    device.SetBaudRate(1200);
    device.SetSampleRate(100);
    // A negative value shows that the sign survives the stream.
    device.SetResolution(-4);
    device.SetEmulate3Timeout(50);
    device.SetCaption("Mouse");
    XmlObject element;
    element.SetTag("device");
    // The device and its copy are identified in the same way, so comparing the two XML texts
    // compares every reported setting at once.
    device.DoID(element, false);

    std::unique_ptr<MouseDevice> copy = StreamRoundTrip<MouseDevice>(device);
    ASSERT_TRUE(copy);
    XmlObject again;
    again.SetTag("device");
    copy->DoID(again, false);
    EXPECT_EQ(element.GetXmlString(), again.GetXmlString());
    // Checked through the getter because identification has no property for the mouse type, so a
    // loss in the stream would not show in the XML comparison above.
    EXPECT_EQ("ps2", copy->GetMouseType());
    EXPECT_EQ("IMPS/2", copy->GetXMouseType());

    // The test streams inside its device and comes back as a pointer test.
    PointerTest* test = dynamic_cast<PointerTest*>(device.FindTest("pointerTest"));
    PointerTest* testCopy = dynamic_cast<PointerTest*>(copy->FindTest("pointerTest"));
    ASSERT_NE(nullptr, test);
    ASSERT_NE(nullptr, testCopy);
    // The restored test has to refer to the device it was read with; a pointer to the original
    // would tie the copy to an object with a lifetime of its own.
    EXPECT_EQ(copy.get(), testCopy->GetMouseDevice());
    EXPECT_EQ(test->GetXmlString(), testCopy->GetXmlString());
}

// ---- identification ----

std::vector<std::string> ChildSummary(const XmlObject& element) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < element.GetNumberOfObjects(); ++i) {
        const XmlObject* child = element.GetObjectAt(i);
        out.push_back(child->GetTag() + ":" + child->GetAttributeValue("name", ""));
    }
    return out;
}

// With catalog false the element describes a discovered device with its own texts; with true it is
// the catalog form.
XmlObject Identify(Device& device, bool catalog) { return XmlObject(device.ID(catalog)); }

TEST(VideoDeviceIdentification, PropertiesOnlyForFilledFieldsThenTimings) {
    VideoComponentHost host;
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the rows cannot capture anything and work on
        // the device passed to them.
        void (*fill)(VideoDevice&);
        std::vector<std::string> children;
    } cases[] = {
        {"card name and bus info only",
         [](VideoDevice& d) {
             // The card name has no property of its own, so this row expects a single child, for
             // the bus info.
             d.SetCardName("Embedded VGA Controller");
             d.SetBusInfo("Bus 2, Device 0, Function 0");
         },
         {"property:BusInfo"}},
        {"three timings",
         [](VideoDevice& d) {
             d.AddVideoTimings("a");
             d.AddVideoTimings("b");
             d.AddVideoTimings("c");
         },
         {"structure:VideoTimings"}},
        {"every probe field",
         [](VideoDevice& d) {
             // The setters run in nearly the reverse of the expected order, which shows that the
             // report has a fixed order of its own.
             d.SetGamma("2.2");
             d.SetMonitorVertical("32");
             d.SetMonitorHorizontal("52");
             d.SetMonitorSyncSignal("analog");
             d.SetMonitorWeek("12");
             d.SetMonitorYear("2024");
             d.SetMonitorSerial("171");
             d.SetMonitorID("0x4A31");
             d.SetMonitorManufacturer("GEN");
             d.SetMemory("16 MB");
             d.SetBusInfo("b");
             d.SetProductRevision("0x41");
             d.SetProductName("p");
             d.SetVendor("v");
             d.SetVesaVersion("3.0");
         },
         {"property:VesaVersion", "property:Vendor", "property:ProductName", "property:BusInfo",
          "property:ProductRevision", "property:Memory", "property:MonitorManufacturer", "property:MonitorID",
          "property:MonitorSerial", "property:MonitorYear", "property:MonitorWeek", "property:MonitorSyncSignal",
          "property:MonitorHorizontal", "property:MonitorVertical", "property:Gamma"}},
    };
    // Every device then carries the graphics tests, in their order.
    const std::vector<std::string> tests = {
        "test:BltTest",         "test:PalTest",          "test:LineTest",      "test:PolygonTest",
        "test:RectangleTest",   "test:Rendering3DTest",  "test:Texture3DTest", "test:Transparent3DTest",
        "test:AnimatedBltTest", "test:AnimatedLineTest",
    };
    for (const Case& c : cases) {
        VideoDevice device("Video");
        c.fill(device);
        XmlObject element = Identify(device, false);
        // The expected children are the row's own ones followed by the ten tests, so a test placed
        // before a property fails as well.
        std::vector<std::string> expected = c.children;
        expected.insert(expected.end(), tests.begin(), tests.end());
        EXPECT_EQ(expected, ChildSummary(element)) << c.what;
        EXPECT_EQ("Graphics", element.GetAttributeValue("class", "")) << c.what;
        EXPECT_EQ("Graphics", element.GetAttributeValue("category", "")) << c.what;
    }

    VideoDevice timed("Video");
    for (const char* t : {"640x480@60", "800x600@60", "1024x768@60"})
        timed.AddVideoTimings(t);
    XmlObject element = Identify(timed, false);
    const XmlObject* timings = element.FindFirstMatch("structure", "@name='VideoTimings'");
    // Fatal, because the pointer is used next. It leads into element, which therefore has to stay
    // alive until the loop ends.
    ASSERT_NE(nullptr, timings);
    EXPECT_EQ("Video Timings", timings->GetAttributeValue("caption", ""));
    ASSERT_EQ(3u, timings->GetNumberOfObjects());
    const char* expected[] = {"640x480@60", "800x600@60", "1024x768@60"};
    for (unsigned i = 0; i < 3; ++i) {
        // All timings share one name, so a timing can be told from its neighbours just by its
        // value and position.
        const XmlObject* p = timings->GetObjectAt(i);
        EXPECT_EQ("videotiming", p->GetAttributeValue("name", ""));
        EXPECT_EQ(" ", p->GetAttributeValue("caption", ""));
        EXPECT_EQ(expected[i], p->GetAttributeValue("value", ""));
        // Requires some text here without fixing its content, so its wording can change without
        // breaking the test.
        EXPECT_NE("", p->GetAttributeValue(xmldef::hexData, "")) << p->GetXmlString();
    }
    const XmlObject* vesa = nullptr;
    VideoDevice probed("Video");
    probed.SetVesaVersion("3.0");
    // Kept in a named variable because the search below returns a pointer into it; a temporary
    // would be gone before the checks.
    XmlObject probedElement = Identify(probed, false);
    vesa = probedElement.FindFirstMatch("property", "@name='VesaVersion'");
    ASSERT_NE(nullptr, vesa);
    EXPECT_EQ("VESA version detected", vesa->GetAttributeValue("caption", ""));
    EXPECT_NE("", vesa->GetAttributeValue(xmldef::techDetail, "")) << vesa->GetXmlString();
}

TEST(VideoDeviceIdentification, CatalogFormCarriesVideoDeviceIdentificationKeepsDiscoveryTexts) {
    VideoComponentHost host;
    VideoDevice device("Video");
    device.SetCaption("Primary Graphics Controller");
    device.SetDescription("Embedded VGA Controller");
    // The element carries the texts the device had before the call, while the device itself holds
    // the fixed caption afterwards. Code that needs the discovered caption has to take it from the
    // element.
    XmlObject identified = Identify(device, false);
    EXPECT_EQ("Primary Graphics Controller", identified.GetAttributeValue("caption", ""));
    EXPECT_EQ("Embedded VGA Controller", identified.GetAttributeValue("description", ""));
    EXPECT_EQ("Video Device", device.GetCaption());  // the stored caption changes

    VideoDevice catalog("Video");
    // No texts were set on this device, so both values come from the identification itself.
    XmlObject form = Identify(catalog, true);
    EXPECT_EQ("Video Device", form.GetAttributeValue("caption", ""));
    EXPECT_EQ("Video Device", form.GetAttributeValue("description", ""));
}

TEST(MouseDeviceIdentification, CategoryCaptionDescriptionFilledSettingsThenThePointerTest) {
    VideoComponentHost host;
    struct Case {
        const char* what;
        void (*fill)(MouseDevice&);
        std::vector<std::string> children;
    } cases[] = {
        {"empty settings", [](MouseDevice&) {}, {"test:pointerTest"}},
        {"discovery's PS/2 mouse",
         [](MouseDevice& d) {
             d.SetIRQ("12");
             d.SetDevice("/dev/mouse");
             d.SetFullName("PS/2 Mouse");
         },
         {"property:irq", "property:Mousetype", "property:device", "test:pointerTest"}},
        {"every setting",
         [](MouseDevice& d) {
             // The setters run in the reverse of the expected order, so the order of the children
             // cannot come from the order of the calls.
             d.SetEmulate3Timeout(50);
             d.SetResolution(8);
             d.SetSampleRate(100);
             d.SetBaudRate(1200);
             // This value leaves no child behind. The property named Mousetype carries the full
             // name instead: the PS/2 row gets it without setting a mouse type.
             d.SetMouseType("never reported");
             d.SetDevice("/dev/ttyS0");
             d.SetFullName("Serial Mouse");
             d.SetXMouseType("Microsoft");
             d.SetXEMU3("yes");
             d.SetIRQ("4");
         },
         {"property:irq", "property:XEMU3", "property:XMousetype", "property:Mousetype", "property:device",
          "property:BaudRate", "property:SampleRate", "property:Resolution", "property:Emulate3Timeout",
          "test:pointerTest"}},
    };
    for (const Case& c : cases) {
        MouseDevice device("mouse1");
        // Set before the row's settings, so the two checks below show that identification keeps
        // the discovered texts instead of putting fixed ones in their place.
        device.SetCaption("PS/2 Mouse port");
        device.SetDescription("PS/2 Mouse");
        c.fill(device);
        XmlObject element = Identify(device, false);
        EXPECT_EQ(c.children, ChildSummary(element)) << c.what;
        EXPECT_EQ("mouseDevice", element.GetAttributeValue("class", "")) << c.what;
        EXPECT_EQ("Input Devices|Mouse", element.GetAttributeValue("category", "")) << c.what;
        EXPECT_EQ("PS/2 Mouse port", element.GetAttributeValue("caption", "")) << c.what;
        EXPECT_EQ("PS/2 Mouse", element.GetAttributeValue("description", "")) << c.what;
        // None of the mouse properties has this detail, unlike the VESA version of the graphics
        // device; a missing attribute reads as an empty text here.
        for (XmlObject* property : element.FindObjects("property"))
            EXPECT_EQ("", property->GetAttributeValue(xmldef::techDetail, "")) << c.what;
    }

    MouseDevice device("mouse");
    device.SetBaudRate(1200);
    XmlObject element = Identify(device, false);
    // A setting held as a number is reported as plain decimal text.
    EXPECT_EQ("1200", element.GetXpathValue("property[@name='BaudRate']/@value", ""));
    const XmlObject* test = element.FindFirstMatch("test", "");
    ASSERT_NE(nullptr, test);
    EXPECT_EQ("Mouse Pointer Test", test->GetAttributeValue("caption", ""));
    EXPECT_EQ("Verifies that the mouse ball and buttons function properly", test->GetAttributeValue("description", ""));
    Identify(device, false);  // a second identification replaces the test
    int tests = 0;
    // The tests are counted on the device and not in the element, because a second copy left
    // behind would stay with the device.
    for (auto t = device.BeginTests(); t != device.EndTests(); ++t)
        ++tests;
    EXPECT_EQ(1, tests);
}

TEST(PointerTestFlags, InteractiveQuickCompleteSingleThreadedFieldTestAndLocksItsDevice) {
    MouseDevice device("mouse");
    // Built directly on the device without being added to it, so the flags come from the test's
    // own constructor. The device is declared first and so outlives the test that points to it.
    PointerTest test(&device);
    XmlObject element(test.GetXmlString());
    EXPECT_TRUE(test.IsInteractive());
    EXPECT_TRUE(test.LocksDevice());
    EXPECT_EQ(&device, test.GetMouseDevice());
    std::string text = element.GetXmlString();
    // The default "?" makes a missing attribute fail, so each of these has to be written out as
    // "1".
    for (const char* on : {"interactive", "quick", "complete", "singleThread", "fieldtest"})
        EXPECT_EQ("1", element.GetAttributeValue(on, "?")) << on << " in " << text;
    // The default "0" accepts a missing attribute, so these flags may be left out or written with
    // another value, but not set to "1".
    for (const char* off : {"requiresMedia", "requiresEquipment", "requiresWindow", "localOnly", "destructive"})
        EXPECT_NE("1", element.GetAttributeValue(off, "0")) << off << " in " << text;
}

}  // namespace
