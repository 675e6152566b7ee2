// The program's directory and name from argument 0 and PATH.
#include "CommandLine.h"
#include "ProgramLocation.h"

#include "ScopedEnv.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

std::string WorkingDirectory() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

class ProgramLocation : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::string real = std::filesystem::canonical(scratch.path).string();
    std::string started = WorkingDirectory();
    std::string argument0;
    char* argv[2] = {nullptr, nullptr};

    void SetUp() override {
        std::filesystem::create_directories(scratch.File("bin"));
        std::ofstream(scratch.File("bin/sentrid")) << "";
    }
    void TearDown() override {
        main_argc = 0;
        main_argv = nullptr;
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
        {"sentrid", std::string("/nonexistent"), "", "sentrid"},
        {"sentrid", std::nullopt, "", "sentrid"},
        {"", scratch.path, "", ""},
    };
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
    EXPECT_EQ(real + "/bin", WorkingDirectory()) << "no directory found: stays";
}

}  // namespace
