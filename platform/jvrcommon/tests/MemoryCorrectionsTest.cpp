/*
 * Tests the log of corrected memory errors, a text file in the state directory with one "board
 * module" line for each correction. Corrections are appended through LogMemoryCorrection, or as
 * raw lines to plant malformed ones, and ReadMemoryCorrections parses them back in file order.
 * Further tests cover several processes appending at once and a state directory that can't be
 * created.
 */
#include "platform/jvrcommon/machine/MachineState.h"
#include "platform/jvrcommon/management/MemoryCorrections.h"

#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace {

class MemoryCorrections : public ::testing::Test {
protected:
    ScratchDir dir;
    // None of these nested directories exists yet, so the first append has to create the whole
    // path.
    ScopedEnv state{"SENTRID_STATE_DIR", dir.File("state/of/machine")};
};

TEST_F(MemoryCorrections, LoggedCorrectionsReadBackOldestFirst) {
    // A log that was never written reads as empty.
    EXPECT_TRUE(ReadMemoryCorrections().empty());
    EXPECT_TRUE(LogMemoryCorrection(1, 3));
    EXPECT_TRUE(LogMemoryCorrection(0, 12));
    EXPECT_EQ(ReadMemoryCorrections(), (std::vector<MemoryCorrection>{{1, 3}, {0, 12}}));
    std::string text;
    ASSERT_TRUE(ReadMachineStateFile("corrected-memory.log", text));
    EXPECT_EQ(text, "1 3\n0 12\n");
}

TEST_F(MemoryCorrections, LinesThatAreNotTwoNumbersArePassedOver) {
    ASSERT_TRUE(AppendMachineStateLine("corrected-memory.log", "2 5"));
    for (const char* line : {"", "7", "1 2 3", "board module", "4 x"})
        ASSERT_TRUE(AppendMachineStateLine("corrected-memory.log", line));
    // A negative number is still a number, so this line is kept, unlike the five before it.
    ASSERT_TRUE(AppendMachineStateLine("corrected-memory.log", "-1 6"));
    EXPECT_EQ(ReadMemoryCorrections(), (std::vector<MemoryCorrection>{{2, 5}, {-1, 6}}));
}

TEST_F(MemoryCorrections, WritersInSeveralProcessesNeverMixTheirLines) {
    const int writers = 4, lines = 200;
    std::vector<pid_t> children;
    for (int writer = 0; writer < writers; ++writer) {
        pid_t child = fork();
        if (child == 0) {
            for (int i = 0; i < lines; ++i)
                LogMemoryCorrection(writer, i);
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children)
        waitpid(child, nullptr, 0);
    std::vector<MemoryCorrection> read = ReadMemoryCorrections();
    // 4 writers with 200 lines each make 800. A mixed line that no longer parsed would be passed
    // over and leave the count short.
    ASSERT_EQ(read.size(), size_t(writers * lines));
    std::vector<int> next(writers, 0);
    for (const MemoryCorrection& correction : read) {
        // The range is asserted first because the board is used as an index into next below.
        ASSERT_GE(correction.board, 0);
        ASSERT_LT(correction.board, writers);
        // Writers may interleave, but each one's modules must run 0, 1, 2 and so on in the order
        // it wrote them.
        EXPECT_EQ(correction.module, next[correction.board]++);
    }
}

TEST(MachineState, AppendFailsWhereTheStateDirectoryCannotBe) {
    ScratchDir dir;
    std::ofstream(dir.File("file")) << "in the way";
    // The parent of this path is a regular file, so creating the directory fails whatever rights
    // the test runs with.
    ScopedEnv state("SENTRID_STATE_DIR", dir.File("file/state"));
    EXPECT_FALSE(AppendMachineStateLine("corrected-memory.log", "1 1"));
    std::string text;
    EXPECT_FALSE(ReadMachineStateFile("corrected-memory.log", text));
}

}  // namespace
