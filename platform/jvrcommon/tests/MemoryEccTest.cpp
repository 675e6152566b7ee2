// The ECC correction threshold (its start in the profile, writes in the
// state directory with their history) and the corrected-memory query over
// the corrections log.
#include "platform/jvrcommon/machine/MachineState.h"
#include "platform/jvrcommon/management/MemoryCorrections.h"
#include "platform/jvrcommon/qhx.h"

#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Profile and state are separate directories under one scratch directory, so a test can tell a
// starting value from a written one.
class MemoryEcc : public ::testing::Test {
protected:
    ScratchDir dir;
    ScopedEnv machine{"SENTRID_MACHINE", dir.File("profile")};
    ScopedEnv state{"SENTRID_STATE_DIR", dir.File("state")};
};

TEST_F(MemoryEcc, ThresholdStartsFromTheProfileAndKeepsItsWrites) {
    unsigned threshold = 0;
    EXPECT_FALSE(qhxKrevGetEccThreshold(&threshold));  // no profile value
    EXPECT_FALSE(qhxKrevGetEccThreshold(nullptr));

    dir.Write("profile/ecc-threshold", "12\n");
    ASSERT_TRUE(qhxKrevGetEccThreshold(&threshold));
    EXPECT_EQ(threshold, 12u);

    // From here the state directory holds a value, which wins over the profile's 12.
    ASSERT_TRUE(qhxKrevSetEccThreshold(1));
    ASSERT_TRUE(qhxKrevGetEccThreshold(&threshold));
    EXPECT_EQ(threshold, 1u);
    ASSERT_TRUE(qhxKrevSetEccThreshold(12));
    std::string history;
    ASSERT_TRUE(ReadMachineStateFile("ecc-threshold.log", history));
    // The history lists the writes in order, oldest first. Its 12 is the second write; the
    // profile's starting value is not recorded.
    EXPECT_EQ(history, "1\n12\n");

    // A value that is no number cannot be read.
    for (const char* text : {"", "x", "-1", "4294967296", "1 2"}) {
        // The profile still holds a valid 12, so a failed read also shows that a bad stored value
        // doesn't fall back to it. 4294967296 is 2 to the power 32, one more than a 32-bit
        // unsigned can hold.
        ASSERT_TRUE(WriteMachineStateFile("ecc-threshold", text));
        EXPECT_FALSE(qhxKrevGetEccThreshold(&threshold)) << text;
    }
}

TEST_F(MemoryEcc, CorrectionsMatchTheirBoardAndModule) {
    // -1 matches any board or module, yet with no correction logged even this query finds nothing.
    CORRECTED_MEMORY_INFO any{-1, -1, 0};
    EXPECT_FALSE(qhxWasMemoryCorrected(&any));
    EXPECT_FALSE(qhxWasMemoryCorrected(nullptr));
    ASSERT_TRUE(LogMemoryCorrection(2, 5));
    ASSERT_TRUE(LogMemoryCorrection(3, 1));

    // A match fills in the fields that were -1 from the oldest fitting correction: {-1, 1} passes
    // over 2 5 and takes board 3 from 3 1. Both fields must fit the same correction, so {2, 1}
    // fails although each number occurs in the log, and a failed query leaves its fields as they
    // were.
    struct Case {
        int board, module;
        bool found;
        int foundBoard, foundModule;
    } cases[] = {
        {-1, -1, true, 2, 5}, {3, -1, true, 3, 1}, {-1, 1, true, 3, 1},
        {2, 5, true, 2, 5},   {2, 1, false, 2, 1}, {0, 5, false, 0, 5},
    };
    for (const Case& c : cases) {
        // The query overwrites its argument, so each case gets a fresh one.
        CORRECTED_MEMORY_INFO info{c.board, c.module, 0};
        EXPECT_EQ(qhxWasMemoryCorrected(&info), c.found) << c.board << " " << c.module;
        EXPECT_EQ(info.board, c.foundBoard);
        EXPECT_EQ(info.module, c.foundModule);
    }
}

}  // namespace
