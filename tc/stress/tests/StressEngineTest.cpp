// The built libcheckload.so in the engine: the engine driver program loads
// the engine by file name in a fresh process, the engine loads the
// component from the directory and runs a database test in a job there.
#include "ai/tests/EngineDriverRun.h"
#include "testsupport/RunProgram.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>

using enginetest::DriverOutput;

namespace {

// Runs the built component inside the engine through the driver program, in a process and a
// directory made for this test. The driver gets its commands as arguments, its printed text is
// split into lines, and the last reply, which answers the job status command, must show the
// DatabaseTest as passed. After that the scratch file of the database pass must be gone.
TEST(StressComponentInTheEngine, DatabaseTestJobPassesAndLeavesNoFile) {
    ScratchDir dir;
    for (const char* name :
         {"libtextxml.so", "libjvrcommon.so", "libjvri.so", "libcheckload.so", "checkload.en.xml", "checkload.err.xml"})
        enginetest::Link(enginetest::BinDir(), name, dir);
    // QUILLON is unset because the component offers no DatabaseTest while that variable exists.
    // The last argument is the scratch directory, the same one the final check searches for
    // database.bin.
    ProgramOutput run = RunProgram(
        enginetest::BinDir() + "/enginedriver",
        {"<diagConfig language='en'/>", "@until", "percentComplete=\"100\"", "<diagID/>",
         "<diagRun><runTest component='libcheckload.so' device='Stress0' test='DatabaseTest' time='1' MemSize='4096' "
         "retries='0'/></diagRun>",
         "@until", "currentState=\"\"", "<diagJobStatus/>"},
        {{"SENTRID_MACHINE", std::string(MACHINE_PROFILES) + "/default"},
         {"SENTRID_STATE_DIR", dir.File("state")},
         {"QUILLON", std::nullopt}},
        dir.path);
    DriverOutput output;
    output.status = run.status;
    std::string::size_type start = 0;
    // Keeps only text closed by a newline, so an unfinished last line is dropped.
    for (std::string::size_type end; (end = run.text.find('\n', start)) != std::string::npos; start = end + 1)
        output.lines.push_back(run.text.substr(start, end - start));
    ASSERT_EQ(output.status, 0) << run.text;
    ASSERT_TRUE(output.With("TIMEOUT").empty()) << run.text;
    std::vector<std::string> replies = output.With("REPLY");
    ASSERT_FALSE(replies.empty());
    XmlObject status(replies.back());
    const XmlObject* result = status.FindFirstMatch("testResult", "");
    ASSERT_NE(result, nullptr) << replies.back();
    EXPECT_EQ(result->GetAttributeValue("test", ""), "DatabaseTest");
    EXPECT_EQ(result->GetAttributeValue("currentState", ""), "passed") << replies.back();
    EXPECT_FALSE(std::ifstream(dir.File("database.bin")).good());
}

}  // namespace
