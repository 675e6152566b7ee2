// Outside programs run from an argument vector: found by PATH, each
// argument passed as it is, ended after the time-out.
#include "OutsideProgram.h"
#include "ScopedEnv.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class OutsideProgram : public ::testing::Test {
protected:
    ScratchDir scratch;
    ScopedEnv path{"PATH", scratch.path + ":/usr/bin:/bin"};

    // A stand-in program in the scratch directory, first in PATH.
    void Fake(const std::string& name, const std::string& body) {
        std::string file = scratch.Write(name, "#!/bin/sh\n" + body + "\n");
        chmod(file.c_str(), 0755);
    }
};

TEST_F(OutsideProgram, IsFoundByPathAndGetsEachArgumentAsItIs) {
    Fake("recorder", "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$RECORD\"; exit 3");
    ScopedEnv record("RECORD", scratch.File("record"));
    OutsideProgramResult result = RunOutsideProgram({"recorder", "/mnt/cdrom", "a; touch pwned", "$(id)", ""}, 10000);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(ReadAll(scratch.File("record")), "[/mnt/cdrom][a; touch pwned][$(id)][]");
    EXPECT_FALSE(std::ifstream(scratch.File("pwned")).good());
}

TEST_F(OutsideProgram, AMissingProgramIsNotStarted) {
    OutsideProgramResult result = RunOutsideProgram({"no-such-program-here"}, 1000);
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_FALSE(RunOutsideProgram({}, 1000).started);
}

TEST_F(OutsideProgram, AProgramOverItsTimeIsEndedWithWhatItStarted) {
    // The program and a child of its own both outlive the time-out unless
    // the group is ended; the child would write its file afterwards.
    Fake("stuck", "(sleep 1; touch \"$MARK\") & sleep 30");
    ScopedEnv mark("MARK", scratch.File("mark"));
    OutsideProgramResult result = RunOutsideProgram({"stuck"}, 200);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitCode, -1);
    sleep(2);
    EXPECT_FALSE(std::ifstream(scratch.File("mark")).good());
}

TEST_F(OutsideProgram, StandardInputIsEmpty) {
    Fake("reader", "cat > \"$RECORD\"");
    ScopedEnv record("RECORD", scratch.File("record"));
    EXPECT_EQ(RunOutsideProgram({"reader"}, 10000).exitCode, 0);
    EXPECT_EQ(ReadAll(scratch.File("record")), "");
}

TEST_F(OutsideProgram, WithTextReadsItsInputAndGivesBothOutputs) {
    // More than a pipe holds in each direction, so neither side may wait
    // for the other.
    std::string input(200000, 'x');
    input += "\nend\n";
    Fake("echoer", "cat; printf 'to err' >&2; exit 4");
    OutsideProgramOutput output = RunOutsideProgramWithText({"echoer"}, input, 10000);
    EXPECT_TRUE(output.result.started);
    EXPECT_FALSE(output.result.timedOut);
    EXPECT_EQ(output.result.exitCode, 4);
    EXPECT_EQ(output.out, input);
    EXPECT_EQ(output.err, "to err");

    EXPECT_FALSE(RunOutsideProgramWithText({"no-such-program-here"}, "", 1000).result.started);
    Fake("silent", "exec sleep 30");
    OutsideProgramOutput stuck = RunOutsideProgramWithText({"silent"}, "", 200);
    EXPECT_TRUE(stuck.result.timedOut);
    EXPECT_EQ(stuck.result.exitCode, -1);
}

}  // namespace
