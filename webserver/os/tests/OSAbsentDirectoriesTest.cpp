// The memory of missing directories: a directory that appears in any way
// is seen by the first look after it; what is remembered costs no look.
#include "webserver/os/OSAbsentDirectories.h"

#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Asks as the search does: the changes first, then the directory.
bool Missing(const std::string& directory, const std::string& root) {
    OSTakeDirectoryChanges();
    return OSDirectoryKnownMissing(directory, root);
}

// Looks at the file system that one ask costs.
unsigned long LooksOf(const std::string& directory, const std::string& root) {
    unsigned long before = OSDirectoryLooks();
    Missing(directory, root);
    return OSDirectoryLooks() - before;
}

struct Appearance {
    const char* name;
    const char* asked;  // below the root
    std::function<void(const ScratchDir&)> make;
};

TEST(OSAbsentDirectories, AMissingDirectoryIsRememberedUntilItAppearsInAnyWay) {
    const Appearance cases[] = {
        {"made", "ENG", [](const ScratchDir& s) { ASSERT_EQ(mkdir(s.File("root/ENG").c_str(), 0755), 0); }},
        {"renamed into place", "ENG",
         [](const ScratchDir& s) {
             ASSERT_EQ(mkdir(s.File("ready").c_str(), 0755), 0);
             ASSERT_EQ(rename(s.File("ready").c_str(), s.File("root/ENG").c_str()), 0);
         }},
        {"a link made", "ENG",
         [](const ScratchDir& s) {
             ASSERT_EQ(mkdir(s.File("elsewhere").c_str(), 0755), 0);
             ASSERT_EQ(symlink(s.File("elsewhere").c_str(), s.File("root/ENG").c_str()), 0);
         }},
        {"two deep, made", "FRE/test", [](const ScratchDir& s) { s.Write("root/FRE/test/page.htm", "x"); }},
        {"two deep, its parent replaced", "FRE/test",
         [](const ScratchDir& s) {
             s.Write("ready/test/page.htm", "x");
             ASSERT_EQ(rmdir(s.File("root/FRE").c_str()), 0);
             ASSERT_EQ(rename(s.File("ready").c_str(), s.File("root/FRE").c_str()), 0);
         }},
        {"the root replaced", "ENG",
         [](const ScratchDir& s) {
             s.Write("ready/ENG/page.htm", "x");
             ASSERT_EQ(rename(s.File("root").c_str(), s.File("old").c_str()), 0);
             ASSERT_EQ(rename(s.File("ready").c_str(), s.File("root").c_str()), 0);
         }},
    };
    for (const Appearance& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        const std::string root = scratch.File("root");
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        if (std::string(c.asked).find('/') != std::string::npos) {
            ASSERT_EQ(mkdir(scratch.File("root/FRE").c_str(), 0755), 0);
        }
        const std::string directory = root + "/" + c.asked;
        EXPECT_TRUE(Missing(directory, root));
        EXPECT_EQ(LooksOf(directory, root), 0u) << "remembered";
        c.make(scratch);
        EXPECT_FALSE(Missing(directory, root)) << "seen at the first look";
        EXPECT_EQ(LooksOf(directory, root), 0u) << "a present one is remembered too";
    }
}

TEST(OSAbsentDirectories, WhatCannotBeWatchedIsLookedAtEveryTime) {
    ScratchDir scratch;
    const std::string root = scratch.File("root");
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    // A dangling link: its target may appear anywhere.
    ASSERT_EQ(symlink(scratch.File("target").c_str(), (root + "/ENG").c_str()), 0);
    EXPECT_TRUE(Missing(root + "/ENG", root));
    EXPECT_GT(LooksOf(root + "/ENG", root), 0u);
    ASSERT_EQ(mkdir(scratch.File("target").c_str(), 0755), 0);
    EXPECT_FALSE(Missing(root + "/ENG", root));
    // Outside its root, or the root itself.
    EXPECT_TRUE(Missing(scratch.File("other/ENG"), root));
    EXPECT_GT(LooksOf(scratch.File("other/ENG"), root), 0u);
    EXPECT_TRUE(Missing(root + "/../other", root));
    EXPECT_GT(LooksOf(root + "/../other", root), 0u);
    EXPECT_FALSE(Missing(root, root));
    EXPECT_GT(LooksOf(root, root), 0u);
    // Below a missing root: nothing to watch.
    EXPECT_TRUE(Missing(scratch.File("gone/ENG"), scratch.File("gone")));
    EXPECT_GT(LooksOf(scratch.File("gone/ENG"), scratch.File("gone")), 0u);
}

// A child of fork has a memory of its own: what it takes of the reports
// is not lost to the parent.
TEST(OSAbsentDirectories, AForkedChildTakesNoReportFromItsParent) {
    ScratchDir scratch;
    const std::string root = scratch.File("root");
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_TRUE(Missing(root + "/ENG", root));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool right = Missing(root + "/ENG", root) && mkdir((root + "/ENG").c_str(), 0755) == 0 &&
                     !Missing(root + "/ENG", root);
        _exit(right ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(Missing(root + "/ENG", root));
}

}  // namespace
