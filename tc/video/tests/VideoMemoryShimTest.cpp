// The video-memory tests end to end: the component's code in a program of
// its own reaches the simulated driver of a machine profile through the
// device node, with libovqhxkd_preload.so preloaded. It runs in the output
// directory, beside the libraries and catalogs it loads, and writes nothing
// there.
#include "testsupport/RunProgram.h"
#include "testsupport/PreloadEnvironment.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The sanitizer runtime, when the build has one, must come first.
std::string Preload() {
    std::string runtime = SANITIZER_RUNTIME;
    return runtime.empty() ? SHIM_LIBRARY : runtime + ":" + SHIM_LIBRARY;
}

TEST(VideoMemoryThroughTheNode, ProfilesDecideTheOutcome) {
    const struct {
        const char* what;
        const char* driver;
        std::vector<std::string> arguments;
        const char* output;
    } cases[] = {
        {"faultless memory", "<ovqhxkd sizeK='2048'/>", {"unattended", "64"}, "passed\nopen=0\n"},
        {"operator agreed", "<ovqhxkd sizeK='2048' videoK='128'/>", {"attended", "64", "0"}, "passed\nopen=0\n"},
        {"second button", "<ovqhxkd sizeK='2048'/>", {"attended", "64", "1"}, "failed: Cancel\nopen=0\n"},
        {"failing memory",
         "<ovqhxkd sizeK='2048'><fault kind='videoStuckBit' offset='100' bit='4' value='1'/></ovqhxkd>",
         {"unattended", "64"},
         "failed: Adapter video memory\nopen=0\n"},
        {"refused request",
         "<ovqhxkd sizeK='2048'><fault kind='videoRefused'/></ovqhxkd>",
         {"attended", "64", "0"},
         "failed: Adapter video memory\nopen=0\n"},
        {"no driver", "<ovqhxkd present='0'/>", {"attended", "64", "0"}, "failed: Adapter video memory\nopen=0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::filesystem::create_directories(dir.File("machine"));
        std::ofstream(dir.File("machine/ovqhxkd.xml")) << c.driver;
        EnvironmentChanges environment = PreloadEnvironment(Preload());
        environment["SENTRID_MACHINE"] = dir.File("machine");
        environment["SENTRID_STATE_DIR"] = dir.File("state");
        ProgramOutput run = RunProgram(VIDEO_MEMORY_CLIENT, c.arguments, environment, OUTPUT_DIR);
        EXPECT_EQ(run.status, 0) << run.text;
        EXPECT_EQ(run.text, c.output);
    }
}

}  // namespace
