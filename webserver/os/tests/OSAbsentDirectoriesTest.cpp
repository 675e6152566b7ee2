// The memory of missing directories: a directory that appears in any way
// (made, renamed or linked into place, mounted over, its root's link
// retargeted, the directories above the root swapped) is seen by the first
// look after it; what is remembered costs no look.
#include "webserver/os/OSAbsentDirectories.h"

#include "testsupport/PrivateNamespaces.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Asks as the search does: the changes first, then the directory.
bool Missing(const std::string& directory, const std::string& root) {
    OSTakeDirectoryChanges({&root});
    return OSDirectoryKnownMissing(directory, root);
}

// Looks at the file system that one ask costs.
unsigned long LooksOf(const std::string& directory, const std::string& root) {
    unsigned long before = OSDirectoryLooks();
    Missing(directory, root);
    return OSDirectoryLooks() - before;
}

// The root the cases ask below, "base/root" of the scratch directory.
struct Appearance {
    const char* name;
    const char* asked;  // below the root
    // Run before the first look (none: the root is a plain directory).
    std::function<void(const ScratchDir&)> prepare;
    std::function<void(const ScratchDir&)> make;
};

// A link made beside `path` and renamed over it, as "ln -sfn" does.
void Retarget(const std::string& path, const std::string& target) {
    std::string beside = path + ".new";
    ASSERT_EQ(symlink(target.c_str(), beside.c_str()), 0);
    ASSERT_EQ(rename(beside.c_str(), path.c_str()), 0);
}

// Asks for each case's directory before and after its change: missing and
// remembered, then present at the first look;
// `undo` runs at the end of each, before its scratch directory goes.
void CheckAppearances(const std::vector<Appearance>& cases, const std::function<void()>& undo = nullptr) {
    for (const Appearance& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        const std::string root = scratch.File("base/root");
        ASSERT_EQ(mkdir(scratch.File("base").c_str(), 0755), 0);
        if (c.prepare)
            c.prepare(scratch);
        else
            ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        if (std::string(c.asked).find('/') != std::string::npos)
            mkdir((root + "/FRE").c_str(), 0755);
        const std::string directory = root + "/" + c.asked;
        EXPECT_TRUE(Missing(directory, root));
        EXPECT_EQ(LooksOf(directory, root), 0u) << "remembered";
        c.make(scratch);
        EXPECT_FALSE(Missing(directory, root)) << "seen at the first look";
        EXPECT_EQ(LooksOf(directory, root), 0u) << "a present one is remembered too";
        if (undo)
            undo();
    }
}

