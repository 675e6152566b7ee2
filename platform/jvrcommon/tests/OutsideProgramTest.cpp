// Outside programs run from an argument vector: found by PATH, each
// argument passed as it is, ended after the time-out, their output read
// whole or the run failed with its cause.
#include "platform/outside/OutsideProgram.h"
#include "testsupport/FullDescriptorTable.h"
#include "testsupport/PrivateNamespaces.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
    // "stuck": starts a child of its own that outlives it unless the group
    // is ended, waits until the child runs, and then sleeps. The child
    // writes its process id to the file `childFile` first. It sleeps well
    // past the minute Ends() waits, so that only an ended group lets it end
    // in time.
    const std::string childFile = scratch.File("child");
    ScopedEnv childEnv{"CHILD", childFile};
    void FakeStuckWithAChild() {
        Fake("stuck",
             "sh -c 'echo $$ > \"$CHILD.new\" && mv \"$CHILD.new\" \"$CHILD\"; exec sleep 600' &\n"
             "while [ ! -e \"$CHILD\" ]; do sleep 0.01; done\n"
             "sleep 30");
    }
    // The child's process id, or 0 when it has not started.
    pid_t Child() { return static_cast<pid_t>(std::atoi(ReadAll(childFile).c_str())); }
    // True while the process runs (one that ended and waits to be reaped
    // does not).
    static bool Running(pid_t pid) {
        std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
        size_t name = stat.rfind(')');
        return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z' && stat[name + 2] != 'X';
    }
    // True once the child has ended, within a minute; a child that outlives
    // that is ended here.
    static bool Ends(pid_t pid) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Running(pid) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!Running(pid))
            return true;
        kill(pid, SIGKILL);
        return false;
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

// The wait status is the one system() reports: an exit code in its second
// byte, a signal in its first.
TEST_F(OutsideProgram, GivesTheWaitStatusAsSystemDoes) {
    struct StatusCase {
        const char* command;
        int waitStatus;
        int exitCode;
    };
    for (const StatusCase& c :
         {StatusCase{"exit 0", 0, 0}, StatusCase{"exit 3", 3 << 8, 3}, StatusCase{"kill -TERM $$", SIGTERM, -1}}) {
        SCOPED_TRACE(c.command);
        OutsideProgramResult result = RunOutsideProgram({"/bin/sh", "-c", c.command}, 10000);
        EXPECT_TRUE(result.started);
        EXPECT_EQ(result.waitStatus, c.waitStatus);
        EXPECT_EQ(result.waitStatus, std::system(c.command));
        EXPECT_EQ(result.exitCode, c.exitCode);
    }
}

TEST_F(OutsideProgram, AMissingProgramIsNotStarted) {
    OutsideProgramResult result = RunOutsideProgram({"no-such-program-here"}, 1000);
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_FALSE(RunOutsideProgram({}, 1000).started);
}

TEST_F(OutsideProgram, AProgramOverItsTimeIsEndedWithWhatItStarted) {
    // The program and a child of its own both outlive the time-out unless
    // the group is ended. A loaded machine may not start the child within
    // the time-out: the time-out doubles until it did.
    FakeStuckWithAChild();
    pid_t child = 0;
    for (int limit = 200; !child && limit <= 60000; limit *= 2) {
        std::filesystem::remove(childFile);
        OutsideProgramResult result = RunOutsideProgram({"stuck"}, limit);
        EXPECT_TRUE(result.started);
        EXPECT_TRUE(result.timedOut);
        EXPECT_EQ(result.exitCode, -1);
        child = Child();
    }
    ASSERT_NE(child, 0) << "the child never started";
    EXPECT_TRUE(Ends(child));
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

// A stop asked while the program runs ends it and what it started; the
// result says it was stopped, not timed out.
TEST_F(OutsideProgram, AStopAskedByTheCallerEndsTheProgram) {
    FakeStuckWithAChild();
    std::atomic<int> polls{0};
    OutsideProgramLimits limits;
    // Asked once the program is waiting, with its child running.
    limits.stopRequested = [&] { return ++polls > 3 && Child() != 0; };
    OutsideProgramResult result = RunOutsideProgram({"stuck"}, limits);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, -1);
    pid_t child = Child();
    ASSERT_NE(child, 0);
    EXPECT_TRUE(Ends(child));
}

