// The built libchecksys.so in the engine: the engine driver program loads
// the engine by file name in a fresh process and the engine loads the
// component from the directory, on the default machine with a state
// directory of the test's own.
#include "ai/tests/EngineDriverRun.h"
#include "tc/process/tests/ErrorDetails.h"

#include <gtest/gtest.h>

using enginetest::Children;
using enginetest::DriverOutput;

namespace {

std::string Job(const std::string& test, const std::string& attributes) {
    return "<diagRun><runTest component='libchecksys.so' device='process0' test='" + test + "' retries='0' " +
           attributes + "/></diagRun>";
}

// The discovery lists process0; a CMOS write puts an error code into the
// POST area, and the POST test then reports it.
TEST(ProcessComponentInTheEngine, AWrittenPostErrorIsReported) {
    ScratchDir dir;
    for (const char* name :
         {"libtextxml.so", "libjvrcommon.so", "libjvri.so", "libchecksys.so", "checksys.en.xml", "checksys.err.xml"})
        enginetest::Link(enginetest::BinDir(), name, dir);
    DriverOutput output = enginetest::RunDriver(
        dir.path,
        {"<diagConfig language='en'/>", "@until", "percentComplete=\"100\"", "<diagID/>",
         Job("CmosWriteTest", "cmosWriteTestAddress='0x39' cmosWriteTestValue='11'"), "@until", "currentState=\"\"",
         "<diagJobStatus/>",
         // The status shows the end of a job and the job lock is released
         // in one step; the next job is still submitted again until the
         // engine takes it, as a front end does.
         "@until", "type=\"jobStatus\"", Job("PostByteTest", ""),
         // Until the new job has begun, the status is still the finished one's.
         "@until", "test=\"PostByteTest\" percentComplete=\"100\"", "<diagJobStatus/>", "@until", "currentState=\"\"",
         "<diagJobStatus/>"},
        {{"SENTRID_MACHINE", std::string(MACHINE_PROFILES) + "/default"}, {"SENTRID_STATE_DIR", dir.File("state")}});
    ASSERT_EQ(output.status, 0);
    ASSERT_TRUE(output.With("TIMEOUT").empty());
    std::vector<std::string> replies = output.With("REPLY");
    ASSERT_GE(replies.size(), 3u);

    XmlObject discovery(replies[0]);
    const XmlObject* device = discovery.FindFirstMatch("category/device", "@name='process0'");
    ASSERT_NE(device, nullptr) << replies[0];
    EXPECT_EQ(device->GetAttributeValue("component", ""), "libchecksys.so");
    EXPECT_EQ(Children(*device, "test").size(), 6u);

    XmlObject status(replies.back());
    const XmlObject* post = status.FindFirstMatch("testResult", "@test='PostByteTest'");
    ASSERT_NE(post, nullptr) << replies.back();
    EXPECT_EQ(post->GetAttributeValue("currentState", ""), "failed") << replies.back();
    const XmlObject* error = post->FindFirstMatch("error", "");
    ASSERT_NE(error, nullptr) << replies.back();
    EXPECT_EQ(error->GetAttributeValue("caption", ""), "BIOS reported error during last power up");
    EXPECT_EQ(ErrorDetails(*error), "201 Memory Error");
}

}  // namespace
