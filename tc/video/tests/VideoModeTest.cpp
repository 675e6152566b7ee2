// The per-mode run of the graphics tests and the mode switches, through a
// recording stand-in of the display: which modes run, what is saved,
// switched and restored, what each failing call raises and logs, and that
// every connection and mode block is released; the mode strings and the
// mode parameters.
#include "tc/video/tests/FakeVidModeServer.h"
#include "tc/video/tests/VideoComponentHost.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "testsupport/ScratchDir.h"
#include "tc/video/VideoDevice.h"
#include "tc/video/VideoTest.h"
#include "testsupport/WorkingDirectory.h"
#include "xml/XmlObject.h"
#include "tc/video/linux/osvideo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Size = FakeVidModeServer::Size;
using Log = std::vector<std::string>;

// A per-mode test whose body notes the mode it runs in and can fail on a
// given run with the blit tests' caption.
class RecordingModeTest : public VideoTest {
public:
    RecordingModeTest(Device* device, FakeVidModeServer& fake) : VideoTest("recordingTest", device), server(fake) {
        SetInteractive(true);
    }
    // The mode is noted before the run can fail or be cancelled, so the log has a "run" line for
    // those runs too. Runs are counted from 1 before the comparisons, which is why 0 in failingRun
    // or cancelledRun matches no run.
    bool DoRunSingleMode(const XmlObject&) override {
        server.Note("run " + FakeVidModeServer::Text(server.now));
        ++runs;
        if (runs == failingRun)
            throw JvrError("Blitter video hardware", "");
        // Cancelling is reported by the return value, not by an exception, so the caller takes a
        // different way out than for a failing run.
        if (runs == cancelledRun) {
            Cancel();
            return false;
        }
        return true;
    }
    FakeVidModeServer& server;
    int runs = 0;
    int failingRun = 0;
    int cancelledRun = 0;
};

// Builds the request a run receives. Modes are chosen by attributes named after the mode string,
// such as m800x600x24="1", and other attributes can be mixed in.
XmlObject Request(const std::vector<std::pair<std::string, std::string>>& attributes) {
    XmlObject request;
    request.SetTag("runTest");
    request.SetAttribute("test", "recordingTest");
    for (const auto& a : attributes)
        request.SetAttribute(a.first, a.second);
    return request;
}

// What one run did: the stand-in's log, the error it raised, the debug text.
struct Outcome {
    Log log;
    std::string error;
    std::string debug;
    // False as well when the size is back but the saved mode was not dropped.
    bool restored = false;  // the screen is in the mode it started in
    bool released = false;  // every connection closed, every mode block freed
};

Outcome RunOnFake(const std::vector<std::string>& deviceModes, const XmlObject& request,
                  const std::vector<std::pair<std::string, int>>& failures = {}, int failingRun = 0) {
    VideoComponentHost host;
    VideoDevice* device = new VideoDevice("Video");
    host.AddDevice(device);
    for (const std::string& mode : deviceModes)
        device->AddSoftwareVideoMode(mode);
    // The list holds 1024x768 twice, so a lookup by size has two candidates, and it has no
    // 1280x1024, which the row about a size the server lacks needs. The screen starts in 640x480,
    // a size none of the rows select.
    FakeVidModeServer fake({{1024, 768}, {800, 600}, {640, 480}, {1024, 768}}, {640, 480});
    // A copy, because fake.now follows each switch during the run.
    Size start = fake.now;
    for (const auto& f : failures)
        fake.FailOn(f.first, f.second);
    RecordingModeTest test(device, fake);
    test.failingRun = failingRun;

    Outcome outcome;
    bool debugBefore = SetDebugOutput(true);
    testing::internal::CaptureStderr();
    try {
        test.DoRun(request);
    } catch (const JvrError& error) {
        outcome.error = error.GetCaption();
    }
    outcome.debug = testing::internal::GetCapturedStderr();
    EnableDebugOutput(debugBefore);
    outcome.log = fake.log;
    // Both halves count. When the viewport is refused after switching back, the log already ends
    // with "switch 640x480", so the size is right again, but the mode is still kept as saved and
    // the result is false.
    outcome.restored = fake.now == start && !VideoModeSaved();
    // Balanced counts cover the raising paths too, since this is reached after the error was
    // caught.
    outcome.released = fake.opened == fake.closed && fake.blocks == 0;
    return outcome;
}

