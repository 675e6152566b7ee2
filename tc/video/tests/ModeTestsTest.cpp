// The registered-only graphics tests: the seven classes made by the class
// registry and streamed inside their device; the mode test's description
// and runs, its unattended form and the palette test, on a recording
// stand-in of the display, with the five-second pauses recorded by the
// sleep hook in place of sleeping.
#include "tc/video/tests/FakeVidModeServer.h"
#include "tc/video/tests/VideoComponentHost.h"

#include "xml/DebugOutput.h"
#include "tc/video/DisplayTests.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "tc/video/ModeTests.h"
#include "xml/Persistent.h"
#include "xml/PersistentClassRegistry.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/StreamRoundTrip.h"
#include "tc/video/VideoDevice.h"
#include "tc/video/VideoMemoryTests.h"
#include "testsupport/XmlChildren.h"
#include "xml/XmlObject.h"
#include "tc/video/videoxml.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Size = FakeVidModeServer::Size;
using Log = std::vector<std::string>;

// The position in this list is the number in the parameter name: Mode0 is 1024x768 and Mode2 is
// 640x480. Most tests start the fake server in 640x480, so the last entry is also the mode to
// return to.
const std::vector<Size> threeModes = {{1024, 768}, {800, 600}, {640, 480}};

// At namespace scope because the sleep hook is a plain function that carries no context.
// RecordedPauses empties it, and RunOnce copies it into the outcome.
std::vector<short> pauses;
void RecordPause(short ms) { pauses.push_back(ms); }

// The sleep hook records the pauses for the life of the object.
class RecordedPauses {
public:
    // The list is emptied before the hook goes in, so pauses of an earlier run never count towards
    // this one.
    RecordedPauses() {
        pauses.clear();
        SetSleepHook(&RecordPause);
    }
    ~RecordedPauses() { SetSleepHook(nullptr); }
    // Not copyable: the first copy to be destroyed would remove the hook while another still
    // relied on it.
    RecordedPauses(const RecordedPauses&) = delete;
    RecordedPauses& operator=(const RecordedPauses&) = delete;
};

// Builds the runTest element handed to DoRun. With an empty list the element has no attributes,
// which leaves the choice of modes to the test's own defaults.
XmlObject Request(const std::vector<std::pair<std::string, std::string>>& attributes) {
    XmlObject request;
    request.SetTag("runTest");
    for (const auto& a : attributes)
        request.SetAttribute(a.first, a.second);
    return request;
}

// What a run did: its result or error, the stand-in's log, the pauses and
// the debug text; whether every connection and mode block was released.
struct Outcome {
    // Stays false when the run throws, so a plain false return is told from a failure by error
    // being empty.
    bool result = false;
    std::string error;
    Log log;
    std::vector<short> pauses;
    std::string debug;
    bool released = false;
};

// Runs the test once with debug output on and standard error captured, and turns a JvrError into
// its caption so that callers can compare failures as data. The log is cleared first, but the
// opened and closed counts are not, so released also covers connections the fake has seen since it
// was made.
Outcome RunOnce(::Test& test, FakeVidModeServer& fake, const XmlObject& request) {
    RecordedPauses recorded;
    Outcome outcome;
    fake.log.clear();
    // The earlier setting is kept and put back after the run, so that one test does not switch
    // debug output on for the next.
    bool debugBefore = SetDebugOutput(true);
    testing::internal::CaptureStderr();
    try {
        outcome.result = test.DoRun(request);
    } catch (const JvrError& error) {
        outcome.error = error.GetCaption();
    }
    outcome.debug = testing::internal::GetCapturedStderr();
    EnableDebugOutput(debugBefore);
    outcome.log = fake.log;
    outcome.pauses = pauses;
    // Checked after a failed run too: each opened connection must have been closed and no mode
    // block may be left.
    outcome.released = fake.opened == fake.closed && fake.blocks == 0;
    return outcome;
}

