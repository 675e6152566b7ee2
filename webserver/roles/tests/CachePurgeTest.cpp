// The per-user cache purges and the scheduler's purge period, on directory
// trees in a scratch directory, with links that lead out of it; the cache
// files that ended processes left.
#include "webserver/roles/CachePurges.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/webserver/ScratchWorkingSet.h"
#include "webserver/core/TempFiles.h"
#include "testsupport/webserver/TextFile.h"
#include "webserver/core/WebServicesSeam.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Checks which files and directories the cache purges delete and which they leave, by building
// real trees on disk, running a purge and looking at what remains. The fixture gives its tests a
// base directory and a second tree beside it that links inside the base point to, so a purge that
// followed a link would show as a loss there. The purges find the base through the working set's
// start record, which the tests rewrite to steer them. File ages are set when the files are
// written, so no test has to wait. The last two tests need no working set and call the
// pattern-based and owner-based deletions directly.
constexpr time_t Day = 86400;

// Uses lstat so that a link counts as itself: a link that was left is seen even if its target is
// gone, and a removed link is not mistaken for its target.
bool Exists(const std::string& path) {
    struct stat information;
    return lstat(path.c_str(), &information) == 0;
}

// The age is in seconds before now. Callers name paths whose directories do not exist yet and rely
// on the write to create them.
void MakeFile(const std::string& path, time_t age = 0) { WriteAgedFile(path, "x", age); }

class CachePurge : public ::testing::Test {
protected:
    // Declared first because the paths below are built from it in declaration order; it is also
    // destroyed last, after the working set.
    ScratchDir scratch;  // holds the base directory and what lies outside it
    std::string base = scratch.File("wbem");
    std::string cache = base + "/cache";
    std::string outside = scratch.File("outside");
    ScratchWorkingSet working;
    WorkingSet* ws = working.ws;

    void SetUp() override {
        fs::create_directories(cache);
        // Thirty days is older than the ages the purges here are given, so these files would not
        // survive on account of being recent if a purge reached them.
        MakeFile(outside + "/precious.txt", 30 * Day);
        MakeFile(outside + "/sub/precious.txt", 30 * Day);
        UseBase(base);
    }
    // Replaces the base the purges work on; a path longer than the field is cut by snprintf.
    void UseBase(const std::string& path) {
        std::snprintf(ws->StartupInfo->WBEMDirectory, sizeof ws->StartupInfo->WBEMDirectory, "%s", path.c_str());
    }
    void ExpectOutsideIntact() {
        EXPECT_TRUE(Exists(outside + "/precious.txt"));
        EXPECT_TRUE(Exists(outside + "/sub/precious.txt"));
    }
};

TEST_F(CachePurge, UserCachesUnusedForTheAgeGoWithTheirSubdirectoriesOthersStay) {
    MakeFile(cache + "/USER0001/a.htm", 10 * Day);
    MakeFile(cache + "/USER0001/PORT08FD/diagnostics/b.tmp", 9 * Day);
    MakeFile(cache + "/USER0002/old.htm", 10 * Day);
    MakeFile(cache + "/USER0002/PORT08FD/new.htm", 0);  // a recent file deep down keeps it
    MakeFile(cache + "/USER0003/old.htm", 10 * Day);
    fs::create_directory_symlink(outside, cache + "/USER0003/link");  // the link goes, not its target
    fs::create_directory_symlink(outside, cache + "/USER0004");       // a user cache that is a link: left
    MakeFile(cache + "/USERX/old.htm", 10 * Day);                     // not a user cache name
    MakeFile(cache + "/other.htm", 10 * Day);

    // With a limit of 7 days, USER0001 goes because its newest file is 9 days old, while USER0002
    // keeps even its 10-day-old file because of the new one. USER0003 goes although its directory
    // and link were made just now: only the ages of files may count.
    PurgeUserCache(ws, 7 * Day);
    EXPECT_FALSE(Exists(cache + "/USER0001"));
    EXPECT_TRUE(Exists(cache + "/USER0002/old.htm"));
    EXPECT_TRUE(Exists(cache + "/USER0002/PORT08FD/new.htm"));
    EXPECT_FALSE(Exists(cache + "/USER0003"));
    EXPECT_TRUE(Exists(cache + "/USER0004"));
    EXPECT_TRUE(Exists(cache + "/USERX/old.htm"));
    EXPECT_TRUE(Exists(cache + "/other.htm"));
    ExpectOutsideIntact();
}

