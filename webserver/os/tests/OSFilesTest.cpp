/*
 * Checks the file layer against real files: base directory, directory building, whole-file reads,
 * locking opens, wildcard search, copying and protecting. Tests work through a fixture that owns a
 * scratch directory and clears the base directory setting afterwards. Modes and existence are read
 * with plain system calls, so a wrapper's return value is checked against what is on disk. Umask,
 * environment variable and current directory belong to the whole process, so a test that changes
 * one saves it first and puts it back itself.
 */
#include "webserver/os/BuildDirectory.h"
#include "webserver/core/DebugLog.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSFindFile.h"
#include "webserver/os/OSProcesses.h"

#include "testsupport/webserver/ChildProcess.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/webserver/TextFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// caller goes on. An existing file is truncated.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The mask drops the file type bits, so a result compares directly with values such as 0775. A
// path that cannot be examined gives 0, which fails such a comparison without stopping the test.
mode_t Mode(const std::string& path) {
    struct stat information;
    return stat(path.c_str(), &information) == 0 ? (information.st_mode & 07777) : 0;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class OSFiles : public ::testing::Test {
protected:
    ScratchDir scratch;
    // Runs even after a failed ASSERT. Null drops the explicit directory, which leaves the
    // environment variable or the built-in default to decide for the next test.
    void TearDown() override { OSSetBaseDirectory(nullptr); }
};

TEST_F(OSFiles, BaseDirectoryIsOneSetting) {
    char buffer[260];
    const char* saved = std::getenv(OSBaseDirectoryVariable);
    // Copied because changing the environment may invalidate the pointer from getenv; afterwards
    // `saved` serves just to tell whether the variable was set.
    std::string savedValue = saved ? saved : "";

    unsetenv(OSBaseDirectoryVariable);
    OSSetBaseDirectory(nullptr);
    EXPECT_STREQ(OSGetBaseDirectory(buffer, sizeof buffer), "/var/spool/tresko/wbem");

    setenv(OSBaseDirectoryVariable, scratch.path.c_str(), 1);
    OSSetBaseDirectory(nullptr);
    EXPECT_EQ(std::string(OSGetBaseDirectory(buffer, sizeof buffer)), scratch.path);

    // The explicit directory wins over both the variable, which is still set here, and the third
    // argument.
    OSSetBaseDirectory("/elsewhere/wbem");
    EXPECT_STREQ(OSGetBaseDirectory(buffer, sizeof buffer, "/requested"), "/elsewhere/wbem");
    // Six bytes hold five characters and the terminator, so the path is cut to "/else" rather than
    // refused.
    char small[6];
    EXPECT_STREQ(OSGetBaseDirectory(small, sizeof small), "/else");

    if (saved)
        setenv(OSBaseDirectoryVariable, savedValue.c_str(), 1);
    else
        unsetenv(OSBaseDirectoryVariable);
}

TEST_F(OSFiles, ConsoleBugIsAppendedInTheBaseDirectory) {
    OSSetBaseDirectory(scratch.path.c_str());
    OSWriteConsoleBug("first\n");
    OSWriteConsoleBug("second\n");
    EXPECT_EQ(ReadTextFile(scratch.File("console.bug")), "first\nsecond\n");
}

TEST_F(OSFiles, DirectoriesGetMode0775WhateverTheUmask) {
    // With this mask a plain mkdir of 0775 would give 0700, so finding 0775 shows that the mask
    // does not decide the mode.
    mode_t saved = umask(077);
    std::string made = scratch.File("made");
    EXPECT_EQ(OSMakeDirectory(made.c_str()), 0);
    EXPECT_EQ(Mode(made), 0775u);
    // Making a directory that exists is an error here, unlike BuildDirectory, which passes through
    // existing ones.
    EXPECT_EQ(OSMakeDirectory(made.c_str()), -1);

    // Text after the last slash counts as a file name: a, b and c are made, file.log is not.
    // Nonzero means success.
    EXPECT_NE(BuildDirectory(scratch.File("a/b/c/file.log").c_str()), 0);
    EXPECT_TRUE(Exists(scratch.File("a/b/c")));
    EXPECT_FALSE(Exists(scratch.File("a/b/c/file.log")));
    EXPECT_EQ(Mode(scratch.File("a/b")), 0775u);
    EXPECT_NE(TzkWexoUnsafeBuildDirectoryEx(scratch.File("x/y/").c_str(), 0), 0);
    EXPECT_TRUE(Exists(scratch.File("x/y")));
    // A regular file in the middle of the path can be neither entered nor made into a directory,
    // so the build answers 0.
    WriteFile(scratch.File("plain"), "");
    EXPECT_EQ(BuildDirectory(scratch.File("plain/z/file").c_str()), 0);
    umask(saved);
}

// With the category "isapi" on, the locked form traces every directory it
// enters and every one it makes; the unlocked form with tracing off and
// either form with the category off write nothing.
TEST_F(OSFiles, BuildingDirectoriesIsTracedUnderIsapi) {
    std::string file = scratch.File("debug.bug");
    StartDebugOutput(nullptr, file.c_str(), -1);
    // Made beforehand so that the trace shows an existing directory being entered without a _mkdir
    // line.
    mkdir(scratch.File("have").c_str(), 0775);
    TzkWexoSetDebugCategories(DebugIsapi);
    EXPECT_NE(BuildDirectory(scratch.File("have/new/").c_str()), 0);
    EXPECT_NE(TzkWexoUnsafeBuildDirectoryEx(scratch.File("have/untraced/").c_str(), 0), 0);
    TzkWexoSetDebugCategories(0);
    EXPECT_NE(BuildDirectory(scratch.File("have/quiet/").c_str()), 0);
    StopDebugOutput();
    std::string text = ReadTextFile(file);
    // The first _chdir 'new' is the attempt that fails because the directory is not there yet;
    // _mkdir and a second _chdir follow.
    EXPECT_NE(text.find("TzkWexoUnsafeBuildDirectoryEx: _chdir 'have'\n"
                        "TzkWexoUnsafeBuildDirectoryEx: _chdir 'new'\n"
                        "TzkWexoUnsafeBuildDirectoryEx: _mkdir 'new'\n"
                        "TzkWexoUnsafeBuildDirectoryEx: _chdir 'new'\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("_mkdir 'have'"), std::string::npos) << text;
    EXPECT_EQ(text.find("untraced"), std::string::npos) << text;
    EXPECT_EQ(text.find("quiet"), std::string::npos) << text;
}

TEST_F(OSFiles, ReadAllTakesTheWholeFileAndReportsAReadError) {
    // More than one read's worth, appended to what the text held.
    std::string big(200000, 'x');
    // A changing letter every 997 bytes ('a' at 0, 'j' at 997, 's' at 1994) makes lost, repeated
    // or swapped blocks show up in the comparison, which plain x's would hide.
    for (size_t n = 0; n < big.size(); n += 997)
        big[n] = static_cast<char>('a' + n % 26);
    WriteFile(scratch.File("big"), big);
    int fd = open(scratch.File("big").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string text = "before:";
    EXPECT_TRUE(ReadAll(fd, &text));
    close(fd);
    EXPECT_EQ(text, "before:" + big);

    // A process file read after its process has gone fails with ESRCH: a
    // read error, reported, never thrown.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Keeps the child alive until the kill, so its /proc entry is there to be opened.
        pause();
        _exit(0);
    }
    // The order matters: the file must be opened while the child exists, and the child must be
    // reaped before the read, since a zombie still has a readable status file.
    fd = open(("/proc/" + std::to_string(child) + "/status").c_str(), O_RDONLY);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // Checked only after the child is killed and reaped, so a failed open leaves no process
    // behind.
    ASSERT_GE(fd, 0);
    text.clear();
    errno = 0;
    EXPECT_FALSE(ReadAll(fd, &text));
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(text, "");
    close(fd);
}

TEST_F(OSFiles, SopenLocksTheWholeFile) {
    std::string path = scratch.File("TZKWEXD.CFG");
    // The caller asks for 0600, yet the new file is expected to have 0664.
    int fd = sopen(path.c_str(), O_CREAT | O_WRONLY, OSLockWrite, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Mode(path), 0664u);
    ASSERT_EQ(write(fd, "configuration", 13), 13);
    EXPECT_EQ(OSFileLength(fd), 13);
    EXPECT_EQ(OSTell(fd), 13);
    close(fd);

    // Record locks belong to a process: another process asks for them.
    const struct {
        // `held` is this process's lock; `asked` and `flags` are what the child opens with. Two
        // read locks can coexist, while a write lock on either side excludes the other.
        int held, asked, flags;
        bool granted;
    } cases[] = {
        {OSLockWrite, OSLockRead, O_RDONLY, false},
        {OSLockWrite, OSLockWrite, O_RDWR | O_TRUNC, false},
        {OSLockRead, OSLockRead, O_RDONLY, true},
        {OSLockRead, OSLockWrite, O_WRONLY, false},
    };
    for (const auto& c : cases) {
        // Opened for both reading and writing because a record read lock needs a readable
        // descriptor and a write lock a writable one.
        int holder = sopen(path.c_str(), O_RDWR, c.held, 0);
        ASSERT_GE(holder, 0);
        ChildResult child = RunInChild([&] {
            int other = sopen(path.c_str(), c.flags, c.asked, 0);
            return other >= 0 ? 1 : 0;
        });
        EXPECT_EQ(child.exitCode, c.granted ? 1 : 0) << c.held << " " << c.asked;
        // Closing the descriptor releases the record lock, so the next row starts with the file
        // unlocked.
        close(holder);
    }
    // The refused truncating open left the locked file whole.
    EXPECT_EQ(ReadTextFile(path), "configuration");

    // Now nobody holds a lock, so the open is granted and O_TRUNC takes effect: 13 bytes become 0.
    int truncating = sopen(path.c_str(), O_WRONLY | O_TRUNC, OSLockWrite, 0);
    ASSERT_GE(truncating, 0);
    EXPECT_EQ(OSFileLength(truncating), 0);
    close(truncating);
    EXPECT_EQ(sopen(scratch.File("missing").c_str(), O_RDONLY, OSLockRead, 0), -1);
}

// A read under a read lock (or none) asks for read access alone, so that a
// file on a disk that takes no write can still be read; a write lock needs
// write access, which a read-only ask then gets.
TEST_F(OSFiles, SopenAsksOnlyForTheAccessItsLockNeeds) {
    std::string path = scratch.File("TZKWEXD.ACL");
    WriteAgedFile(path, "accounts");
    const struct {
        int flags, lock, access;
    } cases[] = {
        {O_RDONLY, OSLockRead, O_RDONLY}, {O_RDONLY, OSLockUnlock, O_RDONLY}, {O_RDONLY, OSLockWrite, O_RDWR},
        {O_RDWR, OSLockRead, O_RDWR},     {O_WRONLY, OSLockWrite, O_WRONLY},  {O_RDWR, OSLockWrite, O_RDWR},
    };
    for (const auto& c : cases) {
        int fd = sopen(path.c_str(), c.flags, c.lock, 0);
        ASSERT_GE(fd, 0) << c.flags << " " << c.lock;
        // F_GETFL also returns other status flags; O_ACCMODE leaves just the access mode for the
        // comparison.
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, c.access) << c.flags << " " << c.lock;
        close(fd);
    }
}

// The first match is already in the record when the search opens, hence the do-while. Directory
// order is not defined, so names go into a set. Callers may look at the record afterwards: it
// still describes the last match.
std::set<std::string> FindAll(const std::string& pattern, OSFileInfo* record) {
    std::set<std::string> names;
    OSSearchHandle handle = OSFindFirstFile(pattern.c_str(), record);
    if (handle == OSNoSearch)
        return names;
    do
        names.insert(record->Name);
    while (OSFindNextFile(handle, record) == 0);
    OSFindClose(handle);
    return names;
}

TEST_F(OSFiles, FindFilesByWildcardPattern) {
    WriteFile(scratch.File("a.txt"), "12345");
    WriteFile(scratch.File("b.log"), "");
    WriteFile(scratch.File(".hidden"), "");
    OSMakeDirectory(scratch.File("sub").c_str());
    OSFileInfo record;
    OSClearFileInfo(&record);

    // "*.*" also matches "sub", which has no dot, but leaves out ".hidden"; a pattern that itself
    // starts with a dot finds that one.
    EXPECT_EQ(FindAll(scratch.path + "/*.*", &record), (std::set<std::string>{"a.txt", "b.log", "sub"}));
    EXPECT_EQ(FindAll(scratch.path + "/?.txt", &record), (std::set<std::string>{"a.txt"}));
    EXPECT_EQ(record.Size, 5u);
    EXPECT_TRUE(S_ISREG(record.Attributes));
    EXPECT_GT(record.WriteTime, 0);
    EXPECT_STREQ(record.Pattern, "?.txt");
    EXPECT_EQ(FindAll(scratch.path + "/.h*", &record), (std::set<std::string>{".hidden"}));
    // No match and a missing directory give the same answer, and there is then no handle to close.
    EXPECT_EQ(OSFindFirstFile((scratch.path + "/*.none").c_str(), &record), OSNoSearch);
    EXPECT_EQ(OSFindFirstFile(scratch.File("missing/*").c_str(), &record), OSNoSearch);
    EXPECT_EQ(OSFindClose(OSNoSearch), 0);

    // Without a slash the current directory is searched.
    char saved[4096];
    ASSERT_NE(OSGetCurrentDirectory(saved, sizeof saved), nullptr);
    ASSERT_EQ(OSSetCurrentDirectory(scratch.path.c_str()), 0);
    std::set<std::string> here = FindAll("*.log", &record);
    // The directory is put back before the result is checked.
    ASSERT_EQ(OSSetCurrentDirectory(saved), 0);
    EXPECT_EQ(here, (std::set<std::string>{"b.log"}));
}

TEST_F(OSFiles, CopyFileWithoutAShell) {
    mode_t saved = umask(022);
    std::string source = scratch.File("cert_tmp.pem");
    WriteFile(source, "certificate");
    chmod(source.c_str(), 0640);
    // A name that a shell would take apart.
    std::string target = scratch.File("new dir/cert;touch injected.pem");
    // "new dir" does not exist yet; the copy has to make it.
    EXPECT_EQ(OSCopyFile(source.c_str(), target.c_str()), 1);
    EXPECT_EQ(ReadTextFile(target), "certificate");
    EXPECT_EQ(Mode(target), 0640u);
    // A relative path on purpose: a shell running the touch would leave the file in the current
    // directory.
    EXPECT_FALSE(Exists("injected.pem"));

    // A file that is replaced keeps its mode.
    std::string existing = scratch.File("cert.pem");
    // The old text has 19 characters and the new one 11, so a copy that failed to shorten the file
    // would leave a visible tail.
    WriteFile(existing, "old and longer text");
    chmod(existing.c_str(), 0600);
    EXPECT_EQ(OSCopyFile(source.c_str(), existing.c_str()), 1);
    EXPECT_EQ(ReadTextFile(existing), "certificate");
    EXPECT_EQ(Mode(existing), 0600u);

    EXPECT_EQ(OSCopyFile(scratch.File("missing").c_str(), existing.c_str()), 0);
    EXPECT_EQ(OSCopyFile(scratch.path.c_str(), existing.c_str()), 0);  // a directory is not copied
    EXPECT_EQ(ReadTextFile(existing), "certificate");
    OSFileInfo record;
    // Neither the finished copies nor the refused ones may leave a *.tmp file beside the target.
    EXPECT_TRUE(FindAll(scratch.path + "/*.tmp", &record).empty());
    umask(saved);
}

// The owner keeps the execute bit on a directory, since without it the entries could not be
// reached: 0700 there, 0600 for a file. A missing path answers 0.
TEST_F(OSFiles, ProtectPathByKind) {
    std::string file = scratch.File("file.pem");
    WriteFile(file, "key");
    OSMakeDirectory(scratch.File("certs").c_str());
    EXPECT_EQ(OSProtectPath(file.c_str()), 1);
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(OSProtectPath(scratch.File("certs").c_str()), 1);
    EXPECT_EQ(Mode(scratch.File("certs")), 0700u);
    EXPECT_EQ(OSProtectPath(scratch.File("missing").c_str()), 0);
}

}  // namespace
