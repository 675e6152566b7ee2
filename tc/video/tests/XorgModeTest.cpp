// Mode switches on a real X server with the video-mode extension: Xorg with
// the dummy video driver (testsupport/DummyXorg.h). Skipped where Xorg
// cannot start.
#include "tc/video/linux/VidModeServer.h"
#include "tc/video/tests/VideoComponentHost.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "testsupport/DummyXorg.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/Requirements.h"
#include "testsupport/ScratchDir.h"
#include "tc/video/VideoDevice.h"
#include "tc/video/linux/VideoDiscovery.h"
#include "tc/video/VideoTest.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "tc/video/ModeTests.h"
#include "testsupport/WorkingDirectory.h"
#include "tc/video/linux/osvideo.h"

#include <X11/Xlib.h>
#include <X11/extensions/xf86vmode.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Xlib's macros that collide with names of GoogleTest.
#undef None
#undef Bool

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class XorgModes : public ::testing::Test {
protected:
    void SetUp() override {
        DummyXorg& server = DummyXorg::Instance();
        if (!server.Running())
            SKIP_FOR_WANT_OF("xorg", "no Xorg with the video-mode extension: " << server.Why());
        display = std::make_unique<ScopedEnv>("DISPLAY", server.Name());
    }
    std::unique_ptr<ScopedEnv> display;
};

// The size of the current mode line, through a connection of its own.
std::string CurrentMode() {
    Display* x = XOpenDisplay(nullptr);
    if (!x)
        return "no display";
    int dotClock = 0;
    XF86VidModeModeLine line{};
    std::string size = "unreadable";
    if (XF86VidModeGetModeLine(x, DefaultScreen(x), &dotClock, &line))
        size = std::to_string(line.hdisplay) + "x" + std::to_string(line.vdisplay);
    if (line.privsize > 0 && line.c_private)
        XFree(line.c_private);
    XCloseDisplay(x);
    return size;
}

class ModeRecorder : public VideoTest {
public:
    explicit ModeRecorder(Device* device) : VideoTest("modeRecorder", device) { SetInteractive(true); }
    bool DoRunSingleMode(const XmlObject&) override {
        seen.push_back(CurrentMode());
        return true;
    }
    std::vector<std::string> seen;
};

TEST_F(XorgModes, TheServersModesAtTheRootDepthCurrentFirst) {
    VideoComponentHost host;
    VideoDevice* device = new VideoDevice("Video");
    host.AddDevice(device);
    GetXServerInfo(device);
    // The server's own list, read here directly; the dummy driver adds
    // built-in modes after the configured ones.
    std::vector<std::string> expected;
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, x);
    int count = 0;
    XF86VidModeModeInfo** modes = nullptr;
    ASSERT_TRUE(XF86VidModeGetAllModeLines(x, DefaultScreen(x), &count, &modes));
    for (int i = 0; i < count; ++i)
        expected.push_back("m" + std::to_string(modes[i]->hdisplay) + "x" + std::to_string(modes[i]->vdisplay) + "x" +
                           std::to_string(DefaultDepth(x, DefaultScreen(x))));
    XFree(modes);
    XCloseDisplay(x);
    ASSERT_GE(expected.size(), 3u);
    EXPECT_EQ("m1024x768x24", expected[0]);
    EXPECT_EQ(expected, device->GetSoftwareSupportedVideoModes());
}

TEST_F(XorgModes, TwoSelectedModesEachWhileItRunsThenTheStartingMode) {
    ScratchDir dir;
    WorkingDirectory work(dir.path);
    VideoComponentHost host;
    VideoDevice* device = new VideoDevice("Video");
    host.AddDevice(device);
    GetXServerInfo(device);
    ASSERT_GE(device->GetSoftwareSupportedVideoModes().size(), 3u);
    std::string start = CurrentMode();
    ModeRecorder test(device);
    XmlObject request;
    request.SetTag("runTest");
    request.SetAttribute("m800x600x24", "1");
    request.SetAttribute("m640x480x24", "on");
    EXPECT_TRUE(test.DoRun(request));
    // Each mode line of a selected size runs (the server lists a size once
    // per refresh rate), in the list's order, each in its size.
    std::vector<std::string> expected;
    for (const std::string& mode : device->GetSoftwareSupportedVideoModes())
        if (mode == "m800x600x24" || mode == "m640x480x24")
            expected.push_back(mode.substr(1, mode.rfind('x') - 1));
    ASSERT_GE(expected.size(), 2u);
    EXPECT_EQ(expected, test.seen);
    EXPECT_NE(expected.front(), expected.back());
    EXPECT_EQ(start, CurrentMode());
    EXPECT_EQ("1024x768", start);
}

