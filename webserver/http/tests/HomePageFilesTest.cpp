/*
 * Checks, against real files in a scratch directory, which home page copies count as out of date,
 * what the list of home page archives holds, how shared files are opened under a lock and how
 * short file names are made. The functions under test leave their results in linked lists of the
 * working set, which the fixture makes anew for each of its tests and which the tests walk through
 * Next. Versions come from a mark in the page's text and ages from modification times set by hand,
 * so no case waits for one file to grow older. The lock test needs a second process, which two
 * pipes keep in step.
 */
#include "webserver/http/HomePageFiles.h"
#include "webserver/os/OSFiles.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/webserver/ScratchWorkingSet.h"
#include "webserver/core/SharedFileOpen.h"
#include "webserver/core/UniqueNames.h"
#include "testsupport/BlockedTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The stream is a temporary, so the file is written and closed when the statement ends; a
// modification time set afterwards is not overwritten by a late flush.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The two entries are the access and the modification time, both in whole seconds.
void SetModificationTime(const std::string& path, time_t when) {
    struct timeval times[2] = {{when, 0}, {when, 0}};
    utimes(path.c_str(), times);
}

// The two blanks before the quoted version make the reader pass over more than one.
std::string Marked(const char* version) { return std::string("<html>\n<!DOCVERSION  \"") + version + "\">\n"; }

TEST(HomePageVersion, ComparesMajorThenMinorAsNumbers) {
    ScratchDir scratch;
    std::string source = scratch.File("source.htm"), destination = scratch.File("destination.htm");
    // An empty text is not the same as null: it writes a page without a mark. The answer is 1 for
    // a newer source, 0 for an older one and the tie value for equal ones, hence 7 for 1.1 against
    // 1.1. 2.9 is older than 2.10 because 9 is less than 10; read as decimal fractions they would
    // come out the other way round.
    const struct {
        const char* source;       // null: no file
        const char* destination;  // null: no file
        int tie;
        int answer;
    } cases[] = {
        {"2.9", "2.10", 1, 0}, {"2.10", "2.9", 0, 1}, {"3.0", "2.99", 0, 1},  {"1.1", "1.1", 7, 7},   {"", "", 1, 1},
        {"", "", 0, 0},        {"0.1", "", 0, 1},     {"1.0", nullptr, 0, 1}, {nullptr, "1.0", 1, 0},
    };
    for (const auto& c : cases) {
        // Both files go first, since a null entry means a missing file and the case before may
        // have left one.
        unlink(source.c_str());
        unlink(destination.c_str());
        if (c.source)
            WriteFile(source, *c.source ? Marked(c.source) : "<html>no mark</html>");
        if (c.destination)
            WriteFile(destination, *c.destination ? Marked(c.destination) : "<html>no mark</html>");
        EXPECT_EQ(CheckHomePageVersion(nullptr, nullptr, source.c_str(), destination.c_str(), c.tie), c.answer)
            << (c.source ? c.source : "-") << " vs " << (c.destination ? c.destination : "-");
    }
    // No source path at all answers 0 even though the tie value is 1.
    EXPECT_EQ(CheckHomePageVersion(nullptr, nullptr, nullptr, destination.c_str(), 1), 0);
}

// Members are initialised in the order they are declared, so scratch and working must stay above
// ws and the paths taken from them.
class HomePageFiles : public ::testing::Test {
protected:
    ScratchDir scratch;
    ScratchWorkingSet working;
    WorkingSet* ws = working.ws;
    std::string source = scratch.File("ext/page.htm");
    std::string destination = scratch.File("homepage/page.htm");

    // An output stream makes no directories, so both must be there before a test writes its pages.
    void SetUp() override {
        mkdir(scratch.File("ext").c_str(), 0775);
        mkdir(scratch.File("homepage").c_str(), 0775);
    }
    int Superseded() const {
        int count = 0;
        for (const SupersededFile* node = ws->SupersededFiles; node; node = node->Next)
            ++count;
        return count;
    }
};

