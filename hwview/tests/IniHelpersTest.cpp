// The library's ini calls, trimming and time calls, and their living side
// by side with the common library's calls of the same names.
#include "hwview/IniHelpers.h"

#include "platform/jvrcommon/base/JvrTime.h"
#include "platform/jvrcommon/base/LocalConfig.h"

#include "testsupport/FileRoom.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Unprivileged.h"

#include <gtest/gtest.h>

#include <iterator>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both sections hold Port with different values, so a lookup that ignored the section would return
// the wrong one of 2301 and 1. Only the first has blanks around its equals sign: a replaced line
// comes out without them, while an untouched one keeps them.
const char sample[] = "[Main]\nPort = 2301\n[Other]\nPort=1\n";

// A file that can't be opened gives an empty string, the same as an empty file. Tests for which
// that matters also check that the file exists.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Names in the directory other than the ini file itself.
std::string Leftovers(const ScratchDir& dir) {
    // Each name is followed by a blank, so an empty result means there was nothing besides
    // test.ini. The directory's order is unspecified, so only the comparison with the empty string
    // is dependable. Subdirectories are listed by name but not entered.
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        if (entry.path().filename() != "test.ini")
            names += entry.path().filename().string() + " ";
    return names;
}

// One row is one read. The name becomes part of the test's name, so googletest needs it to be
// unique and made of letters, digits and underscores.
struct ReadCase {
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    // The size passed to the call, terminator included. It must not exceed the 64 bytes of the
    // test's buffer.
    int size;
    const char* value;
    // The length of the text that was stored, not of the text in the file: "abcde" read with size
    // 3 stores "ab" and returns 2.
    int result;
};

// The default is "default", so a result of 7 with size 64 means no usable key line was found. A
// key line with nothing or only blanks after the equals sign doesn't count. One whose value trims
// to nothing, here the byte A0, is passed over and the search goes on, which is why Port=9 is
// found below it. The size cuts the default just as it cuts a value: size 3 leaves "de".
const ReadCase readCases[] = {
    {"BlanksAroundEquals", sample, "Main", "Port", 64, "2301", 4},
    {"SecondSection", sample, "Other", "Port", 64, "1", 1},
    {"SizeCutsTheValue", "[Main]\nName=abcde\n", "Main", "Name", 3, "ab", 2},
    {"ValueOneShorterThanSize", "[Main]\nName=ab\n", "Main", "Name", 3, "ab", 2},
    {"SizeCutsTheDefault", "[Main]\n", "Main", "Name", 3, "de", 2},
    {"SizeOneGivesEmpty", sample, "Main", "Port", 1, "", 0},
    {"NothingAfterEqualsIsNoKeyLine", "[Main]\nPort=\nPort=  \n", "Main", "Port", 64, "default", 7},
    {"EmptyTrimmedValueIsSkipped", "[Main]\nPort= \xA0\nPort=9\n", "Main", "Port", 64, "9", 1},
    {"MissingSection", sample, "None", "Port", 64, "default", 7},
    {"MissingKey", sample, "Main", "Host", 64, "default", 7},
    {"SectionAndKeyAreCaseSensitive", sample, "main", "Port", 64, "default", 7},
    {"SectionNameTrimmed", "[ Main ]\nPort=5\n", "Main", "Port", 64, "5", 1},
    {"SectionReadAgainWhenRepeated", "[Main]\nA=1\n[Other]\nB=2\n[Main]\nB=3\n", "Main", "B", 64, "3", 1},
    {"CommentsAndBlankLines", "; note\n[Main]\n\n# x = y\nKey\t=\tvalue with blanks \r\n", "Main", "Key", 64,
     "value with blanks", 17},
};

class IniReadCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadCases, ValueOrDefault) {
    const ReadCase& c = GetParam();
    ScratchDir dir;
    const std::string file = dir.Write("test.ini", c.text);
    char out[64];
    // With no zero byte in the buffer beforehand, the string comparison passes only if the call
    // writes its own terminator. For size 1 that means out[0] itself must become zero.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(GetLocalConfigString(c.section, c.key, "default", out, c.size, file.c_str()), c.result);
    EXPECT_STREQ(out, c.value);
}