TEST_F(CachePurge, AgeZeroEmptiesAndRemovesEveryCacheDirectoryOfTheBase) {
    MakeFile(cache + "/USER0001/new.htm", 0);
    MakeFile(base + "/cache2/x.tmp", 0);
    MakeFile(base + "/cachefile", 0);
    MakeFile(base + "/cert.pem", 0);
    fs::create_directory_symlink(outside, base + "/cachelink");
    // Age zero spares not even a file written this moment. It takes real directories whose names
    // begin with "cache", so the plain file and the link with such names must stay.
    PurgeUserCache(ws, 0);
    EXPECT_FALSE(Exists(cache));
    EXPECT_FALSE(Exists(base + "/cache2"));
    EXPECT_TRUE(Exists(base + "/cachefile"));
    EXPECT_TRUE(Exists(base + "/cert.pem"));
    EXPECT_TRUE(Exists(base + "/cachelink"));
    ExpectOutsideIntact();
}

TEST_F(CachePurge, SchedulerPurgesOnItsFirstPassAndThenOnceAPeriod) {
    const unsigned period = 7 * Day;  // UserExpiration 7 days, no purge minutes
    // Ticks are seconds: the period is 604800, so 604799 must not purge, 604800 must, and 604801
    // must not again.
    const struct {
        unsigned tick;
        bool purges;
    } passes[] = {{0, true},      {1, false},          {60, false},       {period - 1, false},
                  {period, true}, {period + 1, false}, {2 * period, true}};
    for (const auto& pass : passes) {
        // Written anew before each pass, since a purging pass removes it. At 8 days it is past the
        // 7-day age, so whether it remains depends only on whether the pass purged.
        MakeFile(cache + "/USER0001/a.htm", 8 * Day);
        EXPECT_EQ(PurgeUserCachesOnTick(ws, pass.tick), pass.purges) << pass.tick;
        EXPECT_EQ(Exists(cache + "/USER0001"), !pass.purges) << pass.tick;
    }
    // The age is the period: a cache used within it stays.
    MakeFile(cache + "/USER0002/a.htm", 6 * Day);
    // The result proves that this pass did purge, so the 6-day-old file stays because of its age
    // and not because the pass was skipped.
    EXPECT_TRUE(PurgeUserCachesOnTick(ws, 0));
    EXPECT_TRUE(Exists(cache + "/USER0002/a.htm"));
}

TEST_F(CachePurge, AnExtensionsShareOfEveryUserCacheGoesAndNothingElse) {
    MakeFile(cache + "/USER0001/diagnostics/a.htm", 0);
    MakeFile(cache + "/USER0001/diagnostics/deep/b.htm", 0);
    MakeFile(cache + "/USER0001/survey/c.htm", 0);
    MakeFile(cache + "/USER0002/diagnostics/d.htm", 0);
    fs::create_directories(cache + "/USER0003");
    fs::create_directory_symlink(outside, cache + "/USER0003/diagnostics");
    // All these files are new: this purge goes by the extension's name and pays no heed to age. A
    // share that is itself a link stays, as USER0003 shows.
    EXPECT_TRUE(PurgeExtensionCache(ws, "diagnostics"));
    EXPECT_FALSE(Exists(cache + "/USER0001/diagnostics"));
    EXPECT_FALSE(Exists(cache + "/USER0002/diagnostics"));
    EXPECT_TRUE(Exists(cache + "/USER0001/survey/c.htm"));
    EXPECT_TRUE(Exists(cache + "/USER0003/diagnostics"));
    ExpectOutsideIntact();

    MakeFile(base + "/keep.txt", 0);
    MakeFile(cache + "/keep.txt", 0);
    // Seen from USER0001, ".." is the cache, "../.." the base and "a/../.." the cache again. The
    // last three names stay inside the user cache and are refused for their form alone, so
    // survey/c.htm must outlive "survey/" too.
    for (const char* name : {"", "..", "../..", "/", "a/../..", "./survey", "survey/", "survey//x"}) {
        EXPECT_FALSE(PurgeExtensionCache(ws, name)) << name;
        EXPECT_TRUE(Exists(cache + "/USER0001/survey/c.htm")) << name;
        EXPECT_TRUE(Exists(base + "/keep.txt")) << name;
        EXPECT_TRUE(Exists(cache + "/keep.txt")) << name;
    }
}

