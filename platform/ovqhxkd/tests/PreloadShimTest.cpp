// A plain C program with libovqhxkd_preload.so preloaded reaches the
// simulated driver through the device node; everything else it does goes to
// the C library as ever.
#include "platform/jvrcommon/management/MemoryCorrections.h"
#include "testsupport/PreloadEnvironment.h"
#include "testsupport/RunProgram.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The sanitizer runtime, when the build has one, must come first.
std::string Preload() {
    // Holding the macro in a string lets empty() choose the form: the shim alone, or both
    // libraries joined by the colon the dynamic loader accepts between preload entries.
    std::string runtime = SANITIZER_RUNTIME;
    return runtime.empty() ? SHIM_LIBRARY : runtime + ":" + SHIM_LIBRARY;
}

// The client is a separate process that finds its simulated machine through the environment, so a
// test calls Profile before the Client run it should affect.
class PreloadShim : public ::testing::Test {
protected:
    ScratchDir dir;

    void Profile(const std::string& driver) {
        std::filesystem::create_directories(dir.File("machine"));
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a client starts. Opening it also truncates, so a second Profile in one test
        // replaces the first.
        std::ofstream(dir.File("machine/ovqhxkd.xml")) << driver;
    }
    ProgramOutput Client(const std::vector<std::string>& arguments) {
        EnvironmentChanges environment = PreloadEnvironment(Preload());
        // FaultsShowThroughTheNode reads the client's state back, so it has to name this same
        // state directory.
        environment["SENTRID_MACHINE"] = dir.File("machine");
        environment["SENTRID_STATE_DIR"] = dir.File("state");
        return RunProgram(SHIM_CLIENT, arguments, environment, dir.path);
    }
};

TEST_F(PreloadShim, QueryAndRunThroughTheNode) {
    Profile("<ovqhxkd startK='0' sizeK='4096' pae='1'/>");
    ProgramOutput query = Client({"query"});
    EXPECT_EQ(query.status, 0) << query.text;
    // Without a range the client asks for 0 to 0x4000000 K, which is 64 GB and covers the 4096 K
    // of this machine.
    EXPECT_EQ(query.text, "query answer=0 processed=1 pae=1 low=2 high=0 lastHigh=0\n");

    for (const char* code : {"4", "5", "14", "15", "30", "32"}) {
        ProgramOutput run = Client({"run", code, "0", "4096"});
        EXPECT_EQ(run.status, 0) << run.text;
        // rfind with position 0 can match at the start alone, so this is a prefix test. The poll
        // count that follows in the line is left open.
        EXPECT_EQ(run.text.rfind(std::string("run code=") + code + " result=0 percent=100 ", 0), 0u) << run.text;
    }
}

TEST_F(PreloadShim, FullQueryReplyEndsAtTheGuardPage) {
    // A window past 64 GB fills the high list to the record's last byte.
    Profile("<ovqhxkd startK='0' sizeK='0x8000000'/>");
    // The range is given because the client's default window stops at 64 GB, while this machine
    // has 0x8000000 K, or 128 GB. The expected counts, 448 and 32320, add up to 32768, which is
    // that size divided by 4096 K.
    ProgramOutput query = Client({"query", "0", "0xFFFFFFFF"});
    EXPECT_EQ(query.status, 0) << query.text;
    EXPECT_EQ(query.text, "query answer=0 processed=1 pae=0 low=448 high=32320 lastHigh=67106816\n");
}

TEST_F(PreloadShim, FaultsShowThroughTheNode) {
    Profile(
        "<ovqhxkd sizeK='4096'>"
        "<fault kind='stuckBit' address='0x1000' bit='1' value='1'/>"
        "<fault kind='correctedError' percent='0' board='0' module='4'/>"
        "</ovqhxkd>");
    ProgramOutput run = Client({"run", "32", "0", "4096"});
    // The exit status judges the polling and not the memory: a run that reports result=1 still
    // exits 0, provided the reply that carries the result also says 100 percent.
    EXPECT_EQ(run.status, 0) << run.text;
    EXPECT_EQ(run.text.rfind("run code=32 result=1 percent=100 ", 0), 0u) << run.text;
    // The corrections are read in the test's own process, so it needs the state directory the
    // client had. The expected pair is board 0 and module 4 from the profile.
    ScopedEnv state("SENTRID_STATE_DIR", dir.File("state"));
    EXPECT_EQ(ReadMemoryCorrections(), (std::vector<MemoryCorrection>{{0, 4}}));

    Profile("<ovqhxkd sizeK='4096'><fault kind='neverProcessed'/></ovqhxkd>");
    // The exit status is not compared here, since the client returns 1 when a query comes back
    // with processed still 0.
    EXPECT_EQ(Client({"query"}).text, "query answer=0 processed=0 pae=0 low=0 high=0 lastHigh=0\n");
}

TEST_F(PreloadShim, MissingDriverFailsTheOpen) {
    Profile("<ovqhxkd present='0'/>");
    ProgramOutput query = Client({"query"});
    // The client keeps 2 for a node that does not open, apart from 1 for a driver that misbehaves.
    EXPECT_EQ(query.status, 2);
    EXPECT_EQ(query.text, "open failed: No such file or directory\n");
}

TEST_F(PreloadShim, OtherPathsAndDescriptorsAreUntouched) {
    Profile("<ovqhxkd sizeK='2048'/>");
    std::ofstream(dir.File("plain.txt")) << "plain text";
    ProgramOutput others = Client({"others", dir.File("plain.txt")});
    EXPECT_EQ(others.status, 0) << others.text;
    EXPECT_EQ(others.text, "others pipe=ENOTTY file=plain text\n");
    // The client creates this file by a relative name, and Client runs it in the scratch
    // directory, so it turns up here.
    std::ifstream created(dir.File("created.txt"));
    std::string content;
    created >> content;
    EXPECT_EQ(content, "x");
}

}  // namespace