TEST_F(HomePageFiles, RulesDecideWhichCopiesAreSuperseded) {
    const time_t now = time(nullptr);
    // The source is 100 seconds old in each case; the copy is marked 1.0 and is either 200 seconds
    // old or new. With rules of 0 nothing is recorded, even for an older copy and a source marked
    // 9.0.
    const struct {
        unsigned rules;
        bool destinationExists;
        bool destinationOlder;
        const char* sourceVersion;
        bool superseded;
    } cases[] = {
        {HomePageCopyAlways, false, false, "1.0", false},  // a missing copy is never recorded
        {HomePageCopyAlways, true, false, "1.0", true},   {HomePageCopyNewer, true, true, "1.0", true},
        {HomePageCopyNewer, true, false, "1.0", false},   {HomePageCopyVersion, true, false, "2.0", true},
        {HomePageCopyVersion, true, false, "1.0", false},  // equal versions: the "newer" answer
        {HomePageCopyVersion, true, true, "1.0", true},   {0, true, true, "9.0", false},
    };
    for (const auto& c : cases) {
        // Dropping the head keeps what an earlier case recorded out of this case's count.
        ws->SupersededFiles = nullptr;
        unlink(destination.c_str());
        WriteFile(source, Marked(c.sourceVersion));
        // The time is set after the writing, which would otherwise move it to the present.
        SetModificationTime(source, now - 100);
        if (c.destinationExists) {
            WriteFile(destination, Marked("1.0"));
            SetModificationTime(destination, c.destinationOlder ? now - 200 : now);
        }
        ExamineHomePageFile(ws, source.c_str(), destination.c_str(), c.rules);
        EXPECT_EQ(Superseded(), c.superseded ? 1 : 0) << "rules " << c.rules << " version " << c.sourceVersion;
        if (c.superseded) {
            EXPECT_STREQ(ws->SupersededFiles->Path, destination.c_str());
            EXPECT_EQ(ws->SupersededFiles->Length, destination.size());
        }
    }
}

TEST_F(HomePageFiles, PatternMapsEachMatchIntoTheDestinationDirectory) {
    WriteFile(scratch.File("ext/a.htm"), "a");
    WriteFile(scratch.File("ext/b.htm"), "b");
    WriteFile(scratch.File("ext/c.gif"), "c");
    WriteFile(scratch.File("homepage/a.htm"), "old a");
    WriteFile(scratch.File("homepage/b.htm"), "old b");
    // The name that the star matched goes into the destination's pattern: ext/a.htm is compared
    // with homepage/a.htm. c.gif does not match, which leaves two. Both copies exist beforehand
    // because a missing one is not recorded.
    ExamineHomePageFile(ws, scratch.File("ext/*.htm").c_str(), scratch.File("homepage/*.htm").c_str(),
                        HomePageCopyAlways);
    EXPECT_EQ(Superseded(), 2);
}

TEST_F(HomePageFiles, HomePageArchiveListHoldsEachPairOnce) {
    EXPECT_EQ(AddHomePageFile(ws, "/", "homepage.zip"), 0);
    // A name that differs just in letter case is the same pair: the call still answers 0 but adds
    // no node, so three calls leave two.
    EXPECT_EQ(AddHomePageFile(ws, "/", "HOMEPAGE.ZIP"), 0);
    EXPECT_EQ(AddHomePageFile(ws, "/diagnostics", "homepage.zip"), 0);
    int count = 0;
    for (const HomePageFile* node = ws->HomePageFiles; node; node = node->Next)
        ++count;
    EXPECT_EQ(count, 2);
    // A new pair goes to the front of the list.
    EXPECT_STREQ(ws->HomePageFiles->Directory, "/diagnostics");
}

TEST(HomePagePaths, TrailingSlashesAreStripped) {
    // Backslashes count as slashes, and a path of nothing but a slash becomes empty. The result
    // tells whether anything was cut off.
    const struct {
        const char* path;
        const char* stripped;
        bool removed;
    } cases[] = {{"/a/b//", "/a/b", true}, {"/a/b\\/\\", "/a/b", true}, {"/a/b", "/a/b", false}, {"/", "", true}};
    for (const auto& c : cases) {
        char buffer[64];
        std::strcpy(buffer, c.path);
        EXPECT_EQ(StripTrailingSlashes(buffer), c.removed) << c.path;
        EXPECT_STREQ(buffer, c.stripped);
    }
}

TEST(SharedFileOpen, ExclusiveCreateOfAnExistingFileFailsAtOnce) {
    ScratchDir scratch;
    std::string path = scratch.File("EXTEST.CFG");
    int fd = TzkWexoOpenSharedFileWithWait(&path[0], O_CREAT | O_EXCL | O_TRUNC | O_RDWR, OSLockWrite, 0664, 0);
    ASSERT_GE(fd, 0);
    // Closed before the second try, so that the try fails on the existing name and not on a lock
    // still held.
    close(fd);
    struct stat information;
    ASSERT_EQ(stat(path.c_str(), &information), 0);
    // Under a umask of 022 a plain create would leave 0644; the full 0664 is expected here.
    EXPECT_EQ(information.st_mode & 0777, 0664u);
    // Far less waiting than the 5 s allowed.
    auto blocked = BlockedDuring([&path] {
        EXPECT_EQ(TzkWexoOpenSharedFileWithWait(&path[0], O_CREAT | O_EXCL | O_RDWR, OSLockWrite, 0664, 5), -1);
    });
    EXPECT_LT(blocked, std::chrono::seconds(2)) << BlockedMilliseconds(blocked) << " ms waiting";
    // The path is rewritten in place, so callers must pass a buffer that can be changed.
    std::string missing = scratch.File("missing\\file");
    EXPECT_EQ(TzkWexoOpenSharedFileWithWait(&missing[0], O_RDONLY, OSLockRead, 0664, 5), -1);
    EXPECT_EQ(missing, scratch.File("missing/file"));  // backslashes became slashes
}