TEST(OSAbsentDirectories, AMissingDirectoryIsRememberedUntilItAppearsInAnyWay) {
    auto rootAsLink = [](const ScratchDir& s) {
        s.Write("first/keep", "x");
        ASSERT_EQ(symlink(s.File("first").c_str(), s.File("base/root").c_str()), 0);
    };
    CheckAppearances({
        {"made", "ENG", nullptr,
         [](const ScratchDir& s) { ASSERT_EQ(mkdir(s.File("base/root/ENG").c_str(), 0755), 0); }},
        {"renamed into place", "ENG", nullptr,
         [](const ScratchDir& s) {
             ASSERT_EQ(mkdir(s.File("ready").c_str(), 0755), 0);
             ASSERT_EQ(rename(s.File("ready").c_str(), s.File("base/root/ENG").c_str()), 0);
         }},
        {"a link made", "ENG", nullptr,
         [](const ScratchDir& s) {
             ASSERT_EQ(mkdir(s.File("elsewhere").c_str(), 0755), 0);
             ASSERT_EQ(symlink(s.File("elsewhere").c_str(), s.File("base/root/ENG").c_str()), 0);
         }},
        {"two deep, made", "FRE/test", nullptr,
         [](const ScratchDir& s) { s.Write("base/root/FRE/test/page.htm", "x"); }},
        {"two deep, its parent replaced", "FRE/test", nullptr,
         [](const ScratchDir& s) {
             s.Write("ready/test/page.htm", "x");
             ASSERT_EQ(rmdir(s.File("base/root/FRE").c_str()), 0);
             ASSERT_EQ(rename(s.File("ready").c_str(), s.File("base/root/FRE").c_str()), 0);
         }},
        {"the root replaced", "ENG", nullptr,
         [](const ScratchDir& s) {
             s.Write("ready/ENG/page.htm", "x");
             ASSERT_EQ(rename(s.File("base/root").c_str(), s.File("old").c_str()), 0);
             ASSERT_EQ(rename(s.File("ready").c_str(), s.File("base/root").c_str()), 0);
         }},
        {"the root's link retargeted", "ENG", rootAsLink,
         [](const ScratchDir& s) {
             s.Write("second/ENG/page.htm", "x");
             Retarget(s.File("base/root"), s.File("second"));
         }},
        {"the root's relative link retargeted", "ENG",
         [](const ScratchDir& s) {
             s.Write("first/keep", "x");
             ASSERT_EQ(symlink("../first", s.File("base/root").c_str()), 0);
         },
         [](const ScratchDir& s) {
             s.Write("second/ENG/page.htm", "x");
             Retarget(s.File("base/root"), "../second");
         }},
        {"a link on the way retargeted", "ENG",
         [](const ScratchDir& s) {
             s.Write("first/root/keep", "x");
             ASSERT_EQ(rmdir(s.File("base").c_str()), 0);
             ASSERT_EQ(symlink(s.File("first").c_str(), s.File("base").c_str()), 0);
         },
         [](const ScratchDir& s) {
             s.Write("second/root/ENG/page.htm", "x");
             Retarget(s.File("base"), s.File("second"));
         }},
        {"the directory above the root swapped for a link", "ENG", nullptr,
         [](const ScratchDir& s) {
             s.Write("other/root/ENG/page.htm", "x");
             ASSERT_EQ(rename(s.File("base").c_str(), s.File("old").c_str()), 0);
             ASSERT_EQ(symlink(s.File("other").c_str(), s.File("base").c_str()), 0);
         }},
    });
}

// A file system mounted over the root, below it or above it, in the test's
// own mount namespace: no watched directory changes, the mount table does.
TEST(OSAbsentDirectories, AMissingDirectoryIsSeenOnceAMountBringsIt) {
    ScratchDir outer;
    switch (PrivateNamespaces::Outcome(outer)) {
    case PrivateNamespaces::Inside: break;
    case PrivateNamespaces::Unavailable: SKIP_FOR_WANT_OF("namespaces", "no private mount namespace here");
    case PrivateNamespaces::Done: return;
    }
    // Each case's mount is undone before its scratch directory goes.
    static std::string mounted;
    auto bindReady = [](const char* file, const char* over) {
        return [=](const ScratchDir& s) {
            s.Write(std::string("ready/") + file, "x");
            ASSERT_EQ(mount(s.File("ready").c_str(), s.File(over).c_str(), nullptr, MS_BIND, nullptr), 0) << over;
            mounted = s.File(over);
        };
    };
    CheckAppearances({{"a mount over the root", "ENG", nullptr, bindReady("ENG/page.htm", "base/root")},
                      {"a mount below the root", "FRE/test", nullptr, bindReady("test/page.htm", "base/root/FRE")},
                      {"a mount over the directory above the root", "ENG", nullptr,
                       bindReady("root/ENG/page.htm", "base")}},
                     [] {
                         EXPECT_EQ(umount2(mounted.c_str(), MNT_DETACH), 0) << mounted;
                         mounted.clear();
                     });
}

// Only the entry that leads on counts in a directory on the way to the
// root: what else comes and goes beside it (in /tmp, say) forgets nothing.
TEST(OSAbsentDirectories, AChangeBesideTheWayToTheRootForgetsNothing) {
    ScratchDir scratch;
    const std::string root = scratch.File("base/root");
    ASSERT_TRUE(std::filesystem::create_directories(root));
    EXPECT_TRUE(Missing(root + "/ENG", root));
    scratch.Write("beside", "x");
    ASSERT_EQ(mkdir(scratch.File("base/other").c_str(), 0755), 0);
    ASSERT_EQ(rename(scratch.File("beside").c_str(), scratch.File("base/moved").c_str()), 0);
    EXPECT_EQ(LooksOf(root + "/ENG", root), 0u) << "still remembered";
    EXPECT_TRUE(Missing(root + "/ENG", root));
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