// A run writes videotest.xml into the current directory, so each test gets a directory of its own.
// The order of the members matters: work is initialised from dir.path, so dir must be declared
// first, and work is destroyed before it.
class VideoModeRun : public ::testing::Test {
protected:
    ScratchDir dir;
    WorkingDirectory work{dir.path};
};

TEST_F(VideoModeRun, SelectedModesRunInOrderBetweenOneSaveAndOneRestore) {
    // The larger mode comes first here, while the two-mode row below requests the smaller one
    // first. Its log starts with 1024x768, which shows that the device's list sets the order and
    // not the request.
    const std::vector<std::string> modes = {"m1024x768x24", "m800x600x24"};
    struct Case {
        const char* what;
        std::vector<std::string> deviceModes;
        // The value must be exactly "1" or "on"; other spellings leave the mode out. With no mode
        // selected the body still runs once, and nothing is saved or switched.
        std::vector<std::pair<std::string, std::string>> attributes;
        Log log;
    } cases[] = {
        {"no modes: once, nothing saved", {}, {{"m1024x768x24", "1"}}, {"run 640x480"}},
        {"no mode attribute: once in the current mode", modes, {}, {"run 640x480"}},
        {"\"1\" selects",
         modes,
         {{"m800x600x24", "1"}},
         {"save 640x480", "switch 800x600", "viewport 0,0", "run 800x600", "switch 640x480", "viewport 0,0"}},
        {"\"on\" selects",
         modes,
         {{"m800x600x24", "on"}},
         {"save 640x480", "switch 800x600", "viewport 0,0", "run 800x600", "switch 640x480", "viewport 0,0"}},
        {"ON does not select", modes, {{"m800x600x24", "ON"}}, {"run 640x480"}},
        {"true does not select", modes, {{"m800x600x24", "true"}}, {"run 640x480"}},
        {"yes does not select", modes, {{"m800x600x24", "yes"}}, {"run 640x480"}},
        {"\"0\" leaves the first mode out", modes, {{"m1024x768x24", "0"}}, {"run 640x480"}},
        {"two modes: one save first, switches in list order, one restore",
         modes,
         {{"m800x600x24", "1"}, {"m1024x768x24", "1"}},
         {"save 640x480", "switch 1024x768", "viewport 0,0", "run 1024x768", "switch 800x600", "viewport 0,0",
          "run 800x600", "switch 640x480", "viewport 0,0"}},
        {"a size the server lacks runs in the current mode",
         {"m1280x1024x24"},
         {{"m1280x1024x24", "1"}},
         {"save 640x480", "run 640x480", "switch 640x480", "viewport 0,0"}},
        {"the first matching line of a size is taken",
         {"m1024x768x16-3"},
         {{"m1024x768x16-3", "1"}},
         {"save 640x480", "switch 1024x768", "viewport 0,0", "run 1024x768", "switch 640x480", "viewport 0,0"}},
    };
    for (const Case& c : cases) {
        Outcome outcome = RunOnFake(c.deviceModes, Request(c.attributes));
        // The logs are compared whole, so an extra save, a missing viewport call or a changed
        // order fails the row.
        EXPECT_EQ(c.log, outcome.log) << c.what;
        EXPECT_EQ("", outcome.error) << c.what;
        EXPECT_TRUE(outcome.restored) << c.what;
        EXPECT_TRUE(outcome.released) << c.what;
    }
}