TEST_F(OutsideProgram, WithoutATimeOutItRunsToItsEnd) {
    Fake("slow", "sleep 0.3; exit 4");
    OutsideProgramResult result = RunOutsideProgram({"slow"}, OutsideProgramLimits());
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.exitCode, 4);
}

// A descriptor the caller left open without close-on-exec does not reach
// the program: it has only the standard three.
TEST_F(OutsideProgram, GetsNoDescriptorButTheStandardOnes) {
    int opened = open(scratch.Write("open-file", "x").c_str(), O_RDONLY);
    ASSERT_GE(opened, 0);
    const int leaked = 57;  // clear of what the shell opens for itself
    ASSERT_EQ(dup2(opened, leaked), leaked);
    close(opened);
    Fake("fds", "for fd in 0 1 2 57; do [ -e /proc/$$/fd/$fd ] && printf '%s ' $fd; done > \"$RECORD\"; exit 0");
    ScopedEnv record("RECORD", scratch.File("record"));
    EXPECT_EQ(RunOutsideProgram({"fds"}, 10000).exitCode, 0);
    close(leaked);
    EXPECT_EQ(ReadAll(scratch.File("record")), "0 1 2 ");
}

TEST(CommandLine, SplitsAtBlanksAndGroupsByQuotesOnly) {
    struct Case {
        const char* text;
        bool valid;
        std::vector<std::string> arguments;
    } cases[] = {
        {"prog a  b\tc", true, {"prog", "a", "b", "c"}},
        {"  prog  ", true, {"prog"}},
        {"", true, {}},
        {"prog \"two words\" 'and more'", true, {"prog", "two words", "and more"}},
        {"prog a\"b c\"d", true, {"prog", "ab cd"}},
        {"prog \"\" ''", true, {"prog", "", ""}},
        {"prog \"it's\"", true, {"prog", "it's"}},
        {"prog $HOME *.txt ; rm -rf / | x > y `id` \\n",
         true,
         {"prog", "$HOME", "*.txt", ";", "rm", "-rf", "/", "|", "x", ">", "y", "`id`", "\\n"}},
        {"prog \"open", false, {}},
        {"prog 'open", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"left over"};
        EXPECT_EQ(SplitCommandLine(c.text, arguments), c.valid) << c.text;
        EXPECT_EQ(arguments, c.arguments) << c.text;
    }
}

}  // namespace

namespace {

TEST_F(OutsideProgram, OutputIsCollectedWhateverItsSize) {
    Fake("talker", "printf 'line one\\nline two\\n'; head -c 200000 /dev/zero | tr '\\0' x; echo err >&2; exit 4");
    std::string output = "left over";
    OutsideProgramResult result = RunOutsideProgramOutput({"talker"}, 10000, output);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_EQ(output.rfind("line one\nline two\n", 0), 0u);
    EXPECT_EQ(output.size(), 18u + 200000u);
    EXPECT_FALSE(RunOutsideProgramOutput({"no-such-program-here"}, 1000, output).started);
    EXPECT_EQ(output, "");
}

}  // namespace

