// The video-memory tests on the simulated driver in process: what each run
// of either test makes of the driver's answers and the operator's, the size
// it sends, and the node closed on every way out.
#include "tc/video/tests/VideoComponentHost.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/ovqhxkd/OvqhxkdDriver.h"
#include "platform/ovqhxkd/QhxVideoMemData.h"
#include "testsupport/SimulatedMemDriver.h"
#include "tc/video/VideoDevice.h"
#include "tc/video/VideoMemoryTests.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// The simulated driver in the component's place, recording the sizes sent
// and the descriptors still open.
class RecordingDriver : public SimulatedMemDriver {
public:
    using SimulatedMemDriver::SimulatedMemDriver;
    // A failed open returns a negative descriptor and leaves the set alone, so a profile without a
    // driver still meets the check that the set is empty after the run.
    int Open(const char* path, int flags) override {
        int descriptor = SimulatedMemDriver::Open(path, flags);
        if (descriptor >= 0)
            open.insert(descriptor);
        return descriptor;
    }
    // The size is noted before the request is forwarded, so a request that the driver refuses
    // still counts as sent. The "refused request" row relies on this: it expects an error and also
    // one recorded size of 64.
    int Ioctl(int descriptor, unsigned long request, void* argument) override {
        if (request == QHX_VIDEO_MEM_REQUEST)
            sizes.push_back(static_cast<qhxVideoMemData*>(argument)->memorySize);
        return SimulatedMemDriver::Ioctl(descriptor, request, argument);
    }
    int Close(int descriptor) override {
        open.erase(descriptor);
        return SimulatedMemDriver::Close(descriptor);
    }
    std::set<int> open;
    std::vector<uint32_t> sizes;
};

// Puts the fault elements inside a root with fixed sizes, so a row states just its fault. ASSERT
// macros need a function returning void, hence EXPECT here: a text that does not parse is recorded
// as a failure, and the profile is returned all the same.
OvqhxkdProfile Driver(const std::string& faults) {
    OvqhxkdProfile profile;
    std::string error;
    EXPECT_TRUE(ParseOvqhxkdProfile("<ovqhxkd sizeK='2048' videoK='64'>" + faults + "</ovqhxkd>", profile, error))
        << error;
    return profile;
}

