// The save step of the log pages: the move to the save-as page, the save
// itself with its alert and reload lines, the diskette, a failed save and
// its error status.
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"

#include "testsupport/FileRoom.h"
#include "ui/vek/private/sentrid/saving/LogPageSave.h"
#include "ui/vek/private/sentrid/tests/MediaFakes.h"
#include "webserver/http/IsapiControlBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace {

using diagtest::DiagProgram;
using diagtest::ReadFile;

using diagtest::Has;

const char alertWritten[] = "  alert('File write complete');\n";
// The alert of a save not written, then the file and the cause.
const char alertFailed[] =
    "  alert('Error writing.  Please check for sufficient disk space, write protected diskette, or invalid "
    "filename.\\n";
std::string NotWritten(const std::string& file, int cause) { return file + ": " + std::strerror(cause) + "');\n"; }

class LogPageSave : public ::testing::Test {
protected:
    ScratchDir scratch;
    DiagProgram program{scratch.File("program")};
    MediaFakes fakes{scratch, program.path};
    ScopedEnv quillon{"QUILLON", std::nullopt};
    XmlObject log{"<diagOutput><TestLogRecord TestCaption='Memory'/></diagOutput>"};
    std::string floppy = fakes.root + "/mnt/floppy";
};

TEST_F(LogPageSave, WithoutASaveFieldsOnlySaveConfigTwoMovesToTheSaveAsPage) {
    struct Case {
        const char* saveConfig;
        const char* added;
    } cases[] = {{"", ""},
                 {"0", ""},
                 {"20", ""},
                 {" 2", ""},
                 {"2", "<script language=Javascript>\nwindow.location = 'filesave.htm';\n</script>\n"}};
    for (const Case& c : cases) {
        std::string page = "<table></table>\n";
        AppendLogPageSave(nullptr, page, log, "", c.saveConfig, "testlog.htm");
        EXPECT_EQ(page, std::string("<table></table>\n") + c.added) << c.saveConfig;
    }
    EXPECT_EQ(fakes.Log(), "");
}

TEST_F(LogPageSave, ASaveWritesThePageSoFarAndEndsWithTheAlertAndTheReload) {
    struct Case {
        const char* saveAs;
        const char* saveConfig;
        const char* file;
    } cases[] = {{"tl", "", "tl.html"}, {"tl.htm", "0", "tl.htm"}, {"both", "2", "both.html"}};
    for (const Case& c : cases) {
        std::string page = "<table>rows</table>\n";
        AppendLogPageSave(nullptr, page, log, c.saveAs, c.saveConfig, "errorlog.htm");
        EXPECT_EQ(page, std::string("<table>rows</table>\n<script language=Javascript>\n") + alertWritten +
                            "  location = \"errorlog.htm?saveConfig=0\";\n</SCRIPT>\n")
            << c.saveAs;
        std::string saved = ReadFile(program.path + "/" + c.file);
        EXPECT_TRUE(Has(saved, "<table>rows</table>\n<script language=Javascript>\n\r\n</table></body></html>"))
            << c.saveAs << ": " << saved;
        EXPECT_FALSE(Has(page, "filesave.htm"));
    }
    // A name off the diskette mounts nothing (the report's own step may
    // still unmount the diskette after a save).
    const std::string calls = fakes.Log();
    EXPECT_NE(calls.rfind("mount ", 0), 0u) << calls;
    EXPECT_FALSE(Has(calls, "\nmount ")) << calls;
}

TEST_F(LogPageSave, AFailedSaveSaysSoAndStillReloads) {
    std::string page;
    AppendLogPageSave(nullptr, page, log, scratch.File("missing/dir/x"), "", "testlog.htm");
    EXPECT_EQ(page, std::string("<script language=Javascript>\n") + alertFailed +
                        NotWritten(scratch.File("missing/dir/x.html"), ENOENT) +
                        "  location = \"testlog.htm?saveConfig=0\";\n</SCRIPT>\n");
}

