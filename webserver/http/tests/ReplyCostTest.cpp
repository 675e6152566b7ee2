// What a reply costs the server in system calls that name a path, counted
// by wrapping them in this program (every thread of the in-process server
// calls them here first), and the secrets that stay refused however the
// served tree reaches them: a key or ini file inside it, or a hard or
// symbolic link to one under another name.
#include "webserver/core/ForwardingSecret.h"
#include "webserver/core/ServerSecrets.h"
#include "webserver/core/TempFiles.h"
#include "webserver/core/WorkingSet.h"
#include "testsupport/webserver/RequestFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> counting{false};
std::atomic<int> pathCalls{0};             // every call below
std::atomic<int> directoryCalls{0};        // mkdir, rmdir that removed one, chmod
std::atomic<int> fileChanges{0};           // files created, renamed or unlinked
std::atomic<int> failedDirectoryCalls{0};  // mkdir or rmdir that failed
// The calls that name the watched path exactly (set before counting).
char watched[4096];
std::atomic<int> watchedCalls{0};

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void Count(const char* path, std::atomic<int>* kind = nullptr) {
    if (!counting)
        return;
    ++pathCalls;
    if (kind)
        ++*kind;
    if (path && watched[0] && std::strcmp(path, watched) == 0)
        ++watchedCalls;
}

// A directory call that failed, counted besides its kind.
void CountFailure() {
    if (counting)
        ++failedDirectoryCalls;
}

// The counts of the calls made while it lives, those that name the path
// among them.
struct Counted {
    explicit Counted(const std::string& path = "") {
        pathCalls = directoryCalls = fileChanges = failedDirectoryCalls = watchedCalls = 0;
        std::snprintf(watched, sizeof watched, "%s", path.c_str());
        counting = true;
    }
    ~Counted() { counting = false; }
};

}  // namespace