TEST(VideoMemoryTests, OneTableOverTheDriversAndTheOperatorsAnswers) {
    OvqhxkdProfile missing;  // no driver: the node does not open
    struct Case {
        const char* what;
        bool unattended;
        OvqhxkdProfile profile;
        const char* answer;  // the operator's button, "" for none asked
        const char* memory;
        const char* error;  // "" for a pass
        bool sent;          // a request reached the driver
        // Compared only when sent is true; rows without a request carry 0 as a filler.
        uint32_t size;
        bool testFails;  // "VIDEO TEST FAILS" in the debug text
    } cases[] = {
        {"pass", false, Driver(""), "0", "64", "", true, 64, false},
        {"unattended pass", true, Driver(""), "", "64", "", true, 64, false},
        {"a size in words sends 0", true, Driver(""), "", "Video Memory Size = 64MB", "", true, 0, false},
        {"no memory text sends 0", true, Driver(""), "", "", "", true, 0, false},
        {"failing memory", false, Driver("<fault kind='videoStuckBit' offset='0x123' bit='2' value='1'/>"), "0", "64",
         "Adapter video memory", true, 64, true},
        {"unattended failing memory", true, Driver("<fault kind='videoStuckBit' offset='0' bit='0' value='0'/>"), "",
         "64", "Adapter video memory", true, 64, true},
        {"refused request", false, Driver("<fault kind='videoRefused'/>"), "0", "64", "Adapter video memory", true, 64,
         true},
        {"never processed", true, Driver("<fault kind='neverProcessed'/>"), "", "64", "Adapter video memory", true, 64,
         true},
        {"missing node after the operator agreed", false, missing, "0", "64", "Adapter video memory", false, 0, false},
        {"unattended missing node", true, missing, "", "64", "Adapter video memory", false, 0, false},
        {"second button", false, Driver(""), "1", "64", "Cancel", false, 0, false},
    };
    for (const Case& c : cases) {
        VideoComponentHost host;
        OvqhxkdDriver driver(c.profile);
        // Nothing hands port to the test below, yet its records are what the checks read, so it
        // has to exist before DoRun and stay alive until the checks are done.
        RecordingDriver port(driver);
        VideoDevice* device = new VideoDevice("Video");
        device->SetMemory(c.memory);
        host.AddDevice(device);
        ::Test* test = c.unattended ? static_cast<::Test*>(new UnattendedMemoryTest(device))
                                    : static_cast<::Test*>(new MemoryTest(device));
        device->AddTest(test);
        // The answer must be scripted before DoRun, which asks during the run. An empty answer
        // scripts nothing, and such a row later expects that no prompt appeared.
        if (*c.answer)
            PromptResponder::Script({c.answer});

        std::string error;
        bool passed = false;
        bool debugBefore = SetDebugOutput(true);
        testing::internal::CaptureStderr();
        // The caption is kept in a variable instead of being checked in the handler, so the
        // capture is ended and the debug setting put back on both the passing and the raising
        // path.
        try {
            passed = test->DoRun(XmlObject());
        } catch (const JvrError& raised) {
            error = raised.GetCaption();
        }
        // Ends the capture started above. It has to happen in each round, because googletest
        // allows one stderr capture at a time and the next row starts its own.
        std::string debug = testing::internal::GetCapturedStderr();
        EnableDebugOutput(debugBefore);

        EXPECT_EQ(c.error, error) << c.what;
        EXPECT_EQ(!*c.error, passed) << c.what;
        // Compares the whole list, so a repeated request fails the row just as a wrong size does.
        EXPECT_EQ(c.sent ? std::vector<uint32_t>{c.size} : std::vector<uint32_t>{}, port.sizes) << c.what;
        EXPECT_TRUE(port.open.empty()) << c.what << ": the node was left open";
        // Tells two failures with the same caption apart: a missing node raises "Adapter video
        // memory" without this line, while a bad, refused or unprocessed request also prints it.
        EXPECT_EQ(c.testFails, debug.find("VIDEO TEST FAILS\n") != std::string::npos) << c.what << ": " << debug;
        if (c.sent) {
            // The debug line shows the memory text as it was set, not the number sent: "Video
            // Memory Size = 64MB" appears in full although the size sent is 0.
            EXPECT_NE(std::string::npos, debug.find(std::string("VIDEO MEMORY SIZE::: ") + c.memory + "\n")) << c.what;
        }

        std::vector<PromptResponder::Prompt> prompts = PromptResponder::Prompts();
        if (!*c.answer) {
            EXPECT_TRUE(prompts.empty()) << c.what;
            continue;
        }
        // Fatal because the first prompt is read next; a failure here also ends the remaining
        // rows.
        ASSERT_EQ(1u, prompts.size()) << c.what;
        EXPECT_EQ(
            "Video Memory test starting. The video will become temporarily corrupted as we verify the integrity of "
            "graphics ram.",
            prompts[0].question.GetContent())
            << c.what;
    }
}

TEST(VideoMemoryTests, TheFrameworkReportsTheFailureAndProgress) {
    VideoComponentHost host;
    OvqhxkdDriver driver(Driver("<fault kind='videoStuckBit' offset='8' bit='7' value='0'/>"));
    RecordingDriver port(driver);
    VideoDevice* device = new VideoDevice("Video");
    device->SetMemory("16");
    host.AddDevice(device);
    UnattendedMemoryTest* test = new UnattendedMemoryTest(device);
    device->AddTest(test);
    XmlObject command;
    command.SetTag("runTest");
    // Unlike DoRun, which lets the JvrError out to the caller, this call returns normally and the
    // failure is read from the result element.
    XmlObject result = test->RunForResult(command);
    EXPECT_EQ("failed", result.GetAttributeValue("currentState", "")) << result.GetXmlString();
    EXPECT_NE(std::string::npos, result.GetXmlString().find("Adapter video memory")) << result.GetXmlString();
    EXPECT_TRUE(port.open.empty());
}

}  // namespace
