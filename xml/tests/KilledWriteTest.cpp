// Writers killed inside their sync, as a slow disk makes them wait there:
// the library's result and replace writers in a program of their own
// (fixtures/WholeFileWriter.cpp), each fsync held by a preloaded shim
// (fixtures/SlowSyncShim.c) until the test has killed the program.
#include "testsupport/Eventually.h"
#include "testsupport/PreloadEnvironment.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/wait.h>

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file of the directory with its text.
std::map<std::string, std::string> Files(const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        files[entry.path().filename().string()] = Read(entry.path().string());
    return files;
}

// A writer killed in its sync leaves the directory as it was: no empty or
// cut file under a result's name, no temporary; the same writer let through
// writes the whole file and nothing beside it.
TEST(KilledWrite, AWriterKilledInItsSyncLeavesNoEmptyFileAndNoTemporary) {
    const std::string written = "<written/>\n";
    struct Case {
        const char* what;
        const char* mode;
        std::map<std::string, std::string> before;  // the directory's files before the write
        const char* name;                           // the file the write then makes
    } cases[] = {
        {"a result under a free name", "free", {}, "r0.xml"},
        {"a result whose first name is held", "free", {{"r0.xml", "<other/>"}}, "r1.xml"},
        {"a replaced file", "replace", {{"r", "<old/>"}}, "r"},
        {"a new file through the replacing writer", "replace", {}, "r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir results, marks;
        for (const auto& file : c.before)
            std::ofstream(results.File(file.first), std::ios::binary) << file.second;
        const std::string mark = marks.File("in-sync");
        EnvironmentChanges slowSync = PreloadEnvironment(SLOW_SYNC_PRELOAD);
        slowSync["SLOW_SYNC_MARK"] = mark;
        pid_t writer = StartChild(WHOLE_FILE_WRITER, {WHOLE_FILE_WRITER, c.mode, results.File("r")}, results.path,
                                  slowSync, marks.File("writer.out"));
        ASSERT_GT(writer, 0);
        bool synced = Eventually([&] { return std::filesystem::exists(mark); });
        kill(writer, SIGKILL);
        int status = 0;
        waitpid(writer, &status, 0);
        ASSERT_TRUE(synced) << Read(marks.File("writer.out"));
        EXPECT_EQ(Files(results.path), c.before);

        EnvironmentChanges unmarked = slowSync;
        unmarked["SLOW_SYNC_MARK"] = std::string();
        ChildResult whole = RunChild(WHOLE_FILE_WRITER, {WHOLE_FILE_WRITER, c.mode, results.File("r")}, results.path,
                                     unmarked, marks.path);
        EXPECT_EQ(whole.exitCode, 0) << whole.err;
        std::map<std::string, std::string> after = c.before;
        after[c.name] = written;
        EXPECT_EQ(Files(results.path), after);
    }
}

}  // namespace