extern "C" {

int stat(const char* path, struct stat* information) noexcept {
    static auto real = Next<int (*)(const char*, struct stat*)>("stat");
    Count(path);
    return real(path, information);
}

int lstat(const char* path, struct stat* information) noexcept {
    static auto real = Next<int (*)(const char*, struct stat*)>("lstat");
    Count(path);
    return real(path, information);
}

int access(const char* path, int mode) noexcept {
    static auto real = Next<int (*)(const char*, int)>("access");
    Count(path);
    return real(path, mode);
}

// The mode argument, which only a call that may create a file passes.
#define CREATION_MODE(flags, mode)                          \
    if ((flags) & (O_CREAT | O_TMPFILE)) {                  \
        va_list arguments;                                  \
        va_start(arguments, flags);                         \
        mode = static_cast<mode_t>(va_arg(arguments, int)); \
        va_end(arguments);                                  \
    }                                                       \
    Count(path, (flags)&O_CREAT ? &fileChanges : nullptr)

int open(const char* path, int flags, ...) {
    static auto real = Next<int (*)(const char*, int, ...)>("open");
    mode_t mode = 0;
    CREATION_MODE(flags, mode);
    return real(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
    mode_t mode = 0;
    CREATION_MODE(flags, mode);
    return real(directory, path, flags, mode);
}

int mkdir(const char* path, mode_t mode) noexcept {
    static auto real = Next<int (*)(const char*, mode_t)>("mkdir");
    Count(path, &directoryCalls);
    int result = real(path, mode);
    if (result != 0)
        CountFailure();
    return result;
}

int rmdir(const char* path) noexcept {
    static auto real = Next<int (*)(const char*)>("rmdir");
    int result = real(path);
    // Asking to remove what is not there finds nothing to undo.
    Count(path, result == 0 ? &directoryCalls : nullptr);
    if (result != 0)
        CountFailure();
    return result;
}

int chmod(const char* path, mode_t mode) noexcept {
    static auto real = Next<int (*)(const char*, mode_t)>("chmod");
    Count(path, &directoryCalls);
    return real(path, mode);
}

int unlink(const char* path) noexcept {
    static auto real = Next<int (*)(const char*)>("unlink");
    Count(path, &fileChanges);
    return real(path);
}

int rename(const char* from, const char* to) noexcept {
    static auto real = Next<int (*)(const char*, const char*)>("rename");
    Count(from, &fileChanges);
    return real(from, to);
}

}  // extern "C"

namespace {

constexpr int Replies = 20;
// The most sessions the server keeps: a newcomer beyond takes one over.
constexpr int SessionsKept = 100;

class ReplyCostTest : public RequestTest {
protected:
    // One curl for all the URLs, each reply on a connection of its own.
    static CommandResult CurlEach(const std::string& options, const std::string& url, int times) {
        std::string command = "curl -s -k --max-time 60 -w '|%{http_code}\\n' " + options;
        for (int n = 0; n < times; ++n)
            command += " '" + url + "'";
        return RunCommand(command);
    }
    static int CountOf(const std::string& text, const std::string& part) {
        int count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++count;
        return count;
    }
};

// A small file to a client that keeps its session: the template search
// looks at its candidates (the language directory "ENG" and none, in the
// home-page tree and the extension's), and the reply opens the file it
// found without looking the path up again; the secrets check compares the
// status the search took, and the file opened is checked to be that one.
TEST_F(ReplyCostTest, ASmallFileInAKeptSessionCostsAFewPathLookUps) {
    std::string jar = scratch.File("cookies");
    ASSERT_EQ(Code(Curl("-c " + jar + " https://127.0.0.1:2381/test/hello.txt")), "200");
    CommandResult replies;
    {
        Counted counted(files + "/hello.txt");
        replies = CurlEach("-b " + jar, "https://127.0.0.1:2381/test/hello.txt", Replies);
    }
    ASSERT_EQ(CountOf(replies.output, "hello, world\n|200"), Replies) << replies.output;
    // The search's look-up and the reply's open of the file.
    EXPECT_EQ(watchedCalls.load(), 2 * Replies);
    // Four candidates of the search, one open.
    EXPECT_LE(pathCalls.load(), 5 * Replies);
    EXPECT_EQ(directoryCalls.load(), 0);
    EXPECT_EQ(failedDirectoryCalls.load(), 0);
    EXPECT_EQ(fileChanges.load(), 0);
}

// The notice that plain HTTP gets on the master, to clients without a
// cookie: each starts a session that takes over an old one, and neither
// the old session's cache nor the page needs a file or a directory: a
// session that never wrote into its cache has none to remove, and its
// retirement asks for none.
TEST_F(ReplyCostTest, TheNoticeToClientsWithoutACookieMakesNoDirectoryAndNoFile) {
    // Every session the server keeps is taken first.
    CommandResult first = CurlEach("", "http://127.0.0.1:2301/test/a", SessionsKept);
    ASSERT_EQ(CountOf(first.output, "equivalent secure link"), SessionsKept) << first.output;
    ASSERT_EQ(ws->SessionCount, static_cast<uint32_t>(SessionsKept));
    CommandResult replies;
    {
        Counted counted;
        replies = CurlEach("", "http://127.0.0.1:2301/test/a", Replies);
    }
    ASSERT_EQ(CountOf(replies.output, "equivalent secure link"), Replies) << replies.output;
    EXPECT_EQ(directoryCalls.load(), 0);
    EXPECT_EQ(failedDirectoryCalls.load(), 0);
    EXPECT_EQ(fileChanges.load(), 0);
    EXPECT_LE(pathCalls.load(), 3 * Replies);
    // Nothing was left in the cache either.
    EXPECT_EQ(RunCommand("find " + scratch.File("cache") + " -type f | wc -l").output, "0\n");
}

// Every way of reaching a secret from the served tree is refused; the
// files beside them are served.
TEST_F(ReplyCostTest, SecretsInsideTheServedTreeAreRefusedUnderAnyName) {
    // Ini files of the server: the base directory's, the home pages'.
    std::ofstream(scratch.File("extra.ini")) << "[Section]\nKey=value\n";
    mkdir(scratch.File("homepage").c_str(), 0755);
    std::ofstream(scratch.File("homepage/pages.ini")) << "[Section]\nKey=value\n";
    WriteFile("plain.txt", "plain\n");
    WriteFile("settings.ini", "[Section]\n");
    WriteFile("FILE.PEM", "not a key, but named as one\n");
    std::string key = scratch.File(ServerKeyFile);
    ASSERT_EQ(access(key.c_str(), R_OK), 0) << "the server's key";
    const struct {
        const char* name;
        std::string target;  // linked to it; empty: the file itself
        bool hard;
    } cases[] = {
        {"settings.ini", "", false},
        {"FILE.PEM", "", false},
        {"key-hard.txt", key, true},
        {"key-soft.txt", key, false},
        {"session-soft.txt", scratch.File("session.key"), false},
        {"forward-hard.txt", scratch.File(ForwardingSecretFile), true},
        {"acl-soft.txt", scratch.File("TZKWEXD.ACL"), false},
        {"ini-hard.txt", scratch.File("extra.ini"), true},
        {"ini-soft.txt", scratch.File("homepage/pages.ini"), false},
    };
    for (const auto& c : cases) {
        if (c.target.empty())
            continue;
        ASSERT_EQ(access(c.target.c_str(), F_OK), 0) << c.target;
        std::string at = files + "/" + c.name;
        ASSERT_EQ(c.hard ? link(c.target.c_str(), at.c_str()) : symlink(c.target.c_str(), at.c_str()), 0)
            << c.name << " to " << c.target;
    }
    ASSERT_EQ(Code(Curl("https://127.0.0.1:2381/test/plain.txt")), "200");
    for (const auto& c : cases) {
        CommandResult reply = Curl(std::string("https://127.0.0.1:2381/test/") + c.name);
        EXPECT_EQ(Code(reply), "404") << c.name;
        EXPECT_EQ(Body(reply).find("BEGIN"), std::string::npos) << c.name;
    }
    // A key the server writes again is a new file: a link made to it then
    // is refused too.
    ASSERT_EQ(unlink(key.c_str()), 0);
    ASSERT_TRUE(ReplaceFileContents(key.c_str(), "new key\n", 8, 0600));
    ASSERT_EQ(link(key.c_str(), (files + "/key-new.txt").c_str()), 0);
    EXPECT_EQ(Code(Curl("https://127.0.0.1:2381/test/key-new.txt")), "404");
}

}  // namespace