// The status of the page that tells the save: an error (503) for a save
// that could not be stored (on a full disk: a child whose files may hold
// one byte), with no part of the file left; 400 for a name refused; the
// page's usual answer for a save written.
TEST_F(LogPageSave, ASaveNotStoredAnswersAnErrorStatus) {
    int status = ExitStatusWithFileRoom(1, [&] {
        EXTENSION_CONTROL_BLOCK ecb{};
        std::string page = "<table>rows</table>\n";
        AppendLogPageSave(&ecb, page, log, "full", "", "testlog.htm");
        return (ecb.dwHttpStatusCode == 503 ? 0 : 1) | (Has(page, alertFailed) ? 0 : 2) |
               (Has(page, NotWritten("full.html", EFBIG)) ? 0 : 4);
    });
    EXPECT_EQ(status, 0);
    for (const auto& entry : std::filesystem::directory_iterator(program.path))
        EXPECT_EQ(entry.path().filename().string().rfind("full", 0), std::string::npos) << entry.path();

    struct Case {
        const char* saveAs;
        uint32_t status;
    } cases[] = {{"../outside", 400}, {"full", 0}};
    for (const Case& c : cases) {
        EXTENSION_CONTROL_BLOCK ecb{};
        std::string page;
        AppendLogPageSave(&ecb, page, log, c.saveAs, "", "testlog.htm");
        EXPECT_EQ(ecb.dwHttpStatusCode, c.status) << c.saveAs;
    }
    EXPECT_TRUE(Has(ReadFile(program.path + "/full.html"), "</table></body></html>"));
}

// A name that would leave its directory, or whose control byte would cut it
// short ("name\0.sh" written as "name"), writes nothing and is told as a
// bad name.
TEST_F(LogPageSave, ARefusedNameWritesNothingAndIsToldAsABadName) {
    const std::string alertBadName =
        "  alert('Error writing.  Please check for sufficient disk space, write protected diskette, or invalid "
        "filename.\\nBad filename format');\n";
    for (const std::string& name : {std::string("../outside"), std::string("name\0.sh", 8), std::string("name\0", 5),
                                    std::string("a\nb.html"), std::string("esc\x1b.html")}) {
        std::string page;
        AppendLogPageSave(nullptr, page, log, name, "", "testlog.htm");
        EXPECT_EQ(page, std::string("<script language=Javascript>\n") + alertBadName +
                            "  location = \"testlog.htm?saveConfig=0\";\n</SCRIPT>\n")
            << name;
    }
    EXPECT_FALSE(std::filesystem::exists(scratch.File("outside.html")));
    for (const auto& entry : std::filesystem::directory_iterator(program.path))
        EXPECT_EQ(entry.path().filename().string().rfind("name", 0), std::string::npos) << entry.path();
}

TEST_F(LogPageSave, ANameOnTheDisketteMountsItBeforeTheSave) {
    fakes.Mountable(floppy);
    std::string page = "text\n";
    AppendLogPageSave(nullptr, page, log, "/mnt/floppy/tl", "", "testlog.htm");
    EXPECT_TRUE(Has(page, alertWritten)) << page;
    EXPECT_EQ(fakes.Log().rfind("mount " + floppy + "\n", 0), 0u) << fakes.Log();
    EXPECT_TRUE(Has(fakes.Log(), "umount " + floppy + "\n")) << fakes.Log();
    EXPECT_TRUE(Has(ReadFile(floppy + "/tl.html"), "text\n<script language=Javascript>\n\r\n"));
}

// A save on the diskette that fails (a directory that is not there) says
// so and leaves the diskette unmounted: every mount is followed by an
// unmount, and the last call is an unmount.
TEST_F(LogPageSave, AFailedSaveOnTheDisketteUnmountsIt) {
    fakes.Mountable(floppy);
    std::string page = "text\n";
    AppendLogPageSave(nullptr, page, log, "/mnt/floppy/no/such/dir/tl", "", "testlog.htm");
    EXPECT_TRUE(Has(page, alertFailed)) << page;
    EXPECT_TRUE(Has(page, NotWritten(floppy + "/no/such/dir/tl.html", ENOENT))) << page;
    EXPECT_FALSE(std::filesystem::exists(floppy + "/no"));
    const std::string calls = fakes.Log();
    std::istringstream lines(calls);
    int mounted = 0;
    std::string line, last;
    while (std::getline(lines, line)) {
        if (line == "mount " + floppy)
            ++mounted;
        else if (line == "umount " + floppy)
            mounted = std::max(mounted - 1, 0);
        last = line;
    }
    EXPECT_EQ(mounted, 0) << calls;
    EXPECT_EQ(last, "umount " + floppy) << calls;
}

}  // namespace
