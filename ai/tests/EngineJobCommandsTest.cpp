// The job commands through the engine library itself, in a fresh process.
#include "ai/tests/EngineDriverRun.h"

#include <gtest/gtest.h>

using enginetest::RunDriver;

TEST(EngineJobCommandsTest, StatusAndCancelBeforeAnyJobGiveTheIdleReply) {
    ScratchDir dir;
    enginetest::LinkEngineFiles(dir, true, false);
    // The first four replies must equal this text exactly, including the one to the command name
    // in capitals.
    const std::string idle = "<diagOutput type=\"jobStatus\" CurrentState=\"idle\" PercentComplete=\"0\"/>";
    enginetest::DriverOutput output =
        RunDriver(dir.path, {"<diagConfig language='en'/>", "<diagJobStatus/>", "<diagCancel/>", "<testTimeExpired/>",
                             "<DIAGJOBSTATUS/>", "<diagStatus/>"});
    ASSERT_EQ(output.status, 0);
    std::vector<std::string> replies = output.With("REPLY");
    ASSERT_EQ(replies.size(), 5u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(replies[i], idle);
    // diagStatus answers with a larger document, so it is parsed and checked by attribute. The ""
    // defaults make a missing attribute fail the comparison.
    XmlObject threads(replies[4]);
    EXPECT_EQ(threads.GetAttributeValue("CurrentState", ""), "idle");
    EXPECT_EQ(threads.GetAttributeValue("percentComplete", ""), "0");
    EXPECT_EQ(threads.GetAttributeValue("testTime", ""), "00:00:00");
    // The thread entries are listed even though no job has run.
    EXPECT_EQ(enginetest::Children(threads, "ThreadStatus").size(), 8u);
}