// The mode parameters of a test's description (not its retries).
std::vector<XmlObject> ModeParameters(const ::Test& test) {
    // Parses the description the test gives of itself, so the checks see the same XML as a client
    // would.
    XmlObject element(test.GetXmlString());
    std::vector<XmlObject> found;
    // rfind with position 0 can match only at the start of the name, which makes this a prefix
    // test.
    for (const XmlObject* p : Children(element, "parameter"))
        if (p->GetAttributeValue("name", "").rfind("Mode", 0) == 0)
            found.push_back(*p);
    return found;
}

// A mode test made on a stand-in of its own: the calls of the run's
// stand-in are the run's alone.
std::unique_ptr<ModeTest> MadeOn(const std::vector<Size>& modes, Device* device) {
    // The ModeTest constructor reads the mode lines from the display. This fake lives only until
    // the function returns, so FailOn counts and log entries on the caller's fake begin with the
    // run, and "Open", 1 means the run's first open and not the constructor's.
    FakeVidModeServer maker(modes, {640, 480});
    return std::make_unique<ModeTest>(device);
}

// The switch to a mode and back, as the stand-in logs it.
Log Visit(const std::string& mode, const std::string& back = "640x480") {
    // Each visit sets the viewport twice, once after switching to the mode and once after
    // switching back, hence four entries.
    return {"switch " + mode, "viewport 0,0", "switch " + back, "viewport 0,0"};
}