TEST_F(VideoModeRun, EachFailingCallRaisesItsCaptionLogsItsLineAndRestoresTheMode) {
    const std::vector<std::string> modes = {"m1024x768x24", "m800x600x24"};
    // Both modes are selected so that each kind of call has a known number. SwitchToMode and
    // SetViewPort are called first for 1024x768, second for 800x600 and third for the restore.
    // Open is called first by the save and second by the first switch.
    const std::vector<std::pair<std::string, std::string>> both = {{"m1024x768x24", "1"}, {"m800x600x24", "1"}};
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> failures;
        // Number of the run whose body throws, or 0 for none. Together with a failing second
        // SwitchToMode it tests two errors at once: the first run throws, the second switch is
        // then already the restore, and the run's caption has to win over the restore's.
        int failingRun;
        std::string error;
        // An empty text means that the debug output is not checked for the row.
        std::string debugLine;
        Log log;
        // False in the rows where the restore itself fails. A failing save counts as restored,
        // because the screen has not been changed and nothing is kept.
        bool restored;
    } cases[] = {
        {"no display to save from", {{"Open", 1}}, 0, "Xwindows soft error", "", {}, true},
        {"current mode unreadable",
         {{"GetModeLine", 1}},
         0,
         "Mode test",
         "Unable to get current mode info\n",
         {},
         true},
        {"no display to switch on",
         {{"Open", 2}},
         0,
         "Xwindows soft error",
         "",
         {"save 640x480", "switch 640x480", "viewport 0,0"},
         true},
        {"extension missing",
         {{"QueryExtension", 1}},
         0,
         "Xwindows soft error",
         "XF86VidMode Extension not available\n",
         {"save 640x480", "switch 640x480", "viewport 0,0"},
         true},
        {"mode lines unreadable",
         {{"GetAllModeLines", 1}},
         0,
         "Mode test",
         "Get all modes failed\n",
         {"save 640x480", "switch 640x480", "viewport 0,0"},
         true},
        {"switch refused",
         {{"SwitchToMode", 1}},
         0,
         "Mode test",
         "set mode failed\n",
         {"save 640x480", "switch 640x480", "viewport 0,0"},
         true},
        {"viewport refused after a switch",
         {{"SetViewPort", 1}},
         0,
         "Mode test",
         "Unable to reset viewport\n",
         {"save 640x480", "switch 1024x768", "switch 640x480", "viewport 0,0"},
         true},
        {"second switch refused",
         {{"SwitchToMode", 2}},
         0,
         "Mode test",
         "set mode failed\n",
         {"save 640x480", "switch 1024x768", "viewport 0,0", "run 1024x768", "switch 640x480", "viewport 0,0"},
         true},
        {"switching back refused",
         {{"SwitchToMode", 3}},
         0,
         "Mode test",
         "Unable to restore original video mode\n",
         {"save 640x480", "switch 1024x768", "viewport 0,0", "run 1024x768", "switch 800x600", "viewport 0,0",
          "run 800x600"},
         false},
        {"viewport refused after switching back",
         {{"SetViewPort", 3}},
         0,
         "Mode test",
         "Unable to reset to original viewport\n",
         {"save 640x480", "switch 1024x768", "viewport 0,0", "run 1024x768", "switch 800x600", "viewport 0,0",
          "run 800x600", "switch 640x480"},
         false},
        {"a failing mode whose restore is refused keeps its own error",
         {{"SwitchToMode", 2}},
         1,
         "Blitter video hardware",
         "video mode not restored after a failed run: Mode test\n",
         {"save 640x480", "switch 1024x768", "viewport 0,0", "run 1024x768"},
         false},
        {"a failing first mode ends the run",
         {},
         1,
         "Blitter video hardware",
         "",
         {"save 640x480", "switch 1024x768", "viewport 0,0", "run 1024x768", "switch 640x480", "viewport 0,0"},
         true},
    };
    for (const Case& c : cases) {
        Outcome outcome = RunOnFake(modes, Request(both), c.failures, c.failingRun);
        EXPECT_EQ(c.error, outcome.error) << c.what;
        if (!c.debugLine.empty()) {
            EXPECT_NE(std::string::npos, outcome.debug.find(c.debugLine)) << c.what << "\n" << outcome.debug;
        }
        EXPECT_EQ(c.log, outcome.log) << c.what;
        EXPECT_EQ(c.restored, outcome.restored) << c.what;
        EXPECT_TRUE(outcome.released) << c.what;
        // A restore that failed leaves the mode kept; the next run's save
        // replaces it. Forget it here so the cases stay apart.
        if (VideoModeSaved()) {
            FakeVidModeServer quiet({{640, 480}}, {640, 480});
            RestoreVideoMode();
        }
    }
}