TEST_F(CachePurge, WithoutANameTheWholeBaseGoesButNeverTheRootNorWhatLinksLeadTo) {
    // A null name asks for the whole base. "/", "//", "/." and "/tmp/.." all lead to the root of
    // the machine running the test, so the refusal has to come before anything is deleted.
    for (const char* refused : {"", "/", "//", "/.", "/tmp/.."}) {
        UseBase(refused);
        EXPECT_FALSE(PurgeExtensionCache(ws, nullptr)) << refused;
    }
    UseBase(scratch.File("missing"));
    EXPECT_FALSE(PurgeExtensionCache(ws, nullptr));

    UseBase(base);
    MakeFile(base + "/cert.pem", 0);
    MakeFile(base + "/homepage/page.htm", 0);
    // A read-only page must not stop the removal of the base.
    chmod((base + "/homepage/page.htm").c_str(), 0444);
    MakeFile(cache + "/USER0001/a.htm", 0);
    fs::create_directory_symlink(outside, base + "/linked");
    fs::create_symlink(outside + "/precious.txt", base + "/homepage/file-link");
    EXPECT_TRUE(PurgeExtensionCache(ws, nullptr));
    EXPECT_FALSE(Exists(base));
    ExpectOutsideIntact();
    // The removal ends at the base itself; its parent directory stays.
    EXPECT_TRUE(Exists(scratch.path));
}

// A user's cache directory goes whole whatever it holds; a missing one,
// a file in its place and the neighbours' directories are left as they are.
TEST_F(CachePurge, AUsersCacheGoesWhetherEmptyOrFullAndNothingBeside) {
    // Each case puts something, or nothing, at the user's path; `stays` tells whether anything is
    // to be found there afterwards. The lambdas capture nothing, so they convert to plain function
    // pointers.
    struct Case {
        const char* name;
        void (*make)(const std::string& user);
        bool stays;
    } cases[] = {
        {"missing", [](const std::string&) {}, false},
        {"empty", [](const std::string& user) { fs::create_directories(user); }, false},
        {"files",
         [](const std::string& user) {
             MakeFile(user + "/a.htm");
             MakeFile(user + "/.hidden");
             MakeFile(user + "/ro.htm");
             chmod((user + "/ro.htm").c_str(), 0444);
         },
         false},
        {"nested", [](const std::string& user) { MakeFile(user + "/PORT08FD/diagnostics/b.tmp"); }, false},
        {"file in its place", [](const std::string& user) { MakeFile(user); }, true},
    };
    for (const Case& c : cases) {
        std::string user = cache + "/USER002A";
        c.make(user);
        MakeFile(cache + "/USER002B/keep.htm");
        // 0x1002A keeps 002A in its low 16 bits, hence USER002A; the neighbour USER002B differs in
        // the last digit only.
        DeleteUserCache(ws, 0x1002A);  // the low 16 bits name the directory
        EXPECT_EQ(Exists(user), c.stays) << c.name;
        EXPECT_TRUE(Exists(cache + "/USER002B/keep.htm")) << c.name;
        // Clears what a case leaves, such as the file in the directory's place, so that the next
        // one starts from nothing.
        fs::remove_all(user);
    }
    ExpectOutsideIntact();
}

