// The program's directory and name from argument 0 and PATH when they name
// the program's own file, else from that file; paths typed by the caller
// taken from the directory the program was started in.
#include "ui/vek/private/sentrid/cli/CommandLine.h"
#include "ui/vek/private/sentrid/cli/ProgramLocation.h"

#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

std::string WorkingDirectory() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// The file this test runs, as its directory and name.
const std::filesystem::path ownFile = std::filesystem::canonical("/proc/self/exe");
const std::string ownDirectory = ownFile.parent_path().string();
const std::string ownName = ownFile.filename().string();

class ProgramLocation : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::string real = std::filesystem::canonical(scratch.path).string();
    std::string started = WorkingDirectory();
    std::string argument0;
    char* argv[2] = {nullptr, nullptr};

    // bin/sentrid is a link to the program (this test); other/sentrid is
    // another file of the same name.
    void SetUp() override {
        std::filesystem::create_directories(scratch.File("bin"));
        std::filesystem::create_symlink(ownFile, scratch.File("bin/sentrid"));
        std::filesystem::create_directories(scratch.File("other"));
        std::ofstream(scratch.File("other/sentrid")) << "";
    }
    void TearDown() override {
        main_argc = 0;
        main_argv = nullptr;
        ForgetStartDirectory();
        ASSERT_EQ(0, chdir(started.c_str()));
    }
    void StartedAs(const std::string& text) {
        argument0 = text;
        argv[0] = &argument0[0];
        main_argc = 1;
        main_argv = argv;
    }
};

TEST_F(ProgramLocation, FromArgumentZeroElsePath) {
    ASSERT_EQ(0, chdir(scratch.path.c_str()));
    struct Case {
        std::string argument0;
        std::optional<std::string> path;
        std::string directory;
        std::string name;
    } cases[] = {
        {scratch.File("bin/sentrid"), std::nullopt, real + "/bin", "sentrid"},
        {"bin/sentrid", std::nullopt, real + "/bin", "sentrid"},
        {"./bin/../bin/sentrid", std::nullopt, real + "/bin", "sentrid"},
        {"sentrid", "/nonexistent:" + scratch.File("bin"), real + "/bin", "sentrid"},
        {"/nonexistent/sentrid", scratch.File("bin"), real + "/bin", "sentrid"},
        // Nothing found, or another file than the program: the program's
        // own file.
        {"sentrid", std::string("/nonexistent"), ownDirectory, ownName},
        {"sentrid", std::nullopt, ownDirectory, ownName},
        {"", scratch.path, ownDirectory, ownName},
        {"other/sentrid", std::nullopt, ownDirectory, ownName},
        {"sentrid", scratch.File("other") + ":" + scratch.File("bin"), ownDirectory, ownName},
    };
    RememberStartDirectory();
    for (const Case& c : cases) {
        ScopedEnv path("PATH", c.path);
        StartedAs(c.argument0);
        std::string directory = "stale", name = "stale";
        EXPECT_EQ(c.directory + "/" + c.name, GetProgramPath(directory, name)) << c.argument0;
        EXPECT_EQ(c.directory, directory) << c.argument0;
        EXPECT_EQ(c.name, name) << c.argument0;
        EXPECT_EQ(c.argument0, argv[0]);
        EXPECT_EQ(real, WorkingDirectory()) << "the look-up leaves the working directory alone";
    }
}

TEST_F(ProgramLocation, ChangesIntoTheProgramsDirectory) {
    StartedAs(scratch.File("bin/sentrid"));
    EXPECT_EQ(real + "/bin", GetProgramDirectory());
    EXPECT_EQ("sentrid", GetProgramName());
    EXPECT_EQ(real + "/bin/sentrid", GetProgramFullPath());
    ChangeToProgramDirectory();
    EXPECT_EQ(real + "/bin", WorkingDirectory());

    StartedAs("sentrid");
    ScopedEnv path("PATH", std::string("/nonexistent"));
    ChangeToProgramDirectory();
    EXPECT_EQ(ownDirectory, WorkingDirectory()) << "no directory found: the program's own";
}

// Started as "./bin/sentrid" from the scratch directory: after the change
// into the program's directory, argument 0 still names the same program and
// the caller's relative paths still mean what the caller meant.
TEST_F(ProgramLocation, ARelativeStartStaysTheSameAfterTheChangeOfDirectory) {
    ASSERT_EQ(0, chdir(scratch.path.c_str()));
    RememberStartDirectory();
    StartedAs("./bin/sentrid");
    ChangeToProgramDirectory();
    EXPECT_EQ(real + "/bin", WorkingDirectory());
    EXPECT_EQ(real + "/bin", GetProgramDirectory());
    EXPECT_EQ(real + "/bin/sentrid", GetProgramFullPath());
    EXPECT_EQ(real, GetStartDirectory());
    EXPECT_EQ(real + "/out/r.xml", FromStartDirectory("out/r.xml"));
    EXPECT_EQ("/tmp/r.xml", FromStartDirectory("/tmp/r.xml"));
    EXPECT_EQ("", FromStartDirectory(""));
}

}  // namespace
