// The built libchecklpt.so in the engine on the default machine: the
// engine driver program loads the engine in a fresh process, the engine
// loads the component from the directory; discovery lists lpt0 and a job
// runs both register tests on the machine's port at 0x378.
#include "ai/tests/EngineDriverRun.h"

#include <gtest/gtest.h>

using enginetest::Children;
using enginetest::DriverOutput;

namespace {

TEST(ParallelComponentInTheEngine, FindsLpt0AndPassesTheRegisterTests) {
    ScratchDir dir;
    for (const char* name :
         {"libtextxml.so", "libjvrcommon.so", "libjvri.so", "libchecklpt.so", "checklpt.en.xml", "checklpt.err.xml"})
        enginetest::Link(enginetest::BinDir(), name, dir);
    std::string job =
        "<diagRun>"
        "<runTest component='libchecklpt.so' device='lpt0' test='ctrlRegTest' retries='0'/>"
        "<runTest component='libchecklpt.so' device='lpt0' test='dataRegTest' retries='0'/>"
        "</diagRun>";
    DriverOutput output = enginetest::RunDriver(dir.path,
                                                {"<diagConfig language='en'/>", "@until", "percentComplete=\"100\"",
                                                 "<diagID/>", job, "@until", "currentState=\"\"", "<diagJobStatus/>"},
                                                {{"SENTRID_MACHINE", std::string(MACHINE_PROFILES) + "/default"},
                                                 {"SENTRID_STATE_DIR", dir.File("state")}});
    ASSERT_EQ(output.status, 0);
    ASSERT_TRUE(output.With("TIMEOUT").empty());
    std::vector<std::string> replies = output.With("REPLY");
    ASSERT_GE(replies.size(), 2u);

    XmlObject discovery(replies[0]);
    const XmlObject* device = discovery.FindFirstMatch("category/device", "@name='lpt0'");
    ASSERT_NE(device, nullptr) << replies[0];
    EXPECT_EQ(device->GetAttributeValue("component", ""), "libchecklpt.so");
    EXPECT_EQ(device->GetAttributeValue("description", ""), "(Address 378h)");

    XmlObject status(replies.back());
    for (const char* test : {"ctrlRegTest", "dataRegTest"}) {
        const XmlObject* result = status.FindFirstMatch("testResult", std::string("@test='") + test + "'");
        ASSERT_NE(result, nullptr) << replies.back();
        EXPECT_EQ(result->GetAttributeValue("currentState", ""), "passed") << test << ": " << replies.back();
    }
}

}  // namespace