// An open that no wait can mend (the place refuses the open itself, as a
// read-only disk does) ends at once with its cause: the wait asked for is
// an hour, which only a regression would sit out (ctest's time-out ends it).
TEST(SharedFileOpen, AnOpenThatNoWaitMendsFailsAtOnceWithItsCause) {
    ScratchDir scratch;
    WriteFile(scratch.File("plain"), "x");
    // A directory opened for writing, a plain file used as a directory, and a name of 300 bytes
    // where 255 is the usual limit. None of these depends on permissions, so they fail for root as
    // well.
    const struct {
        std::string path;
        int flags, lock, error;
    } cases[] = {
        {scratch.path, O_RDWR, OSLockWrite, EISDIR},
        {scratch.File("plain/inside"), O_RDONLY, OSLockRead, ENOTDIR},
        {scratch.File("plain/inside"), O_RDWR | O_CREAT, OSLockWrite, ENOTDIR},
        {scratch.File(std::string(300, 'n')), O_RDONLY, OSLockRead, ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        // A copy, because the call may change the path it is given.
        std::string path = c.path;
        EXPECT_EQ(TzkWexoOpenSharedFileWithWait(&path[0], c.flags, c.lock, 0664, 3600), -1) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
}

TEST(SharedFileOpen, AFileLockedByAnotherProcessIsTriedUntilTheWaitHasPassed) {
    ScratchDir scratch;
    std::string path = scratch.File("TZKWEXD.CFG");
    WriteFile(path, "x");
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    // Forked after both pipes exist, so that the two processes share them.
    pid_t child = fork();
    if (child == 0) {
        int fd = sopen(path.c_str(), O_RDWR, OSLockWrite, 0664);
        char byte = fd >= 0 ? 'y' : 'n';
        // The child reports on its open, then blocks in the read; the file stays open and locked
        // until the parent writes its byte.
        if (write(ready[1], &byte, 1) != 1 || read(release[0], &byte, 1) < 0)
            _exit(1);
        // Leaves without the exit handlers and buffered output inherited from the parent.
        _exit(0);
    }
    char byte = 0;
    // Waits for the child's report, so that the lock is held before the first try begins.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    auto start = std::chrono::steady_clock::now();
    // The wait counts whole seconds of the clock: two of them are more than one second.
    EXPECT_EQ(TzkWexoOpenSharedFileWithWait(&path[0], O_RDWR, OSLockWrite, 0664, 2), -1);
    // Started at 10.9 on the clock, a wait of two seconds can end at 12.0 after just 1.1 seconds,
    // hence the lower bound of one second.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    ASSERT_EQ(write(release[1], "x", 1), 1);
    int status = 0;
    // Once the child has ended its descriptor is closed and the lock gone, so the next open can
    // succeed.
    waitpid(child, &status, 0);
    int fd = TzkWexoOpenSharedFileWithWait(&path[0], O_RDWR, OSLockWrite, 0664, 1);
    EXPECT_GE(fd, 0);
    close(fd);
    for (int descriptor : {ready[0], ready[1], release[0], release[1]})
        close(descriptor);
}

TEST(FileNames, Base32DigitsAndUniqueNames) {
    // The width is fixed: short values get leading zeros and higher digits are dropped. 1024 is
    // 100 in base 32, of which two places keep 00. 32 one bits make six digits of five bits and a
    // leading 3 from the two bits left over.
    const struct {
        unsigned value;
        int width;
        const char* digits;
    } cases[] = {{0, 6, "000000"}, {32, 2, "10"}, {1024, 2, "00"}, {31, 1, "Y"}, {0xFFFFFFFFu, 7, "3YYYYYY"}};
    for (const auto& c : cases) {
        char buffer[16];
        EXPECT_STREQ(EncodeBase32(c.value, buffer, c.width), c.digits) << c.value;
    }
    char first[16], second[16];
    UniqueName(first);
    // Two names asked for one right after the other must still differ.
    UniqueName(second);
    EXPECT_EQ(std::strlen(first), 8u);
    EXPECT_STRNE(first, second);
}

}  // namespace
