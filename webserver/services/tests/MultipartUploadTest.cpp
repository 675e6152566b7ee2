// Multipart uploads stored for an extension through request 2014 (the test
// extension's "upload"), sent by curl: where files land, what they hold,
// several parts, field-name prefixes, the read-only flags and names that
// try to leave the target directory.
#include "testsupport/webserver/RequestFixture.h"
#include "testsupport/webserver/TextFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs each upload through curl against the live server, then checks both the extension's answer
// and the disk. Local writes the bytes to send, Upload posts them and returns the answer's body,
// and Target and Mode give the path and permission bits to compare. The query is a flag number, a
// comma and a field-name prefix. An answer is a status, a blank and the stored path.
class UploadTest : public RequestTest {
protected:
    // The temporary stream closes at the end of its statement, so the bytes are on disk before
    // curl reads them. A reused name overwrites the earlier file.
    std::string Local(const std::string& name, const std::string& bytes) {
        std::string path = scratch.File(name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }
    // The extension's answer: status and stored path.
    std::string Upload(const std::string& query, const std::string& parts) {
        // The parts go into the command line as they stand, so callers put their own single quotes
        // around each value.
        return Body(
            Curl(parts + " -H 'Origin: https://127.0.0.1:2381' 'https://127.0.0.1:2381/test/upload?" + query + "'"));
    }
    std::string Target(const std::string& name) { return files + "/uploads/" + name; }
    static mode_t Mode(const std::string& path) {
        struct stat information;
        // A missing file gives 0, which matches neither mode check below.
        return stat(path.c_str(), &information) == 0 ? (information.st_mode & 0777) : 0;
    }
};

TEST_F(UploadTest, FilesLandInTheTargetWholeUnderTheirNames) {
    std::string binary;
    // The shift makes neighbouring 256-byte blocks differ (byte 0 is 0, byte 256 is 2), so a lost
    // or swapped block shows.
    for (int i = 0; i < (1 << 20); ++i)
        binary += static_cast<char>((i * 131) ^ (i >> 7));
    // The tail imitates a part delimiter and ends in a lone CR just before the real one, where a
    // parser could cut too early.
    binary += "\r\n--not-the-boundary\r\nend\r";
    // All rows are built before the first upload, so each needs its own Local name.
    struct Case {
        const char* name;
        std::string parts;
        std::string field;
        std::string answer;
        std::string stored;
        std::string bytes;
    } cases[] = {
        {"a client path outside the target",
         "-F 'file=@" + Local("a", "line one\r\nline two\n") + ";filename=C:\\Users\\me\\report.txt'", "file",
         "0 " + Target("report.txt"), Target("report.txt"), "line one\r\nline two\n"},
        {"a large binary file", "-F 'file=@" + Local("b", binary) + ";filename=/tmp/big.bin'", "file",
         "0 " + Target("big.bin"), Target("big.bin"), binary},
        {"a subdirectory the client path names under the target",
         "-F 'file=@" + Local("c", "sub") + ";filename=" + files + "/uploads/sub/dir/c.txt'", "file",
         "0 " + Target("sub/dir/c.txt"), Target("sub/dir/c.txt"), "sub"},
        {"a prefix of the field name; two parts, the second answered",
         "-F 'other=@" + Local("x", "x") + ";filename=x.txt' -F 'upload1=@" + Local("d", "first") +
             ";filename=one.txt' -F 'Upload2=@" + Local("e", "second") + ";filename=two.txt'",
         "upload", "0 " + Target("two.txt"), Target("one.txt"), "first"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Upload("0," + c.field, c.parts), c.answer) << c.name;
        std::string stored = ReadTextFile(c.stored);
        // Size and equality are checked apart so that a failure does not print a megabyte of
        // binary.
        EXPECT_EQ(stored.size(), c.bytes.size()) << c.name;
        EXPECT_TRUE(stored == c.bytes) << c.name;
    }
    EXPECT_EQ(ReadTextFile(Target("two.txt")), "second");
    EXPECT_NE(access(Target("x.txt").c_str(), F_OK), 0);
}

TEST_F(UploadTest, NothingStoredGivesElevenAndNothingLeavesTheTarget) {
    std::string part = Local("p", "payload");
    mkdir((files + "/uploads").c_str(), 0755);
    // The link dangles: writing through it would create elsewhere.txt, which the last check looks
    // for.
    ASSERT_EQ(symlink(scratch.File("elsewhere.txt").c_str(), Target("link.txt").c_str()), 0);
    struct Case {
        const char* name;
        std::string parts;
    } cases[] = {
        {"no matching field", "-F 'other=@" + part + ";filename=a.txt'"},
        {"not multipart", "--data 'file=a'"},
        {"climbing out under the target", "-F 'file=@" + part + ";filename=" + files + "/uploads/../../up.txt'"},
        {"only dots", "-F 'file=@" + part + ";filename=..'"},
        {"a symbolic link at the target", "-F 'file=@" + part + ";filename=link.txt'"},
    };
    // Status 11 comes with an empty path, hence the trailing blank.
    for (const Case& c : cases)
        EXPECT_EQ(Upload("0,file", c.parts), "11 ") << c.name;
    EXPECT_NE(access(scratch.File("up.txt").c_str(), F_OK), 0);
    // Catches a name resolved only one level up instead of two.
    EXPECT_NE(access((files + "/up.txt").c_str(), F_OK), 0);
    EXPECT_NE(access(scratch.File("elsewhere.txt").c_str(), F_OK), 0);
}

TEST_F(UploadTest, FlagsMakeTheStoredFileReadOnlyOrReplaceAReadOnlyOne) {
    std::string part = Local("p", "new text");
    // This upload leaves the read-only file that the flag 1 upload needs.
    EXPECT_EQ(Upload("2,file", "-F 'file=@" + part + ";filename=locked.txt'"), "0 " + Target("locked.txt"));
    EXPECT_EQ(Mode(Target("locked.txt")), 0444u);
    // Flag 1 makes a read-only file writable for the upload and read-only
    // again afterwards.
    EXPECT_EQ(Upload("1,file", "-F 'file=@" + Local("q", "replaced") + ";filename=locked.txt'"),
              "0 " + Target("locked.txt"));
    EXPECT_EQ(ReadTextFile(Target("locked.txt")), "replaced");
    EXPECT_EQ(Mode(Target("locked.txt")), 0444u);
    EXPECT_EQ(Upload("0,file", "-F 'file=@" + part + ";filename=open.txt'"), "0 " + Target("open.txt"));
    // Only the owner's write bit is compared, since the umask may shape the rest: 0644 and 0600
    // both pass.
    EXPECT_EQ(Mode(Target("open.txt")) & 0200u, 0200u);
}

}  // namespace
