// The built libcheckgfx.so: loaded with dlopen as the engine loads
// components (catalog and identification against goldens, a machine with
// nothing to find, two identifications in a row), and inside the engine
// through the engine driver on the test X server, where the graphics device
// carries its tests in their order and the blit, palette and 3D rendering
// tests' windows are answered with the digit read from a screenshot, or a
// letter.
#include "framework/tests/ComponentLibrary.h"
#include "ai/tests/EngineDriverRun.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "tc/video/tests/WindowRun.h"
#include "testsupport/WorkingDirectory.h"
#include "testsupport/XTestKit.h"
#include "xml/XmlObject.h"
#include "testsupport/XvfbDisplay.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using enginetest::DriverOutput;
using namespace videotest;

namespace {

// Runs the built library in two settings and judges it by the XML that comes back. The
// VideoLibrary tests load it into this process through LoadedComponent and send it commands
// directly; the VideoEngine tests start the engine driver and read its EVENT and REPLY lines. Both
// fixtures link these files into a scratch directory before a test starts, and the machine is
// described by files there too. For the window tests, RunWindowInEngine() keeps the driver on a
// second thread while the calling thread finds the window, reads the digit and presses a key.
const char* const componentFiles[] = {"libcheckgfx.so",      "checkscreen.en.xml",   "checkscreen.err.xml",
                                      "checkpointer.en.xml", "checkpointer.err.xml", "vqt.en.xml",
                                      "vqt.err.xml"};

// The callback for a library loaded with no engine around it. Null is the reply to anything it is
// asked, as there is no operator here.
char* NoReply(const char*) { return nullptr; }

// A file that cannot be opened gives an empty string and no error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A machine with one VGA controller at 02:00.0 and a USB controller, a
// PS/2 mouse in its resources and a probe in the working directory.
void OneControllerMachine(ScratchDir& dir) {
    // Writes the ids and the class low byte first, so the vendor 0xF0A5 goes in as 0xA5, 0xF0. The
    // names file below has to repeat the same ids in hexadecimal, as in "f0a5:0533", for the
    // descriptions to be found.
    auto space = [](uint16_t device, uint32_t classCode) {
        std::string bytes(256, '\0');
        bytes[0] = static_cast<char>(0xA5), bytes[1] = static_cast<char>(0xF0);
        bytes[2] = static_cast<char>(device), bytes[3] = static_cast<char>(device >> 8);
        bytes[9] = static_cast<char>(classCode), bytes[10] = static_cast<char>(classCode >> 8);
        bytes[11] = static_cast<char>(classCode >> 16);
        return bytes;
    };
    dir.Write("machine/pci/02:00.0", space(0x0533, 0x030000));
    // A function that must not become a graphics device: its base class is 0C, although 03 stands
    // in the byte below.
    dir.Write("machine/pci/00:14.0", space(0x0A14, 0x0C0330));
    dir.Write("machine/pcinames", "f0a5:0533 Embedded VGA Controller\nf0a5:0a14 USB Host\n");
    dir.Write("machine/hwresources.xml",
              "<osHWResources><structure name='mouse1' caption='PS/2 pointing device'>"
              "<property name='class' value='MOUSE'/><property name='bus' value='PSAUX'/></structure>"
              "</osHWResources>");
    // The probe is started as ./gfxsense, so it is found just when dir is the working directory of
    // the process that runs discovery. Its 16384 KB is above 1024 and is therefore reported as
    // 16MB.
    std::string probe = dir.Write("gfxsense",
                                  "#!/bin/sh\necho 'VESAVERSION: 3.0'\necho 'VENDORNAME: Embedded Graphics'\n"
                                  "echo 'MEMORY: 16384'\necho 'TIMING0: 640x480@60Hz'\n");
    // Without execute permission the probe could not be started and the device would lack the
    // properties it prints.
    chmod(probe.c_str(), 0755);
}

// The library loaded and initialised for English, unloaded at the end.
class LoadedComponent {
public:
    // The order matters: the functions can be called only after Load(), and the library is
    // initialised before it is given its callback.
    explicit LoadedComponent(const std::string& path) {
        library.Load(path);
        library.initialize("<diagConfig language='en' component='checkgfx' debugEnabled='0' factoryEnabled='0'/>");
        Adopt(library.setCallback(NoReply));
    }
    // The library's own clean-up has to run while its code is still loaded, so uninitialize comes
    // before Unload().
    ~LoadedComponent() {
        library.uninitialize(nullptr);
        library.Unload();
    }
    // A copy would uninitialise and unload the same library a second time when it is destroyed.
    LoadedComponent(const LoadedComponent&) = delete;
    LoadedComponent& operator=(const LoadedComponent&) = delete;
    std::string Execute(const char* command) { return Adopt(library.executeXMLCommand(command)); }

private:
    ComponentLibrary library;
};

// No X server: the graphics device then has no modes.
std::string NoDisplay() { return ":" + std::to_string(5000 + getpid() % 1000); }

// The library's files in a scratch directory that is the working
// directory, a machine profile there and no X server.
class VideoLibrary : public ::testing::Test {
protected:
    // The members below are already built when this body runs, so the environment and the working
    // directory are set before a test loads the library. The profile holds just an empty port list
    // here; a test that wants hardware adds it.
    VideoLibrary() {
        for (const char* name : componentFiles)
            enginetest::Link(enginetest::BinDir(), name, dir);
        dir.Write("machine/ports.xml", "<ports/>");
    }
    // Has to stay the first member: the ones below take their paths from it, and because
    // destruction runs in reverse, the working directory and the variables are put back before the
    // scratch directory goes.
    ScratchDir dir;
    ScopedEnv machine{"SENTRID_MACHINE", dir.File("machine")};
    ScopedEnv state{"SENTRID_STATE_DIR", dir.File("state")};
    ScopedEnv display{"DISPLAY", NoDisplay()};
    WorkingDirectory work{dir.path};
};

TEST_F(VideoLibrary, CatalogAndIdentificationMatchTheirGoldens) {
    OneControllerMachine(dir);
    LoadedComponent component(dir.File("libcheckgfx.so"));

    XmlObject catalog(component.Execute("<catalog/>"));
    // The golden and the reply both go through XmlObject, so the two texts compared come from the
    // same writer and the golden's own layout need not match the reply's.
    EXPECT_EQ(XmlObject(ReadFile(std::string(GOLDEN_DIR) + "/catalog.xml")).GetXmlString(), catalog.GetXmlString());

    std::string first = component.Execute("<id/>");
    EXPECT_EQ(XmlObject(ReadFile(std::string(GOLDEN_DIR) + "/identification.xml")).GetXmlString(),
              XmlObject(first).GetXmlString());
    // Compared as raw text. Devices left over from the first identification and listed again would
    // show up here.
    EXPECT_EQ(first, component.Execute("<id/>")) << "a second identification";
}

// Does not call OneControllerMachine(), so there are no PCI files, no hardware resources and no
// probe. The one device expected is the fallback mouse.
TEST_F(VideoLibrary, AMachineWithNothingToFindHasTheDefaultMouseAlone) {
    LoadedComponent component(dir.File("libcheckgfx.so"));
    XmlObject identified(component.Execute("<id/>"));
    std::vector<XmlObject*> devices = identified.FindObjects("device");
    ASSERT_EQ(1u, devices.size()) << identified.GetXmlString();
    EXPECT_EQ("mouse0", devices[0]->GetAttributeValue("name", ""));
    EXPECT_EQ("Mouse", devices[0]->GetAttributeValue("caption", ""));
    EXPECT_EQ("PS/2 Mouse", devices[0]->GetAttributeValue("description", ""));
}

// The job's last update of a window test run in the engine, the operator
// answering the prompt and then the window titled `title` with `key`
// ("digit": the one read from the screen).
XmlObject RunWindowInEngine(ScratchDir& dir, const std::string& test, const std::string& title, const std::string& key,
                            int& digitRead, std::string& events) {
    // digitRead is set only when the window appears, so callers start it at -1. events collects
    // the driver's event lines and, when there are at least two replies, the error log. An empty
    // object is returned when the driver failed, gave no reply or reported no update for the test.
    std::vector<std::string> glyphs = DigitGlyphs();
    DriverOutput output;
    std::atomic<bool> finished{false};
    // output is written on this thread and must not be read before the join. finished is atomic
    // because the window loop reads it meanwhile, so that it can give up early when the driver
    // ends without showing a window.
    std::thread engine([&] {
        // "@until" makes the driver wait for the text after it before it goes on. The run is
        // answered only once its prompt has come, and the final status is asked for only once the
        // state is empty again. The status and the error log are requested last, in that order,
        // which the reading of the replies below depends on.
        output = enginetest::RunDriver(dir.path,
                                       {"<diagConfig language='en'/>", "@until", "percentComplete=\"100\"", "<diagID/>",
                                        "<diagRun><runTest component='libcheckgfx.so' device='Video0' test='" + test +
                                            "' retries='0'/></diagRun>",
                                        "@until", "diagPrompt", "<diagJobStatus/>",
                                        "<diagResponse test='" + test + "' device='Video0' value='0'/>", "@until",
                                        "currentState=\"\"", "<diagJobStatus/>", "<diagErrorLog/>"},
                                       {{"SENTRID_MACHINE", dir.File("machine")},
                                        {"SENTRID_STATE_DIR", dir.File("state")},
                                        {"DISPLAY", XvfbDisplay::Name()},
                                        // The GL renderer's allocations are reported at exit after it
                                        // has been unloaded, with no module a suppression could name;
                                        // the window tests check for leaks with the renderer kept.
                                        {"LSAN_OPTIONS", "detect_leaks=0"}});
        finished.store(true);
    });
    // An exception leaving this function would destroy a thread that has not been joined, and that
    // ends the whole program. It is turned into a test failure instead, so the join is always
    // reached.
    try {
        XSession x;
        Window w = 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Waits in steps of one second so that finished and the 120-second limit are looked at
        // between them.
        while (!w && !finished.load() && std::chrono::steady_clock::now() < end)
            w = x.WaitFullScreen(title, std::chrono::seconds(1));
        if (w) {
            x.MoveTo(w, 10, 10);
            Screenshot shot;
            digitRead = ReadShownDigit(x, glyphs, &shot);
            if (digitRead < 0)
                ADD_FAILURE() << "no digit in the cell " << GlyphCell(shot, 377 + 25 * glyphWidth, 378)
                              << " at the centre pixel " << std::hex << shot.At(512, 384);
            // The keysyms of the digits follow one another, so a digit of 7 gives XK_0 + 7, which
            // is XK_7. When no digit was read, 0 is pressed all the same: the failure is already
            // recorded, and the window still gets an answer to close on.
            x.Key(key == "digit" ? XK_0 + (digitRead < 0 ? 0 : digitRead) : XStringToKeysym(key.c_str()));
        }
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    engine.join();
    for (const std::string& event : output.With("EVENT"))
        events += event;
    std::vector<std::string> replies = output.With("REPLY");
    EXPECT_TRUE(output.With("TIMEOUT").empty()) << replies.size();
    // On a failed run, shows the driver's other lines, cut to 300 characters; the events are left
    // out.
    if (output.status != 0)
        for (const std::string& line : output.lines)
            if (line.compare(0, 5, "EVENT") != 0)
                ADD_FAILURE() << line.substr(0, 300);
    if (output.status != 0 || replies.empty())
        return XmlObject();
    if (replies.size() >= 2)
        events += replies.back();  // the error log
    // With the error log as the last reply, the status is the one before it: of three replies, it
    // is replies[1]. A lone reply is taken as the status itself.
    XmlObject status(replies.size() >= 2 ? replies[replies.size() - 2] : replies.back());
    const XmlObject* result = status.FindFirstMatch("diagUpdate", "@test='" + test + "'");
    // The match points into status, which ends with this function, so a copy is returned.
    return result ? *result : XmlObject();
}

class VideoEngine : public ::testing::Test {
protected:
    // The engine runs here as well as the component, so three more libraries are linked than in
    // the directly loaded tests. The machine always has the one controller.
    void SetUp() override {
        XvfbDisplay::Use();
        for (const char* name : {"libtextxml.so", "libjvrcommon.so", "libjvri.so"})
            enginetest::Link(enginetest::BinDir(), name, dir);
        for (const char* name : componentFiles)
            enginetest::Link(enginetest::BinDir(), name, dir);
        OneControllerMachine(dir);
        dir.Write("machine/ports.xml", "<ports/>");
    }
    ScratchDir dir;
};

TEST_F(VideoEngine, DiscoveryShowsTheControllerInGraphicsAndTheMouseInInputDevices) {
    DriverOutput output =
        enginetest::RunDriver(dir.path,
                              {"<diagConfig language='en'/>", "@until", "percentComplete=\"100\"", "<diagID/>"},
                              {{"SENTRID_MACHINE", dir.File("machine")},
                               {"SENTRID_STATE_DIR", dir.File("state")},
                               {"DISPLAY", XvfbDisplay::Name()}});
    ASSERT_EQ(0, output.status);
    ASSERT_TRUE(output.With("TIMEOUT").empty());
    std::vector<std::string> replies = output.With("REPLY");
    // One identification was requested, so exactly one reply must come; the checks below read it.
    ASSERT_EQ(1u, replies.size());
    XmlObject result(replies[0]);
    const XmlObject* video = result.FindFirstMatch("category/device", "@name='Video0'");
    ASSERT_NE(nullptr, video) << replies[0];
    // The category is read from the device's parent, so this checks where the device was placed
    // and not just that it is listed.
    EXPECT_EQ("graphics", video->GetParentObject()->GetAttributeValue("name", ""));
    EXPECT_EQ("Graphics", video->GetParentObject()->GetAttributeValue("caption", ""));
    EXPECT_EQ("libcheckgfx.so", video->GetAttributeValue("component", ""));
    EXPECT_EQ("Primary Graphics Controller", video->GetAttributeValue("caption", ""));
    // Xvfb has no video-mode extension: the blit test has no mode parameters.
    const XmlObject* blit = video->FindFirstMatch("test", "@name='BltTest'");
    ASSERT_NE(nullptr, blit);
    EXPECT_TRUE(blit->FindMatchingObjects("parameter", "@type='bool'").empty()) << blit->GetXmlString();
    std::vector<std::string> tests;
    for (const XmlObject* test : video->FindObjects("test"))
        tests.push_back(test->GetAttributeValue("name", ""));
    const std::vector<std::string> order = {
        "BltTest",         "PalTest",       "LineTest",          "PolygonTest",     "RectangleTest",
        "Rendering3DTest", "Texture3DTest", "Transparent3DTest", "AnimatedBltTest", "AnimatedLineTest",
    };
    // Comparing whole vectors catches a test that is missing, added or out of place.
    EXPECT_EQ(order, tests);
    const XmlObject* mouse = result.FindFirstMatch("category/device", "@name='mouse0'");
    ASSERT_NE(nullptr, mouse) << replies[0];
    EXPECT_EQ("inputDevices", mouse->GetParentObject()->GetAttributeValue("name", ""));
    EXPECT_EQ("Input Devices", mouse->GetParentObject()->GetAttributeValue("caption", ""));
}

// Reading a digit means matching the screen against these glyphs, so a blank one or two alike
// would make the result of the window tests meaningless. In a glyph, '1' marks a set pixel.
TEST_F(VideoEngine, ReferenceGlyphsOfTheTenDigitsDiffer) {
    std::vector<std::string> glyphs = DigitGlyphs();
    ASSERT_EQ(10u, glyphs.size());
    for (int k = 0; k < 10; ++k) {
        EXPECT_NE(std::string::npos, glyphs[k].find('1')) << "glyph " << k << " is empty";
        // Comparing with the earlier glyphs only covers each pair once.
        for (int j = 0; j < k; ++j)
            EXPECT_NE(glyphs[j], glyphs[k]) << j << " and " << k;
    }
}

// The same window is answered once correctly and once with "a", so a pass is shown to depend on
// the key. The palette test's window has the blitter test's title, so the title alone does not
// tell which test is running; the result is looked up by test name.
TEST_F(VideoEngine, TheGraphicsTestsPassWithTheShownDigitAndFailWithALetter) {
    struct Case {
        const char* test;
        const char* title;
        const char* key;
        const char* state;
        const char* error;
    } cases[] = {
        {"BltTest", "Graphics Blitter Test", "digit", "passed", ""},
        {"BltTest", "Graphics Blitter Test", "a", "failed", "Blitter video hardware"},
        {"PalTest", "Graphics Blitter Test", "digit", "passed", ""},
    };
    for (const Case& c : cases) {
        int digit = -1;
        // New for each case, so an error text from one run cannot satisfy the next.
        std::string events;
        XmlObject result = RunWindowInEngine(dir, c.test, c.title, c.key, digit, events);
        if (std::string(c.key) == "digit") {
            // Checked apart from the state, so that a digit that could not be read is told from a
            // test that rejected the right key.
            EXPECT_GE(digit, 0) << c.test << ": no digit read from the screen";
        }
        EXPECT_EQ(c.state, result.GetAttributeValue("CurrentState", ""))
            << c.test << ", " << c.key << ": " << result.GetXmlString();
        if (*c.error) {
            // The error is in the engine's error log.
            EXPECT_NE(std::string::npos, events.find(c.error)) << events;
        }
    }
}

TEST_F(VideoEngine, TheRenderingTestPassesWithTheShownDigit) {
    int digit = -1;
    std::string events;
    // The window title has a small "d" in "3d", unlike the test name; the wait looks for the title
    // as given here.
    XmlObject result = RunWindowInEngine(dir, "Rendering3DTest", "Rendering 3d Test", "digit", digit, events);
    EXPECT_GE(digit, 0) << "no digit read from the screen";
    EXPECT_EQ("passed", result.GetAttributeValue("CurrentState", "")) << result.GetXmlString();
}

}  // namespace
