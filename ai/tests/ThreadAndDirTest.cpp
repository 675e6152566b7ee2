/*
 * Checks that a thread manager holds one run at a time and returns to idle afterwards, and that a
 * directory listing is complete with either kind of slash. Two of the thread tests start a worker
 * held by a global flag, look at the manager meanwhile, then set the flag and wait for idle.
 * Because the flag outlives a test, it is cleared before such a worker first starts. The directory
 * test sends each path through one helper and checks the names it collects.
 */
#include "ai/Dir.h"
#include "testsupport/Eventually.h"
#include "testsupport/ScratchDir.h"
#include "ai/ThreadQilManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

std::atomic<bool> release{false};
std::atomic<int> runs{0};

// Runs until the test releases it; a test that never does fails after the
// deadline rather than hanging.
void* WaitForRelease(void* argument) {
    ++runs;
    EXPECT_TRUE(Eventually([] { return release.load(); })) << "never released";
    return argument;
}

void* Throws(void*) { throw std::runtime_error("escaped"); }

void WaitUntilIdle(ThreadQilManager& manager) {
    // A fatal assertion returns from this helper only; the calling test goes on.
    ASSERT_TRUE(Eventually([&manager] { return manager.GetState() == ThreadQilManager::Idle; })) << "never idle";
}

TEST(ThreadQilManager, OneRunAtATime) {
    release = false;
    runs = 0;
    std::unique_ptr<ThreadQilManagerLinux> manager(
        static_cast<ThreadQilManagerLinux*>(ThreadQilManager::Create(&WaitForRelease)));
    ASSERT_TRUE(manager->Execute(nullptr));
    EXPECT_NE(manager->GetState(), ThreadQilManager::Idle);
    EXPECT_FALSE(manager->Execute(nullptr));
    // Must precede the wait, since the worker returns only on seeing the flag or reaching its
    // deadline.
    release = true;
    manager->WaitForCompletion();
    EXPECT_EQ(manager->GetState(), ThreadQilManager::Idle);
    EXPECT_EQ(runs, 1);
    release = true;
    ASSERT_TRUE(manager->Execute(nullptr));  // idle again: may run again
    manager->WaitForCompletion();
    EXPECT_EQ(runs, 2);
}

TEST(ThreadQilManager, DetachedRunIsNeverWaitedFor) {
    release = false;
    std::unique_ptr<ThreadQilManagerLinux> manager(
        static_cast<ThreadQilManagerLinux*>(ThreadQilManager::Create(&WaitForRelease)));
    manager->SetAttr(ThreadQilManager::Detached, true);
    EXPECT_TRUE(manager->GetAttr(ThreadQilManager::Detached));
    ASSERT_TRUE(manager->Execute(nullptr));
    manager->WaitForCompletion();  // returns at once
    // The flag still holds the worker, so a state other than idle shows that the call above did
    // not wait.
    EXPECT_NE(manager->GetState(), ThreadQilManager::Idle);
    release = true;
    WaitUntilIdle(*manager);
    manager->SetAttr(ThreadQilManager::Detached, false);
    EXPECT_FALSE(manager->GetAttr(ThreadQilManager::Detached));
    manager->SetAttr(ThreadQilManager::AllClear, true);
    EXPECT_FALSE(manager->GetAttr(ThreadQilManager::Detached));
}

TEST(ThreadQilManager, EscapingExceptionEndsTheRunQuietly) {
    std::unique_ptr<ThreadQilManagerLinux> manager(
        static_cast<ThreadQilManagerLinux*>(ThreadQilManager::Create(&Throws)));
    // An exception that leaves a thread's start function terminates the process, so merely
    // reaching the next checks shows it was caught.
    ASSERT_TRUE(manager->Execute(nullptr));
    manager->WaitForCompletion();
    EXPECT_EQ(manager->GetState(), ThreadQilManager::Idle);
}

TEST(ThreadQilManager, FailedStartLeavesTheManagerIdle) {
    std::unique_ptr<ThreadQilManagerLinux> manager(
        static_cast<ThreadQilManagerLinux*>(ThreadQilManager::Create(nullptr)));
    EXPECT_FALSE(manager->Execute(nullptr));
    EXPECT_EQ(manager->GetState(), ThreadQilManager::Idle);
}

TEST(Dir, ListsEveryEntryWhateverTheSlashes) {
    ScratchDir dir;
    std::ofstream(dir.File("a.txt")) << "a";
    std::ofstream(dir.File("b.so")) << "b";
    auto list = [](const std::string& path) {
        // Directory order is unspecified, hence a set.
        std::set<std::string> names;
        std::unique_ptr<Dir> d(Dir::newDir(path.c_str()));
        while (d->hasMoreFiles())
            names.insert(d->nextFile());
        // Asked twice because the end must be lasting: further calls keep giving the empty string.
        EXPECT_EQ(d->nextFile(), "");
        EXPECT_EQ(d->nextFile(), "");
        return names;
    };
    std::set<std::string> expected{".", "..", "a.txt", "b.so"};
    EXPECT_EQ(list(dir.path), expected);
    std::string backslashed = dir.path;
    for (char& c : backslashed)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(list(backslashed), expected);
    // A missing directory must still give a usable object, as the helper dereferences it
    // unchecked.
    EXPECT_TRUE(list(dir.File("missing")).empty());
}

}  // namespace
