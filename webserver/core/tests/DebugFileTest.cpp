// The process's ".bug" debug file, its options file "debug.ini" and the
// deletion of old debug files. Debug output is process-wide: each case
// runs in a child process of its own.
#include "testsupport/webserver/ChildProcess.h"
#include "webserver/core/DebugFile.h"
#include "webserver/core/DebugLog.h"
#include "webserver/os/OSFiles.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/webserver/ScratchWorkingSet.h"
#include "testsupport/webserver/TextFile.h"
#include "webserver/core/WexoStartupInfo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The error_code overload turns a missing directory into an empty list instead of an exception, so
// a case that expects no debug file passes even if the cache directory was never made. The order
// of the entries is unspecified; the caller below takes files[0] after asserting the count.
std::vector<std::string> BugFiles(const std::string& directory) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(directory, ignored))
        if (entry.path().extension() == ".bug")
            found.push_back(entry.path().string());
    return found;
}

TEST(DebugFile, StartRecordOptionsAndDebugFormsChooseTheFileAndItsMode) {
    const struct Case {
        const char* options;
        const char* form;  // made in the homepage directory, or none
        bool file;
        bool console;  // mode 1 keeps the console on, mode -1 not
        const char* optionsAfter;
    } cases[] = {
        {"<i>", nullptr, true, false, "<i>"},        {"", nullptr, false, false, ""},
        {"", "debug.frm", true, false, "<i>"},       {"", "debug.zip", true, false, "<i>"},
        {"<xi>", nullptr, true, false, "<xi>"},      {"<x>i", nullptr, true, true, "<x>i"},
        {"verbose", nullptr, true, true, "verbose"},
    };
    for (const Case& c : cases) {
        std::string what = std::string("options '") + c.options + "' form " + (c.form ? c.form : "none");
        ScratchDir scratch;
        if (c.form)
            WriteAgedFile(scratch.File("homepage/") + c.form, "");
        ChildResult child = RunInChild([&] {
            OSSetBaseDirectory(scratch.path.c_str());
            WEXOStartupInfo info = {};
            std::snprintf(info.DebugOptions, sizeof info.DebugOptions, "%s", c.options);
            TzkWexoOpenDebugFile(&info);
            // The console mode is compared just where a debug file is expected. The comparison has
            // to run in the child, since its settings are gone when it exits; the exit code
            // carries the result out.
            bool right = TzkWexoDebugOutputOn() == c.file && std::string(info.DebugOptions) == c.optionsAfter &&
                         (!c.file || TzkWexoConsoleOutputOn() == c.console);
            // The leading line end puts "path=" at the start of a line whatever was printed before
            // it. The parent matches this path against the file it finds on disk.
            std::printf("\npath=%s\n", TzkWexoDebugFilePath().c_str());
            return right ? 0 : 1;
        });
        EXPECT_EQ(child.exitCode, 0) << what << child.output;
        std::vector<std::string> files = BugFiles(scratch.File("cache"));
        ASSERT_EQ(files.size(), c.file ? 1u : 0u) << what;
        if (c.file) {
            EXPECT_NE(child.output.find("TzkWexoOpenDebugFile: " + files[0] + " opened at "), std::string::npos)
                << what << child.output;
            EXPECT_NE(child.output.find("\npath=" + files[0] + "\n"), std::string::npos) << what;
        }
    }
}

// Each step that can fail returns its own number, so the exit code tells which one it was.
TEST(DebugFile, DebugIniTogglesTheCategoriesItNamesAndSwitchesThePrinterOn) {
    ScratchDir scratch;
    ChildResult child = RunInChild([&] {
        // The printer device is written relative to the working directory.
        if (chdir(scratch.path.c_str()) != 0)
            return 9;
        RunDebugIni(scratch.path.c_str());  // no file: nothing happens
        if (TzkWexoGetDebugCategories() != 0 || TzkWexoPrinterOutputOn())
            return 1;
        // Trailing blanks and tabs, upper or lower case, an empty line and an unknown name are
        // mixed here. "socket" stands twice and cancels itself, which leaves HTTP and SSL server
        // as the expected set.
        WriteAgedFile(scratch.File("homepage/debug.ini"),
                      "http   \nSSL_Server\t\n\nsocket\nsocket\nnothing\nenableprinteroutput\n");
        RunDebugIni(scratch.path.c_str());
        if (TzkWexoGetDebugCategories() != (DebugHttp | DebugSSLServer) || !TzkWexoPrinterOutputOn())
            return 2;
        RunDebugIni(scratch.path.c_str());  // each line toggles again
        return TzkWexoGetDebugCategories() == 0 ? 0 : 3;
    });
    EXPECT_EQ(child.exitCode, 0) << child.output;
}

TEST(DebugFile, DebugFilesOlderThanEightHoursAreDeletedNewerOnesStay) {
    ScratchDir scratch;
    ScratchWorkingSet working;
    std::snprintf(working.ws->StartupInfo->WBEMDirectory, sizeof working.ws->StartupInfo->WBEMDirectory, "%s",
                  scratch.path.c_str());
    std::string cache = scratch.File("cache/");
    // Two minutes on either side of the limit of 28,800 seconds, 28,920 against 28,680, leave room
    // for the time the test itself takes.
    WriteAgedFile(cache + "old.bug", "x", 8 * 3600 + 120);
    WriteAgedFile(cache + "new.bug", "x", 8 * 3600 - 120);
    WriteAgedFile(cache + "old.txt", "x", 9 * 3600);
    // A directory whose name matches the extension, with an old file in it: neither may be
    // removed.
    WriteAgedFile(cache + "sub.bug/inner", "x", 9 * 3600);
    // Read-only mode does not keep a file from being unlinked, as that depends on the directory's
    // permissions, so this file has to survive by its age.
    chmod((cache + "new.bug").c_str(), 0444);
    DeleteOldDebugFiles(working.ws);
    EXPECT_FALSE(fs::exists(cache + "old.bug"));
    EXPECT_TRUE(fs::exists(cache + "new.bug"));
    EXPECT_TRUE(fs::exists(cache + "old.txt"));
    EXPECT_TRUE(fs::exists(cache + "sub.bug/inner"));
}

}  // namespace