TEST_F(XorgModes, ARefusedSwitchIsAFailedCallAndTheProcessLivesOn) {
    VidModeSession session;
    ASSERT_TRUE(session.Opened());
    ASSERT_TRUE(session.Server().QueryExtension(session.Connection()));
    XF86VidModeModeInfo bogus{};
    bogus.dotclock = 1;
    bogus.hdisplay = 1234;
    bogus.vdisplay = 567;
    bogus.htotal = 1300;
    bogus.vtotal = 600;
    EXPECT_FALSE(session.Server().SwitchToMode(session.Connection(), session.Screen(), &bogus));
    // The connection is still good for the next call.
    int dotClock = 0;
    XF86VidModeModeLine line{};
    EXPECT_TRUE(session.Server().GetModeLine(session.Connection(), session.Screen(), &dotClock, &line));
    EXPECT_EQ(1024, line.hdisplay);
}

// The mode in force at each pause of the mode tests, recorded by the sleep
// hook in place of sleeping.
std::vector<std::string> modesAtPauses;
void RecordModeAtPause(short) { modesAtPauses.push_back(CurrentMode()); }

class PausesRecordModes {
public:
    PausesRecordModes() {
        modesAtPauses.clear();
        SetSleepHook(&RecordModeAtPause);
    }
    ~PausesRecordModes() { SetSleepHook(nullptr); }
    PausesRecordModes(const PausesRecordModes&) = delete;
    PausesRecordModes& operator=(const PausesRecordModes&) = delete;
};

TEST_F(XorgModes, TheModeTestShowsEachSelectedModeAndReturns) {
    VideoComponentHost host;
    VideoDevice* device = new VideoDevice("Video");
    host.AddDevice(device);
    ModeTest test(device);
    ASSERT_GE(test.ModeCount(), 3);
    // The first line of 800 x 600 and of 640 x 480, by their captions.
    XmlObject description(test.GetXmlString());
    std::vector<std::string> selected;
    for (const char* size : {"800x600 ", "640x480 "})
        for (const XmlObject* child = description.BeginObjects(); child != description.EndObjects(); ++child)
            if (child->GetAttributeValue("caption", "").rfind(size, 0) == 0) {
                selected.push_back(child->GetAttributeValue("name", ""));
                break;
            }
    ASSERT_EQ(2u, selected.size());

    std::string start = CurrentMode();
    XmlObject request;
    request.SetTag("runTest");
    for (int i = 0; i < test.ModeCount(); ++i) {
        std::string name = "Mode" + std::to_string(i);
        bool on = name == selected[0] || name == selected[1];
        request.SetAttribute(name, on ? "1" : "0");
    }
    PausesRecordModes pauses;
    EXPECT_TRUE(test.DoRun(request));
    EXPECT_EQ((std::vector<std::string>{"800x600", "640x480"}), modesAtPauses);
    EXPECT_EQ(start, CurrentMode());
}

TEST_F(XorgModes, TheUnattendedModeTestStepsThroughEveryModeUnderXt) {
    VideoComponentHost host;
    VideoDevice* device = new VideoDevice("Video");
    host.AddDevice(device);
    ModeTest reader(device);
    ASSERT_GE(reader.ModeCount(), 3);
    std::string start = CurrentMode();
    UnattendedModeTest test(device);
    PausesRecordModes pauses;
    EXPECT_TRUE(test.DoRun(XmlObject()));
    ASSERT_EQ(static_cast<size_t>(reader.ModeCount()), modesAtPauses.size());
    // The server's next mode is its own choice (this one stops at one of
    // them), so a run ends by returning to the mode it found.
    EXPECT_NE(start, modesAtPauses.front());
    EXPECT_EQ(start, CurrentMode());
}

// Without a display, Xt never gets to end the process: the test fails.
TEST(XorgModesWithoutADisplay, TheUnattendedModeTestRaisesAndTheProcessLivesOn) {
    ScopedEnv display("DISPLAY", ":4093");
    VideoComponentHost host;
    VideoDevice* device = new VideoDevice("Video");
    host.AddDevice(device);
    UnattendedModeTest test(device);
    try {
        test.DoRun(XmlObject());
        ADD_FAILURE() << "ran without a display";
    } catch (const JvrError& error) {
        EXPECT_EQ("Xwindows soft error", error.GetCaption());
    }
}

}  // namespace