namespace {

// With /tmp full (a small file system of the test's own mount namespace),
// what a program writes still arrives whole, through both ways of reading
// it.
TEST_F(OutsideProgram, AFullTmpLosesNoOutput) {
    switch (PrivateNamespaces::Outcome(scratch)) {
    case PrivateNamespaces::Inside: break;
    case PrivateNamespaces::Unavailable: SKIP_FOR_WANT_OF("namespaces", "no private mount namespace here");
    case PrivateNamespaces::Done: return;
    }
    ScopedSmallTmp tmp(scratch);
    if (!tmp.Mounted())
        SKIP_FOR_WANT_OF("namespaces", "no file system can be mounted on /tmp here");
    tmp.Fill();
    // The program does not care whether its writes succeed: only the
    // runner can tell.
    Fake("talker", "head -c 200000 /dev/zero | tr '\\0' x; echo err >&2; exit 0");
    std::string output;
    OutsideProgramResult result = RunOutsideProgramOutput({"talker"}, 30000, output);
    EXPECT_EQ(result.exitCode, 0) << OutsideProgramFailure(result);
    EXPECT_EQ(output, std::string(200000, 'x'));
    OutsideProgramOutput both = RunOutsideProgramWithText({"talker"}, "", 30000);
    EXPECT_EQ(both.result.exitCode, 0) << OutsideProgramFailure(both.result);
    EXPECT_EQ(both.out, std::string(200000, 'x'));
    EXPECT_EQ(both.err, "err\n");
}

// Without a descriptor for its output the program is not run, and the
// result says why; no empty answer is given as its output.
TEST_F(OutsideProgram, WithoutDescriptorsTheRunFailsWithItsCause) {
    Fake("talker", "echo spoken; exit 0");
    int code = InFullDescriptorTable([] {
        std::string output = "left over";
        OutsideProgramResult result = RunOutsideProgramOutput({"talker"}, 30000, output);
        if (result.started || result.exitCode == 0 || result.error != EMFILE || !output.empty())
            return 1;
        if (OutsideProgramFailure(result) != "could not be started: Too many open files")
            return 2;
        OutsideProgramOutput both = RunOutsideProgramWithText({"talker"}, "", 30000);
        if (both.result.started || both.result.error != EMFILE || !both.out.empty())
            return 3;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

// A program that leaves a child of its own holding its output open ends
// the run when it ends itself: what it wrote is its answer, and nothing
// waits for the child.
TEST_F(OutsideProgram, AChildHoldingTheOutputDoesNotHoldTheRun) {
    FakeStuckWithAChild();
    Fake("leaver", "stuck & while [ ! -e \"$CHILD\" ]; do sleep 0.01; done; echo answer; exit 5");
    std::string output;
    OutsideProgramResult result = RunOutsideProgramOutput({"leaver"}, 120000, output);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_EQ(output, "answer\n");
    EXPECT_EQ(OutsideProgramFailure(result), "ended with status 5");
    // What the program left running is ended here, its whole group.
    pid_t child = Child();
    ASSERT_NE(child, 0);
    pid_t group = getpgid(child);
    if (group > 1)
        kill(-group, SIGKILL);
    EXPECT_TRUE(Ends(child));
}

// The run ends with the program, not with the pipe: a child the program
// left writing on its output (here once the test lets it, or after 25 s at
// the earliest) adds nothing to the answer, and the run does not wait for
// the child to close the pipe.
TEST_F(OutsideProgram, WhatALeftChildWritesLaterIsNoPartOfTheAnswer) {
    ScopedEnv go("GO", scratch.File("go"));
    Fake("leaver",
         "sh -c 'echo $$ > \"$CHILD.new\" && mv \"$CHILD.new\" \"$CHILD\"; n=0; "
         "while [ ! -e \"$GO\" ] && [ $n -lt 2500 ]; do sleep 0.01; n=$((n+1)); done; echo late' &\n"
         "while [ ! -e \"$CHILD\" ]; do sleep 0.01; done\n"
         "echo answer; exit 5");
    std::string output;
    auto start = std::chrono::steady_clock::now();
    OutsideProgramResult result = RunOutsideProgramOutput({"leaver"}, 180000, output);
    auto took = std::chrono::steady_clock::now() - start;
    std::ofstream(scratch.File("go")) << "";
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_EQ(output, "answer\n");
    EXPECT_LT(took, std::chrono::seconds(20)) << "the run waited for the child";
    pid_t child = Child();
    ASSERT_NE(child, 0);
    EXPECT_TRUE(Ends(child));
}

// An output past the cap is no answer: the run has lost its output with
// EFBIG, gives no part of it, and a program that would write on without end
// (here one that ignores the closed pipe) is ended then, long before its
// time-out. An output of the cap itself is whole.
TEST_F(OutsideProgram, AnOutputPastTheCapIsLost) {
    const std::string cap = std::to_string(OutsideProgramOutputCap);
    const std::string past = std::to_string(OutsideProgramOutputCap + 1);
    struct Case {
        std::string what;
        std::string body;
        bool whole;
        bool standardOutputOnly;  // also run with its standard error inherited
    } cases[] = {
        {"the cap", "head -c " + cap + " /dev/zero; head -c " + cap + " /dev/zero >&2", true, false},
        {"past the cap", "head -c " + past + " /dev/zero", false, true},
        {"past the cap on standard error", "head -c " + past + " /dev/zero >&2", false, false},
        {"without end", "trap '' PIPE; while :; do head -c 65536 /dev/zero; done 2>/dev/null", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fake("writer", c.body);
        OutsideProgramOutput both = RunOutsideProgramWithText({"writer"}, "", 120000);
        EXPECT_FALSE(both.result.timedOut);
        EXPECT_FALSE(both.result.stopped);
        EXPECT_EQ(both.result.outputLost, !c.whole);
        if (c.whole) {
            EXPECT_EQ(both.result.exitCode, 0) << OutsideProgramFailure(both.result);
            EXPECT_EQ(both.out.size(), OutsideProgramOutputCap);
            EXPECT_EQ(both.err.size(), OutsideProgramOutputCap);
            continue;
        }
        EXPECT_EQ(both.result.error, EFBIG);
        EXPECT_EQ(both.result.exitCode, -1);
        EXPECT_EQ(OutsideProgramFailure(both.result), "lost its output: File too large");
        EXPECT_TRUE(both.out.empty());
        EXPECT_TRUE(both.err.empty());
        if (!c.standardOutputOnly)
            continue;
        std::string output = "left over";
        OutsideProgramResult alone = RunOutsideProgramOutput({"writer"}, 120000, output);
        EXPECT_FALSE(alone.timedOut);
        EXPECT_TRUE(alone.outputLost);
        EXPECT_EQ(alone.error, EFBIG);
        EXPECT_EQ(output, "");
    }
}

// A program ended at its time-out gives nothing of what it wrote before:
// part of an answer is no answer.
TEST_F(OutsideProgram, AProgramEndedAtItsTimeOutGivesNoOutput) {
    Fake("halfway", "echo 'first half'; echo 'a warning' >&2; exec sleep 30");
    std::string output = "left over";
    OutsideProgramResult result = RunOutsideProgramOutput({"halfway"}, 500, output);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(output, "");
    OutsideProgramOutput both = RunOutsideProgramWithText({"halfway"}, "", 500);
    EXPECT_TRUE(both.result.timedOut);
    EXPECT_EQ(both.out, "");
    EXPECT_EQ(both.err, "");
    EXPECT_EQ(OutsideProgramFailure(both.result), "did not answer in time");
}

TEST(OutsideProgramFailures, NameTheirCause) {
    OutsideProgramResult result;
    EXPECT_EQ(OutsideProgramFailure(result), "could not be started");
    result.error = ENOENT;
    EXPECT_EQ(OutsideProgramFailure(result), "could not be started: No such file or directory");
    result.started = true;
    result.outputLost = true;
    result.error = ENOMEM;
    EXPECT_EQ(OutsideProgramFailure(result), "lost its output: Cannot allocate memory");
    result = OutsideProgramResult();
    result.started = true;
    result.timedOut = true;
    EXPECT_EQ(OutsideProgramFailure(result), "did not answer in time");
    result.timedOut = false;
    result.waitStatus = SIGKILL;  // as waitpid reports a kill
    EXPECT_EQ(OutsideProgramFailure(result), "was ended by signal 9");
    result.waitStatus = 0;
    result.exitCode = 0;
    EXPECT_EQ(OutsideProgramFailure(result), "");
}

}  // namespace