TEST_F(VideoModeRun, ACancelledModeEndsTheRunWithFalseAndTheModeRestored) {
    VideoComponentHost host;
    VideoDevice* device = new VideoDevice("Video");
    host.AddDevice(device);
    device->AddSoftwareVideoMode("m1024x768x24");
    device->AddSoftwareVideoMode("m800x600x24");
    // Both modes are offered and selected, so the missing 800x600 lines in the expected log come
    // from the cancellation alone.
    FakeVidModeServer fake({{1024, 768}, {800, 600}, {640, 480}}, {640, 480});
    RecordingModeTest test(device, fake);
    test.cancelledRun = 1;
    // No exception is expected here: a cancelled run returns false, whereas a failing one raises
    // its caption.
    EXPECT_FALSE(test.DoRun(Request({{"m1024x768x24", "1"}, {"m800x600x24", "1"}})));
    EXPECT_EQ((Log{"save 640x480", "switch 1024x768", "viewport 0,0", "run 1024x768", "switch 640x480",
                   "viewport 0,0"}),
              fake.log);
    EXPECT_FALSE(VideoModeSaved());

    // The same cancellation without a selected mode takes the path that neither saves nor
    // switches, and false has to come through there too.
    RecordingModeTest once(device, fake);
    once.cancelledRun = 1;
    EXPECT_FALSE(once.DoRun(Request({})));
}

TEST_F(VideoModeRun, RestoreWithoutASavedModeIsQuietAndOpensNothing) {
    FakeVidModeServer fake({{1024, 768}, {640, 480}}, {640, 480});
    // A full save, switch and restore comes first. The restore forgets the saved mode, so the
    // later calls meet the state after a normal run and not just the state of a program that has
    // never saved.
    SaveVideoMode();
    SetVideoMode(1024, 768, 24, 24);
    RestoreVideoMode();
    // Taken after the proper restore, so that any further connection must come from the two
    // surplus calls below.
    int opened = fake.opened;
    bool debugBefore = SetDebugOutput(true);
    testing::internal::CaptureStderr();
    RestoreVideoMode();
    RestoreVideoMode();
    std::string debug = testing::internal::GetCapturedStderr();
    EnableDebugOutput(debugBefore);
    EXPECT_EQ(opened, fake.opened);
    // The log still ends with the one proper restore; the surplus calls add nothing to it.
    EXPECT_EQ((Log{"save 640x480", "switch 1024x768", "viewport 0,0", "switch 640x480", "viewport 0,0"}), fake.log);
    EXPECT_NE(std::string::npos, debug.find("RestoreLastVideoMode called without a save video mode\n"));
}

TEST_F(VideoModeRun, TheRequestIsWrittenToVideotestXml) {
    // The loop attribute is not a mode; it shows that the whole request is written and not just
    // the selection.
    XmlObject request = Request({{"m800x600x24", "1"}, {"loop", "2"}});
    RunOnFake({"m800x600x24"}, request);
    XmlObject written;
    // Fatal, because the comparison below means nothing without a loaded file.
    ASSERT_TRUE(written.LoadFromFile(dir.File("videotest.xml")));
    EXPECT_EQ(request.GetXmlString(), written.GetXmlString());
    // Nothing else is left beside it (no half-written temporary).
    std::vector<std::string> names;
    // The iteration order of a directory is unspecified, but a single entry is expected, so the
    // names need no sorting.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ((std::vector<std::string>{"videotest.xml"}), names);
}

TEST_F(VideoModeRun, TheOperatorIsAskedOnceBeforeTheModes) {
    RunOnFake({"m1024x768x24", "m800x600x24"}, Request({{"m1024x768x24", "1"}, {"m800x600x24", "1"}}));
    // Read after the host inside RunOnFake has been destroyed, so the recorded prompts have to
    // outlive the host that was in place during the run.
    std::vector<PromptResponder::Prompt> prompts = PromptResponder::Prompts();
    ASSERT_EQ(1u, prompts.size());
    EXPECT_NE(std::string::npos,
              prompts[0].question.GetXmlString().find(
                  "Press the displayed number on next video window to pass, or any other key to fail"))
        << prompts[0].question.GetXmlString();
}

