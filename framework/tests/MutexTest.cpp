/*
 * Checks that Mutex records the line that locked it and raises a JvrError after a limited number
 * of tries, and that MutexLock releases it once at most. OtherHolder keeps a mutex locked from a
 * second thread: its constructor returns once the lock is held, and its destructor lets the thread
 * unlock and joins it. LockError turns the expected exception into a value. The last test covers
 * FileExists.
 */
#include "framework/Mutex.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

namespace {

// Holds the mutex on another thread until released.
class OtherHolder {
public:
    // The promise is set after Lock returns, so a test that has built this object can rely on the
    // mutex being held. Locking and unlocking happen on the same thread.
    explicit OtherHolder(Mutex& mutex) {
        thread = std::thread([&mutex, this] {
            mutex.Lock(1, 7, "holder");
            held.set_value();
            release.get_future().wait();
            mutex.Unlock();
        });
        held.get_future().wait();
    }
    // The thread unlocks before the join returns, so the mutex must outlive this object.
    ~OtherHolder() {
        release.set_value();
        thread.join();
    }

private:
    std::promise<void> held;
    std::promise<void> release;
    std::thread thread;
};

JvrError LockError(Mutex& mutex, unsigned tries, int line, const char* file) {
    try {
        mutex.Lock(tries, line, file);
    } catch (JvrError& error) {
        return error;
    }
    ADD_FAILURE() << "Lock did not raise";
    return JvrError("", "");
}

}  // namespace

TEST(Mutex, LockRecordsTheLineAndUnlockClearsIt) {
    Mutex mutex;
    EXPECT_EQ(mutex.GetLockingLine(), 0);
    mutex.Lock(1, 10, nullptr);
    EXPECT_EQ(mutex.GetLockingLine(), 10);
    mutex.Unlock();
    EXPECT_EQ(mutex.GetLockingLine(), 0);
    mutex.Lock(1, 11, nullptr);  // free again
    mutex.Unlock();
}

TEST(Mutex, HeldElsewhereRaisesAfterTheTries) {
    Mutex mutex;
    OtherHolder holder(mutex);

    auto start = std::chrono::steady_clock::now();
    JvrError error = LockError(mutex, 3, 42, "a");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));  // three 10 ms pauses
    EXPECT_EQ(error.GetCaption(), "Mutex Locking Error");
    EXPECT_EQ(error.GetDetails(), "File: a   Line: 42");
    EXPECT_EQ(mutex.GetLockingLine(), 7);  // still the holder's

    // Without a file name the details stay empty, and the line is dropped too.
    EXPECT_EQ(LockError(mutex, 1, 5, nullptr).GetDetails(), "");
}

// With zero tries the lock is not attempted at all, so even a free mutex gives the error.
TEST(Mutex, ZeroTriesRaiseEvenWhenFree) {
    Mutex mutex;
    JvrError error = LockError(mutex, 0, 3, "f.cpp");
    EXPECT_EQ(error.GetCaption(), "Mutex Locking Error");
    EXPECT_EQ(error.GetDetails(), "File: f.cpp   Line: 3");
    mutex.Lock(1, 4, nullptr);  // nothing was taken
    mutex.Unlock();
}

TEST(Mutex, NotRecursive) {
    Mutex mutex;
    mutex.Lock(1, 1, nullptr);
    EXPECT_EQ(LockError(mutex, 2, 2, "same thread").GetCaption(), "Mutex Locking Error");
    mutex.Unlock();
}

TEST(Mutex, WaiterGetsTheMutexOnceReleased) {
    Mutex mutex;
    // Held by pointer so that the other thread can end it at a chosen moment.
    auto holder = std::make_unique<OtherHolder>(mutex);
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        holder.reset();
    });
    // At 10 ms a pause, 9999 tries last well over a minute, far beyond the 50 ms until the
    // release.
    mutex.Lock(9999, 77, __FILE__);
    EXPECT_EQ(mutex.GetLockingLine(), 77);
    mutex.Unlock();
    release.join();
}

TEST(Mutex, CopyOwnsAFreeMutexOfItsOwn) {
    Mutex original;
    original.Lock(1, 12, nullptr);
    Mutex copy(original);
    // The recorded line is copied, but not the locked state.
    EXPECT_EQ(copy.GetLockingLine(), 12);
    copy.Lock(1, 13, nullptr);  // free although the original is held
    copy.Unlock();
    original.Unlock();

    Mutex assigned;
    assigned = copy;
    assigned.Lock(1, 14, nullptr);
    assigned.Unlock();
}

TEST(MutexLock, HoldsForTheScope) {
    Mutex mutex;
    {
        MutexLock lock(mutex, 1, 20);
        EXPECT_EQ(mutex.GetLockingLine(), 20);
        std::thread([&mutex] {
            EXPECT_EQ(LockError(mutex, 1, 0, nullptr).GetCaption(), "Mutex Locking Error");
        }).join();
    }
    EXPECT_EQ(mutex.GetLockingLine(), 0);
    mutex.Lock(1, 21, nullptr);
    mutex.Unlock();
}

TEST(MutexLock, EarlyUnlockIsNotRepeated) {
    Mutex mutex;
    {
        MutexLock lock(mutex, 1, 30);
        lock.Unlock();
        EXPECT_EQ(mutex.GetLockingLine(), 0);
        // Stands for a new owner: a second release by the guard would free a lock that is no
        // longer its own.
        mutex.Lock(1, 31, nullptr);  // taken by someone else after the early release
        lock.Unlock();
    }
    // Neither the second Unlock nor the destructor released it.
    EXPECT_EQ(mutex.GetLockingLine(), 31);
    std::thread([&mutex] { EXPECT_EQ(LockError(mutex, 1, 0, nullptr).GetCaption(), "Mutex Locking Error"); }).join();
    mutex.Unlock();
}

TEST(MutexLock, FailedLockHoldsNothing) {
    Mutex mutex;
    OtherHolder holder(mutex);
    EXPECT_THROW(MutexLock(mutex, 1, 40), JvrError);
    EXPECT_EQ(mutex.GetLockingLine(), 7);
}

TEST(FileExists, TrueForReadableFilesAndDirectories) {
    ScratchDir scratch;
    std::string file = scratch.File("present.xml");
    std::ofstream(file) << "<a/>";
    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(FileExists(scratch.path));
    EXPECT_FALSE(FileExists(scratch.File("missing.xml")));
    EXPECT_FALSE(FileExists(""));
}