// Keeps the order of the parts, which matters because the logs are compared entry by entry.
Log Joined(std::initializer_list<Log> parts) {
    Log all;
    for (const Log& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(RegisteredGraphicsTests, TheRegistryMakesEachAndItStreamsInsideItsDevice) {
    struct Case {
        const char* key;
        // The unattended classes share name and caption with their interactive forms, so FindTest
        // looks up by name while only the real class name, equal to key, tells the two apart.
        const char* name;
        const char* caption;
        bool interactive;
        bool quick;
        std::function<::Test*(Device*)> make;
    } cases[] = {
        {"ModeTest", "ModeTest", "Mode Test/Glut", true, false, [](Device* d) { return new ModeTest(d); }},
        {"UnattendedModeTest", "ModeTest", "Mode Test/Glut", false, false,
         [](Device* d) { return new UnattendedModeTest(d); }},
        {"PalletteTest", "PalletteTest", "Pallette Test", true, false, [](Device* d) { return new PalletteTest(d); }},
        {"DisplayTest", "DisplayTest", "Display Test", true, false, [](Device* d) { return new DisplayTest(d); }},
        {"MonitorIdentificationTest", "MonitorIdentificationTest", "Monitor Identification Test", true, false,
         [](Device* d) { return new MonitorIdentificationTest(d); }},
        {"MemoryTest", "MemoryTest", "Video Memory Test", true, false, [](Device* d) { return new MemoryTest(d); }},
        {"UnattendedMemoryTest", "MemoryTest", "Video Memory Test", false, true,
         [](Device* d) { return new UnattendedMemoryTest(d); }},
    };
    VideoComponentHost host;
    FakeVidModeServer fake(threeModes, {640, 480});
    for (const Case& c : cases) {
        const ClassRegistration* registration = PersistentClassRegistry::FindClassRegistration(c.key);
        ASSERT_NE(nullptr, registration) << c.key;
        // The factory hands back a bare pointer, which the unique_ptr takes over.
        std::unique_ptr<Persistent> made(registration->GetObjectFactory()());
        ASSERT_TRUE(made) << c.key;
        EXPECT_EQ(std::string(c.key), made->GetRealClassName());

        VideoDevice device("Video");
        ::Test* test = c.make(&device);
        device.AddTest(test);
        EXPECT_EQ(c.caption, test->GetCaption()) << c.key;
        std::unique_ptr<VideoDevice> copy = StreamRoundTrip<VideoDevice>(device);
        ASSERT_TRUE(copy) << c.key;
        ::Test* restored = copy->FindTest(c.name);
        ASSERT_NE(nullptr, restored) << c.key;
        // Streaming must bring back the exact class: an UnattendedModeTest restored as a ModeTest
        // would have the right name and caption but fail here.
        EXPECT_EQ(std::string(c.key), restored->GetRealClassName());
        EXPECT_EQ(c.caption, restored->GetCaption()) << c.key;
        // The restored test must point to the restored device, not to the one it was streamed
        // from.
        EXPECT_EQ(copy.get(), restored->GetDevice()) << c.key;
        EXPECT_TRUE(restored->LocksDevice()) << c.key;
        XmlObject element(restored->GetXmlString());
        EXPECT_EQ(c.interactive ? "1" : "0", element.GetAttributeValue("interactive", "")) << c.key;
        EXPECT_EQ(c.quick ? "1" : "0", element.GetAttributeValue("quick", "")) << c.key;
        EXPECT_EQ("1", element.GetAttributeValue("singleThread", "")) << c.key;
        EXPECT_EQ("1", element.GetAttributeValue("complete", "")) << c.key;
    }
}

TEST(ModeTests, DescribesTheModeLinesWithOnlyTheThirdOn) {
    VideoComponentHost host;
    FakeVidModeServer fake(threeModes, {640, 480});
    // In kHz, as the captions show once divided by 1000 and cut off, not rounded: 40999 gives
    // 40MHZ and 25175 gives 25MHZ.
    fake.dotclocks = {65000, 40999, 25175};
    VideoDevice device("Video");
    ModeTest test(&device);
    EXPECT_EQ(3, test.ModeCount());
    // Building the test opens the display, and by now it must have closed it and released its mode
    // blocks.
    EXPECT_TRUE(fake.opened == fake.closed && fake.blocks == 0);

    std::vector<XmlObject> parameters = ModeParameters(test);
    ASSERT_EQ(3u, parameters.size());
    const char* captions[] = {"1024x768 65MHZ", "800x600 40MHZ", "640x480 25MHZ"};
    for (int i = 0; i < 3; ++i) {
        const XmlObject& p = parameters[i];
        EXPECT_EQ("Mode" + std::to_string(i), p.GetAttributeValue("name", ""));
        EXPECT_EQ(captions[i], p.GetAttributeValue("caption", ""));
        EXPECT_EQ(captions[i], p.GetAttributeValue("description", ""));
        EXPECT_EQ("bool", p.GetAttributeValue("type", ""));
        EXPECT_EQ(i == 2 ? "1" : "0", p.GetAttributeValue("defaultValue", ""));
    }

    // Copies and restored objects have no mode list.
    ModeTest copy(test);
    EXPECT_EQ(0, copy.ModeCount());
    EXPECT_TRUE(ModeParameters(copy).empty());
    std::unique_ptr<Persistent> made(test.CreateCopy());
    EXPECT_TRUE(ModeParameters(dynamic_cast<ModeTest&>(*made)).empty());
    ModeTest assigned;
    assigned.CopyFromPointer(&test);
    EXPECT_TRUE(ModeParameters(assigned).empty());
}

TEST(ModeTests, WithoutADisplayOrModeLinesItDescribesNone) {
    VideoComponentHost host;
    // Either failure is absorbed by the constructor: the test is still made, with a mode count of
    // 0, and the connection count still has to balance.
    for (const char* failing : {"Open", "GetAllModeLines"}) {
        FakeVidModeServer fake(threeModes, {640, 480});
        fake.FailOn(failing, 1);
        VideoDevice device("Video");
        ModeTest test(&device);
        EXPECT_EQ(0, test.ModeCount()) << failing;
        EXPECT_TRUE(ModeParameters(test).empty()) << failing;
        EXPECT_EQ(fake.opened, fake.closed) << failing;
    }
}

TEST(ModeTests, ParameterNamesAreModeAndTheIndex) {
    EXPECT_STREQ("Mode0", videoxml::modeParameters[0]);
    EXPECT_STREQ("Mode209", videoxml::modeParameters[209]);
    EXPECT_STREQ("Mode255", videoxml::modeParameters[255]);
    // Checks the whole table, as each name must agree with its index for a request attribute to
    // select the intended mode.
    for (int i = 0; i < videoxml::modeParameterCount; ++i)
        EXPECT_EQ("Mode" + std::to_string(i), videoxml::modeParameters[i]);
}

TEST(ModeTests, MoreModeLinesThanNamesStayWithinTheNames) {
    VideoComponentHost host;
    // 300 lines are more than the 256 names, Mode0 to Mode255. ModeCount still reports all 300,
    // while the description stops at the last name.
    std::vector<Size> many(300, Size(640, 480));
    many[0] = Size(800, 600);
    FakeVidModeServer fake(many, {640, 480});
    VideoDevice device("Video");
    ModeTest test(&device);
    EXPECT_EQ(300, test.ModeCount());
    std::vector<XmlObject> parameters = ModeParameters(test);
    ASSERT_EQ(256u, parameters.size());
    EXPECT_EQ("Mode255", parameters.back().GetAttributeValue("name", ""));

    // A run that finds more lines than it was made with switches only the
    // named ones.
    FakeVidModeServer few({{800, 600}}, {640, 480});
    VideoDevice other("Video");
    ModeTest small(&other);
    EXPECT_EQ(1, small.ModeCount());
    // The test was built when the server had one line. Changing the list now makes the run find
    // 300, so the limit has to hold in the run as well as in the constructor.
    few.modes = many;
    Outcome outcome = RunOnce(small, few, Request({}));
    EXPECT_TRUE(outcome.result) << outcome.error;
    EXPECT_EQ(256u, outcome.pauses.size());
    // The run leaves the description as it was built, with its single mode.
    EXPECT_EQ(1u, ModeParameters(small).size());
    EXPECT_TRUE(outcome.released);
}

TEST(ModeTests, RunsTheSelectedModesFiveSecondsEachAndReturns) {
    struct Case {
        const char* what;
        // A mode whose attribute is absent is shown, whatever the description gives as its
        // default. If the attribute is present, only the value 1 selects it; "on" and "true" count
        // as off.
        std::vector<std::pair<std::string, std::string>> attributes;
        Log switches;
        size_t pauses;
    } cases[] = {
        {"no attributes: every mode", {}, Joined({Visit("1024x768"), Visit("800x600"), Visit("640x480")}), 3},
        {"Mode2 0 skips the third", {{"Mode2", "0"}}, Joined({Visit("1024x768"), Visit("800x600")}), 2},
        {"only 1 selects", {{"Mode0", "on"}, {"Mode1", "true"}, {"Mode2", "1"}}, Visit("640x480"), 1},
        {"all off", {{"Mode0", "0"}, {"Mode1", "0"}, {"Mode2", "0"}}, {}, 0},
    };
    VideoComponentHost host;
    for (const Case& c : cases) {
        FakeVidModeServer fake(threeModes, {640, 480});
        VideoDevice* device = new VideoDevice("Video");
        host.AddDevice(device);
        ModeTest test(device);
        Outcome outcome = RunOnce(test, fake, Request(c.attributes));
        EXPECT_TRUE(outcome.result) << c.what << ": " << outcome.error;
        // The current mode is saved before any selection is looked at, so the save is logged even
        // when all modes are off, and that run still returns true.
        Log expected = Joined({{"save 640x480"}, c.switches});
        EXPECT_EQ(expected, outcome.log) << c.what;
        // Parentheses, not braces: this is a list of c.pauses entries of 5000 ms each, and an
        // empty list for 0.
        EXPECT_EQ(std::vector<short>(c.pauses, 5000), outcome.pauses) << c.what;
        EXPECT_EQ(Size(640, 480), fake.now) << c.what;
        EXPECT_TRUE(outcome.released) << c.what;
        EXPECT_NE(std::string::npos, outcome.debug.find("3 video modes found\n")) << c.what;
    }
}

TEST(ModeTests, TheSecondButtonCancelsBeforeAnyDisplayOpens) {
    VideoComponentHost host;
    FakeVidModeServer fake(threeModes, {640, 480});
    VideoDevice* device = new VideoDevice("Video");
    host.AddDevice(device);
    ModeTest test(device);
    // Building the test has already opened the display. With the counts back at zero, any opening
    // seen later belongs to the run; RunOnce clears only the log.
    fake.opened = fake.closed = 0;
    // The scripted answer is the option's index counted from 0, so "1" picks the second option,
    // Cancel.
    PromptResponder::Script({"1"});
    Outcome outcome = RunOnce(test, fake, Request({}));
    // A cancel leaves DoRun as a JvrError with this caption, not as a false result.
    EXPECT_EQ("Cancel", outcome.error);
    EXPECT_EQ(0, fake.opened);
    EXPECT_TRUE(outcome.log.empty());
    std::vector<PromptResponder::Prompt> prompts = PromptResponder::Prompts();
    ASSERT_EQ(1u, prompts.size());
    EXPECT_EQ("Video Mode test starting. The video will temporarily change modes.", prompts[0].question.GetContent());
    std::vector<const XmlObject*> options = Children(prompts[0].question, "option");
    ASSERT_EQ(2u, options.size());
    EXPECT_EQ("Begin video mode test", options[0]->GetAttributeValue("caption", ""));
    EXPECT_EQ("Cancel", options[1]->GetAttributeValue("caption", ""));
}

TEST(ModeTests, EachFailingCallRaisesItsCaptionAndReleasesTheServer) {
    // clang-format off
    struct Case {
        const char* what;
        const char* call;
        // Which call of that name fails. SwitchToMode 1 is the switch to the first mode and
        // SwitchToMode 2 the return from it; SetViewPort is counted the same way.
        int n;
        const char* error;
        const char* debug;
        // A refused call leaves no entry, so the log ends with the last step that succeeded. For
        // "return refused" that is the viewport of 1024x768.
        Log log;
    } cases[] = {
        {"no display", "Open", 1, "Xwindows soft error", "", {}},
        {"no extension", "QueryExtension", 1, "Xwindows soft error", "XF86VidMode Extension not available\n", {}},
        {"mode lines unreadable", "GetAllModeLines", 1, "Mode test", "Get all modes failed\n", {}},
        {"current mode unreadable", "GetModeLine", 1, "Mode test", "Unable to get current mode info\n", {}},
        {"switch refused", "SwitchToMode", 1, "Mode test", "set mode failed\n", {"save 640x480"}},
        {"viewport refused", "SetViewPort", 1, "Mode test", "Unable to reset viewport\n",
         {"save 640x480", "switch 1024x768"}},
        {"return refused", "SwitchToMode", 2, "Mode test", "Unable to restore original video mode\n",
         {"save 640x480", "switch 1024x768", "viewport 0,0"}},
        {"return viewport refused", "SetViewPort", 2, "Mode test", "Unable to reset to original viewport\n",
         {"save 640x480", "switch 1024x768", "viewport 0,0", "switch 640x480"}},
    };
    // clang-format on
    VideoComponentHost host;
    for (const Case& c : cases) {
        VideoDevice* device = new VideoDevice("Video");
        host.AddDevice(device);
        // Made on a fake of its own, before the failing one exists, so that the constructor does
        // not use up the call that should fail in the run.
        std::unique_ptr<ModeTest> test = MadeOn(threeModes, device);
        FakeVidModeServer fake(threeModes, {640, 480});
        fake.FailOn(c.call, c.n);
        Outcome outcome = RunOnce(*test, fake, Request({}));
        EXPECT_EQ(c.error, outcome.error) << c.what;
        EXPECT_EQ(c.log, outcome.log) << c.what;
        // An empty debug entry means that no particular text is expected for that case.
        if (*c.debug) {
            EXPECT_NE(std::string::npos, outcome.debug.find(c.debug)) << c.what << ": " << outcome.debug;
        }
        EXPECT_TRUE(outcome.released) << c.what;
    }
}

TEST(ModeTests, AnEmptyModeListReturnsFalseWithoutSwitching) {
    VideoComponentHost host;
    VideoDevice* device = new VideoDevice("Video");
    host.AddDevice(device);
    {
        FakeVidModeServer fake({}, {640, 480});
        ModeTest test(device);
        EXPECT_EQ(0, test.ModeCount());
        Outcome outcome = RunOnce(test, fake, Request({}));
        // An empty list gives false without an error, unlike a list whose modes are all turned
        // off, which gives true.
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ("", outcome.error);
        EXPECT_EQ(Log{"save 640x480"}, outcome.log);
        EXPECT_TRUE(outcome.pauses.empty());
        EXPECT_TRUE(outcome.released);
    }
    {
        FakeVidModeServer fake({}, {640, 480});
        UnattendedModeTest test(device);
        Outcome outcome = RunOnce(test, fake, Request({}));
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ("", outcome.error);
        // The unattended run logs "application" before saving the mode, which the interactive run
        // does not. The extra parentheses keep the commas in the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((Log{"application", "save 640x480"}), outcome.log);
        EXPECT_TRUE(outcome.released);
    }
}

TEST(UnattendedModeTests, StepsToTheNextModeOncePerModeAndReturnsToTheModeItFound) {
    VideoComponentHost host;
    // Starting in the middle of the list shows the wrap-around: from 800x600 the next mode is
    // 640x480, then the first, 1024x768, and then 800x600 again.
    FakeVidModeServer fake(threeModes, {800, 600});
    VideoDevice* device = new VideoDevice("Video");
    host.AddDevice(device);
    UnattendedModeTest test(device);
    Outcome outcome = RunOnce(test, fake, Request({}));
    EXPECT_TRUE(outcome.result) << outcome.error;
    // Three steps for three modes already end at the starting mode, yet the run still switches to
    // the saved mode explicitly and sets the viewport once, at the end.
    EXPECT_EQ((Log{"application", "save 800x600", "next 640x480", "next 1024x768", "next 800x600", "switch 800x600",
                   "viewport 0,0"}),
              outcome.log);
    EXPECT_EQ(std::vector<short>(3, 5000), outcome.pauses);
    EXPECT_EQ(Size(800, 600), fake.now);
    EXPECT_TRUE(outcome.released);
    // An unattended run must not ask anything, as nobody would be there to answer.
    EXPECT_TRUE(PromptResponder::Prompts().empty());
}

TEST(UnattendedModeTests, FailuresRaiseTheirCaptionsAndNeverEndTheProcess) {
    struct Case {
        const char* what;
        const char* call;
        int n;
        const char* error;
        const char* debug;
        // The steps completed before the failure, counted through their pauses: 1 when the second
        // step is refused, 3 when only the return fails, since all modes have been shown by then.
        size_t switches;
    } cases[] = {
        {"no display", "Open", 1, "Xwindows soft error", "", 0},
        {"mode lines unreadable", "GetAllModeLines", 1, "Mode test", "Get all modes failed\n", 0},
        {"current mode unreadable", "GetModeLine", 1, "Mode test", "Unable to get current mode info\n", 0},
        {"second switch refused", "SwitchMode", 2, "Mode test", "set mode failed\n", 1},
        {"return refused", "SwitchToMode", 1, "Mode test", "Unable to restore original video mode\n", 3},
        {"return viewport refused", "SetViewPort", 1, "Mode test", "Unable to reset to original viewport\n", 3},
    };
    VideoComponentHost host;
    for (const Case& c : cases) {
        FakeVidModeServer fake(threeModes, {640, 480});
        // The steps go through SwitchMode and the return through SwitchToMode, so here the return
        // is the first SwitchToMode call, where the interactive run needs the second.
        fake.FailOn(c.call, c.n);
        VideoDevice* device = new VideoDevice("Video");
        host.AddDevice(device);
        UnattendedModeTest test(device);
        Outcome outcome = RunOnce(test, fake, Request({}));
        EXPECT_EQ(c.error, outcome.error) << c.what;
        EXPECT_EQ(c.switches, outcome.pauses.size()) << c.what;
        if (*c.debug) {
            EXPECT_NE(std::string::npos, outcome.debug.find(c.debug)) << c.what;
        }
        EXPECT_TRUE(outcome.released) << c.what;
    }
}

TEST(PalletteTests, EveryRunFails) {
    VideoComponentHost host;
    VideoDevice* device = new VideoDevice("Video");
    host.AddDevice(device);
    PalletteTest* test = new PalletteTest(device);
    device->AddTest(test);
    // The failure is a plain false result; an exception would escape here and fail the test in
    // another way.
    EXPECT_FALSE(test->DoRun(Request({})));
    XmlObject command = Request({});
    // Allowing retries must not change the outcome: RunForResult still reports the state as
    // failed.
    command.SetAttribute("retries", "2");
    XmlObject result = test->RunForResult(command);
    EXPECT_EQ("failed", result.GetAttributeValue("currentState", "")) << result.GetXmlString();
}

}  // namespace