// The index is the number after the dash, and without a dash it repeats the depth: "m800x600x24-3"
// gives depth 24 and index 3, "m800x600x24" gives 24 for both. A text without numbers gives 0
// throughout.
TEST(VideoModeStrings, WidthHeightDepthAndIndex) {
    struct Case {
        const char* mode;
        int width, height, depth, index;
    } cases[] = {
        {"m800x600x24", 800, 600, 24, 24},
        {"m800x600x24-3", 800, 600, 24, 3},
        {"m1024x768x16", 1024, 768, 16, 16},
        {"m640x480", 640, 480, 480, 480},  // no depth: the height is read again
        {"m", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
    };
    VideoTest test;
    for (const Case& c : cases) {
        // Starting at -1 tells a value that was written as 0 from one that was not written at all.
        int width = -1, height = -1, depth = -1, index = -1;
        test.GetModeNumFromString(c.mode, width, height, depth, index);
        EXPECT_EQ(c.width, width) << c.mode;
        EXPECT_EQ(c.height, height) << c.mode;
        EXPECT_EQ(c.depth, depth) << c.mode;
        EXPECT_EQ(c.index, index) << c.mode;
    }
}

TEST(VideoModeParameters, OneBooleanPerModeOnlyTheFirstOn) {
    VideoComponentHost host;
    VideoDevice* device = new VideoDevice("Video");
    host.AddDevice(device);
    // The middle mode has an index suffix, which the three texts treat differently: the name keeps
    // "m800x600x16-2" whole, as requests use it, the description drops "-2", and the caption also
    // drops the leading "m".
    for (const char* mode : {"m640x480x8", "m800x600x16-2", "m1024x768x24"})
        device->AddSoftwareVideoMode(mode);
    VideoTest test("modes", device);
    XmlObject element;
    element.SetTag("test");
    test.AddModesParameters(element);
    struct Row {
        const char* name;
        const char* caption;
        const char* description;
        const char* defaultValue;
    } rows[] = {
        {"m640x480x8", "640x480x8", "m640x480x8", "1"},
        {"m800x600x16-2", "800x600x16", "m800x600x16", "0"},
        {"m1024x768x24", "1024x768x24", "m1024x768x24", "0"},
    };
    // Fatal, because the loop below reads three children by position.
    ASSERT_EQ(3u, element.GetNumberOfObjects()) << element.GetXmlString();
    for (unsigned i = 0; i < 3; ++i) {
        const XmlObject* p = element.GetObjectAt(i);
        EXPECT_EQ("parameter", p->GetTag());
        std::vector<std::string> names;
        for (auto a = p->BeginAttributes(); a != p->EndAttributes(); ++a)
            names.push_back(a->GetName());
        // The names are collected in stored order, so this fixes the order of the attributes as
        // well as the set.
        EXPECT_EQ((std::vector<std::string>{"name", "caption", "description", "type", "defaultValue"}), names);
        EXPECT_EQ(rows[i].name, p->GetAttributeValue("name", ""));
        EXPECT_EQ(rows[i].caption, p->GetAttributeValue("caption", ""));
        EXPECT_EQ(rows[i].description, p->GetAttributeValue("description", ""));
        EXPECT_EQ("bool", p->GetAttributeValue("type", ""));
        EXPECT_EQ(rows[i].defaultValue, p->GetAttributeValue("defaultValue", ""));
    }

    // A device without modes must add no parameters at all, not an empty one.
    VideoDevice* bare = new VideoDevice("Video");
    host.AddDevice(bare);
    VideoTest none("modes", bare);
    XmlObject empty;
    empty.SetTag("test");
    none.AddModesParameters(empty);
    EXPECT_EQ(0u, empty.GetNumberOfObjects());
}

}  // namespace