TEST(DeleteFiles, ModesChooseReadOnlyHiddenAndSubdirectories) {
    ScratchDir scratch;
    std::string d = scratch.File("d");
    // The flags tell which files are still there after the deletion. Mode 0 takes only the plain
    // file, and each mode bit adds one kind.
    struct Case {
        unsigned mode;
        bool plain, readOnly, hidden, nested;
    } cases[] = {
        {0, false, true, true, true},
        {DeleteReadOnlyFiles, false, false, true, true},
        {DeleteHiddenFiles, false, true, false, true},
        {DeleteIntoSubdirectories, false, true, true, false},
        {DeleteReadOnlyFiles | DeleteHiddenFiles | DeleteIntoSubdirectories, false, false, false, false},
    };
    for (const Case& c : cases) {
        MakeFile(d + "/plain.htm");
        MakeFile(d + "/ro.htm");
        chmod((d + "/ro.htm").c_str(), 0444);
        MakeFile(d + "/.hidden.htm");
        MakeFile(d + "/sub/nested.htm");
        MakeFile(d + "/other.txt");
        // The pattern holds in each mode, so other.txt stays even when all the bits are set.
        TzkWexoDeleteFiles(nullptr, nullptr, (d + "/*.htm").c_str(), c.mode);
        EXPECT_EQ(Exists(d + "/plain.htm"), c.plain) << c.mode;
        EXPECT_EQ(Exists(d + "/ro.htm"), c.readOnly) << c.mode;
        EXPECT_EQ(Exists(d + "/.hidden.htm"), c.hidden) << c.mode;
        EXPECT_EQ(Exists(d + "/sub/nested.htm"), c.nested) << c.mode;
        EXPECT_TRUE(Exists(d + "/other.txt")) << c.mode;
    }
    // The newest file decides, in subdirectories too; links are not followed.
    MakeFile(d + "/plain.htm", 0);
    MakeFile(d + "/sub/nested.htm", 5 * Day);
    MakeFile(scratch.File("new/x.htm"), 0);
    fs::create_directory_symlink(scratch.File("new"), d + "/link");
    time_t limit = time(nullptr) - Day;
    EXPECT_EQ(TzkWexoVerifyFiles(nullptr, nullptr, (d + "/*.htm").c_str(), limit, 1), 0);  // plain.htm is new
    MakeFile(d + "/plain.htm", 2 * Day);
    // Both matching files, 2 and 5 days old, are now older than the one-day limit, so the answer
    // is 1. The new other.txt does not match the pattern, and the new x.htm lies behind a link.
    EXPECT_EQ(TzkWexoVerifyFiles(nullptr, nullptr, (d + "/*.htm").c_str(), limit, 1), 1);
    // This limit lies 11 days back, so the files of 2 and 5 days are newer than it and the answer
    // is 0.
    EXPECT_EQ(TzkWexoVerifyFiles(nullptr, nullptr, (d + "/*.htm").c_str(), limit - 10 * Day, 1), 0);
    // A directory that does not exist holds nothing newer than the limit, which counts as 1.
    EXPECT_EQ(TzkWexoVerifyFiles(nullptr, nullptr, scratch.File("none/*").c_str(), limit, 1), 1);
}

TEST(OrphanedCacheFiles, OnlyFilesOfEndedProcessesAreRemoved) {
    ScratchDir scratch;
    std::string cache = scratch.File("cache");
    pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    // Reaping the child frees its process number; until then it would linger as a zombie and its
    // number would still be in use.
    waitpid(ended, nullptr, 0);
    std::string mine;
    // Made only to learn what name a file of this process gets; it lies outside the cache
    // directory that is cleaned below.
    int fd = CreateOwnedFile(scratch.path.c_str(), ".tmp", &mine);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string own = mine.substr(mine.rfind('/') + 1);
    EXPECT_EQ(OwnerOfFileName(own.c_str()), static_cast<long>(getpid())) << own;
    // A name that begins with an ended process's number goes at any age, while one of a running
    // process, this one or process 1, stays even at 3 days. Without an owner the age decides: 2
    // days goes, new stays. The .frm file stays although its owner has ended.
    const struct {
        std::string name;
        time_t age;
        bool stays;
    } cases[] = {
        {std::to_string(ended) + "-0ABCDEF1.tmp", 0, false},
        {std::to_string(ended) + "-0ABCDEF2.tmp", 3 * Day, false},
        {own, 3 * Day, true},
        {"1-0ABCDEF3.tmp", 3 * Day, true},
        {"0ABCDEF4.tmp", 2 * Day, false},
        {"0ABCDEF5.tmp", 0, true},
        {std::to_string(ended) + "-0ABCDEF6.frm", 3 * Day, true},
        {"x" + std::to_string(ended) + "-0ABCDEF7.tmp", 0, true},
    };
    for (const auto& c : cases)
        MakeFile(cache + "/" + c.name, c.age);
    // The three are the two .tmp files of the ended process and the 2-day-old one without an
    // owner.
    EXPECT_EQ(RemoveOrphanedCacheFiles(cache.c_str()), 3);
    for (const auto& c : cases)
        EXPECT_EQ(Exists(cache + "/" + c.name), c.stays) << c.name;
}

}  // namespace