INSTANTIATE_TEST_SUITE_P(IniHelpers, IniReadCases, ::testing::ValuesIn(readCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// A file that can't be opened counts as one without the key: the default is handed out with its
// length. Size 8 is the exact fit for "default", seven characters and the terminator.
TEST(IniHelpers, MissingFileAndSizeBelowOne) {
    char out[8] = "kept";
    EXPECT_EQ(GetLocalConfigString("Main", "Port", "default", out, 8, "/nonexistent/test.ini"), 7);
    EXPECT_STREQ(out, "default");
    // The first call left "default" in the buffer. Putting "kept" back makes a write by the second
    // call visible, because size 0 leaves no room even for a terminator.
    std::strcpy(out, "kept");
    EXPECT_EQ(GetLocalConfigString("Main", "Port", "default", out, 0, "/nonexistent/test.ini"), 0);
    EXPECT_STREQ(out, "kept");
}

// One row is one write. The last field is the whole file expected afterwards, so a change to an
// unrelated line fails the row too.
struct WriteCase {
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    const char* value;
    // False goes with an unchanged file: in the row for a missing section the expected text is the
    // sample itself.
    bool result;
    const char* after;
};

// A replaced line is written anew as key=value, so "Port = 2301" becomes "Port=8080" without
// blanks. A new key goes to the end of its section, before the next header, and a last line
// lacking its line feed gets one first. As in reading, "Port=" isn't a key line: it stays and
// "Port=7" is added after Other=1. A section that occurs twice has its key replaced in both
// places.
const WriteCase writeCases[] = {
    {"ReplacesTheKeyLine", sample, "Main", "Port", "8080", true, "[Main]\nPort=8080\n[Other]\nPort=1\n"},
    {"InsertsBeforeTheNextSection", sample, "Main", "Timeout", "5", true,
     "[Main]\nPort = 2301\nTimeout=5\n[Other]\nPort=1\n"},
    {"AppendsAtTheEnd", sample, "Other", "Timeout", "5", true, "[Main]\nPort = 2301\n[Other]\nPort=1\nTimeout=5\n"},
    {"AppendsAfterALastLineWithoutLineFeed", "[Main]\nA=1", "Main", "B", "2", true, "[Main]\nA=1\nB=2\n"},
    {"MissingSectionIsNotCreated", sample, "None", "Port", "5", false, sample},
    {"NoKeyLineGetsASecondLine", "[Main]\nPort=\nOther=1\n[Next]\n", "Main", "Port", "7", true,
     "[Main]\nPort=\nOther=1\nPort=7\n[Next]\n"},
    {"EveryKeyLineReplaced", "[Main]\nA=1\n[X]\n[Main]\nA = 2\n", "Main", "A", "3", true,
     "[Main]\nA=3\n[X]\n[Main]\nA=3\n"},
    {"OtherLinesKept", "; c\n[Main]\n\nA=1\n# x=y\n", "Main", "A", "2", true, "; c\n[Main]\n\nA=2\n# x=y\n"},
};

class IniWriteCases : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWriteCases, RewritesTheFile) {
    const WriteCase& c = GetParam();
    ScratchDir dir;
    const std::string file = dir.Write("test.ini", c.text);
    // Mode 0640 differs from the 0644 a new file gets under the common umask of 022. A rewrite
    // through a new file that didn't carry the old mode over would therefore show in the last
    // check.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    EXPECT_EQ(WriteLocalConfigString(c.section, c.key, c.value, file.c_str()), c.result);
    EXPECT_EQ(ReadFile(file), c.after);
    EXPECT_EQ(Leftovers(dir), "");
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits that stat puts in the same word: 0100640 becomes 0640.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

INSTANTIATE_TEST_SUITE_P(IniHelpers, IniWriteCases, ::testing::ValuesIn(writeCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST(IniHelpers, WritingAMissingFileFailsAndLeavesNothing) {
    ScratchDir dir;
    EXPECT_FALSE(WriteLocalConfigString("Main", "Port", "1", dir.File("test.ini").c_str()));
    // Needed beside the check for leftovers, which skips the name test.ini and so wouldn't notice
    // a newly created one.
    EXPECT_FALSE(std::filesystem::exists(dir.File("test.ini")));
    EXPECT_EQ(Leftovers(dir), "");
}

// A planted name beside the file is never followed: the rewrite uses a
// fresh temporary file.
TEST(IniHelpers, ALinkBesideTheFileIsNotFollowed) {
    ScratchDir dir;
    const std::string file = dir.Write("test.ini", sample);
    const std::string victim = dir.Write("victim", "untouched");
    // A writer that opened this fixed name for its temporary text would write through the link and
    // replace the victim's "untouched".
    ASSERT_EQ(::symlink(victim.c_str(), (file + ".$$$").c_str()), 0);
    EXPECT_TRUE(WriteLocalConfigString("Main", "Port", "8080", file.c_str()));
    EXPECT_EQ(ReadFile(victim), "untouched");
    // The link must also survive as a link, so the rewrite may neither remove this name nor rename
    // it over the ini file.
    EXPECT_TRUE(std::filesystem::is_symlink(file + ".$$$"));
}

// A file reached through a link is rewritten in place; the link stays.
TEST(IniHelpers, ALinkedFileIsRewrittenWhereItIs) {
    ScratchDir dir;
    // The real file lies in a directory of its own, so the place of the temporary file can be
    // checked apart from the link's directory.
    const std::string real = dir.Write("real/test.ini", sample);
    const std::string link = dir.File("test.ini");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    EXPECT_TRUE(WriteLocalConfigString("Main", "Port", "8080", link.c_str()));
    // Renaming new text over the link's own name would leave a regular file here and the old text
    // in the real file. This check and the next catch both halves of that.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(real), "[Main]\nPort=8080\n[Other]\nPort=1\n");
    // A default-constructed iterator is the end, so the distance counts the entries. One entry is
    // test.ini alone, with no temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("real")), {}), 1);
}

// A write that cannot finish leaves the old text and no temporary file: the
// file-size limit makes the write fail in a child process.
TEST(IniHelpers, FailedWriteKeepsTheOldText) {
    ScratchDir dir;
    // The text is 34 + 2 + 4000 + 1 = 4037 bytes, and still 4035 after the change, well over the
    // limit of 1024. The key line comes at the start, so the search succeeds and only the writing
    // can fail.
    const std::string original = std::string(sample) + "; " + std::string(4000, 'c') + "\n";
    const std::string file = dir.Write("test.ini", original);
    // The lambda's value is the child's exit status: 1 if the write claimed success, 0 if it
    // reported failure. The status -1 is kept apart because it says nothing about the write.
    const int status = ExitStatusWithFileRoom(1024, [&] {
        return WriteLocalConfigString("Main", "Port", "8080", file.c_str()) ? 1 : 0;
    });
    ASSERT_NE(status, -1) << "the child did not exit by itself";
    EXPECT_EQ(status, 0) << "the write reported success";
    EXPECT_EQ(ReadFile(file), original);
    EXPECT_EQ(Leftovers(dir), "");
}

// The file itself stays writable for its owner; only the directory refuses new names. The call
// must then report failure and not fall back to overwriting the file in place, where an
// interrupted write would lose the old text.
TEST(IniHelpers, ReadOnlyDirectoryKeepsTheOldText) {
    ScratchDir dir;
    const std::string file = dir.Write("test.ini", sample);
    // Root writes into read-only directories: the write runs as an
    // ordinary user who owns the directory and the file.
    ASSERT_EQ(::chown(dir.path.c_str(), UnprivilegedId, UnprivilegedId), 0);
    // Giving files to another user needs root's rights. Without them these assertions end the test
    // before the write is tried.
    ASSERT_EQ(::chown(file.c_str(), UnprivilegedId, UnprivilegedId), 0);
    // The directory is closed only after the file has been created in it. Mode 0555 takes the
    // write permission from the owner too.
    ASSERT_EQ(::chmod(dir.path.c_str(), 0555), 0);
    EXPECT_EQ(AsUnprivilegedUser([&] {
                  return std::string(WriteLocalConfigString("Main", "Port", "8080", file.c_str()) ? "written" : "refused");
              }),
              "refused");
    ::chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(ReadFile(file), sample);
    EXPECT_EQ(Leftovers(dir), "");
}

// Besides blanks, tabs and line ends, the bytes 01 and A0 are trimmed at both ends, but 7F is not:
// it ends the fifth text and so protects the blank before it. Blanks inside the text stay as they
// are.
TEST(IniHelpers, Strim) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"  inner  text\t\r\n", "inner  text"}, {"    ", ""},      {"", ""}, {"value\xA0", "value"},
                 {"\xA0\x01 x \x7f", "x \x7f"},          {"plain", "plain"}};
    for (const auto& c : cases) {
        char text[64];
        // The call edits its argument in place, so each literal is first copied into writable
        // memory. A new case must stay below 64 characters.
        std::strcpy(text, c.in);
        // The result is the pointer passed in, so leading blanks are removed by moving the text to
        // the front and not by returning a later address. Callers may thus ignore the result and
        // go on using their buffer.
        EXPECT_EQ(strim(text), text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

// Both libraries' calls of the same names in one program: the ini forms by
// their parameter types, the time calls alike whichever is bound.
TEST(IniHelpers, CommonLibraryFormsLiveAlongside) {
    ScratchDir dir;
    const std::string file = dir.Write("test.ini", sample);
    char out[16];
    EXPECT_EQ(GetLocalConfigString("Main", "Port", "d", out, sizeof out, file.c_str()), 4);
    // The string form takes the file first and returns the value itself, while the writing form
    // below takes the file last. The pointer form above returns a length.
    EXPECT_EQ(GetLocalConfigString(file, std::string("Main"), std::string("Port"), std::string("d")), "2301");
    EXPECT_TRUE(WriteLocalConfigString(std::string("Main"), std::string("Port"), std::string("1"), file));
    EXPECT_TRUE(WriteLocalConfigString("Other", "Port", "2", file.c_str()));
    // Each form wrote into a different section, so this text shows that neither lost the other's
    // change.
    EXPECT_EQ(ReadFile(file), "[Main]\nPort=1\n[Other]\nPort=2\n");
    // Only the line in the named section goes. The section's header stays, and so does the Port of
    // Main.
    EXPECT_TRUE(DeleteLocalConfigString(file, "Other", "Port"));
    EXPECT_EQ(ReadFile(file), "[Main]\nPort=1\n[Other]\n");

    const unsigned long before = GetClockTime();
    SleepMS(0);
    // Zero and negative times must return at once. A negative value taken as unsigned would become
    // a very long sleep and hang the test.
    SleepMS(-5);
    SleepMS(2);
    const unsigned long after = GetClockTime();
    // Equality is allowed because two milliseconds need not move the clock to its next value.
    EXPECT_LE(before, after);
    EXPECT_GT(before, 1600000000ul);
}

}  // namespace
