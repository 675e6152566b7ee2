#include "webserver/core/DebugLog.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/OSEvents.h"
#include "webserver/os/OSThreadIdle.h"
#include "webserver/os/OSThreads.h"
#include "webserver/os/OSTls.h"

#include "testsupport/webserver/ChildProcess.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/webserver/TextFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// A pool owner for the events, freed at the end of each test.
class OSSync : public ::testing::Test {
protected:
    int root = 0;
    int group = MemoryGroupNew;
    void TearDown() override {
        unsetenv("YXW_STACK_SIZE");
        StopDebugOutput();
        TzkWexoSetDebugCategories(0);
        if (root)
            TzkWexoFreePools(root, "test", __LINE__);
    }
    SemaphoreEvent* NewEvent() { return OSCreateSemaphoreEvent(&root, &group, "test", __LINE__); }
};

TEST_F(OSSync, StackSizeComesFromTheEnvironmentIn32Bits) {
    const struct {
        const char* value;
        unsigned size;
    } cases[] = {{nullptr, 98304}, {"0", 98304},   {"50", 98304},      {"96", 98304},
                 {"200", 204800},  {"abc", 98304}, {"4194304", 98304}, {"-1", 4294966272u}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("YXW_STACK_SIZE", c.value, 1);
        else
            unsetenv("YXW_STACK_SIZE");
        EXPECT_EQ(OSThreadStackSize(), c.size) << (c.value ? c.value : "unset");
    }
}

struct StackProbe {
    SemaphoreEvent* done;
    size_t stackSize = 0;
};

void MeasureStack(void* argument) {
    StackProbe* probe = static_cast<StackProbe*>(argument);
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &probe->stackSize);
        pthread_attr_destroy(&attributes);
    }
    OSSignalSemaphoreEvent(probe->done, "test", __LINE__);
}

TEST_F(OSSync, ThreadsRunDetachedWithTheConfiguredStack) {
    // The default first: the system may hand a later thread a larger stack
    // that it kept from an ended one.
    StackProbe probe{NewEvent()};
    ASSERT_NE(OSStartThread("probe", MeasureStack, 0, &probe), nullptr);
    OSWaitForSemaphoreEvent(probe.done, "test", __LINE__);
    EXPECT_EQ(probe.stackSize, 98304u);

    setenv("YXW_STACK_SIZE", "200", 1);
    ASSERT_NE(OSStartThread("probe", MeasureStack, 0, &probe), nullptr);
    OSWaitForSemaphoreEvent(probe.done, "test", __LINE__);
    EXPECT_EQ(probe.stackSize, 204800u);
    OSCloseSemaphoreEvent(&probe.done, "test", __LINE__);
}

// What a work leaves on its thread, and what the thread's idle call found
// there (it clears it, as a thread gives back what it kept for its work).
thread_local int workLeft = 0;
struct IdleNote {
    pthread_t thread;
    int found;
    unsigned long endedBefore;  // the works ended when the call was made
};
struct IdleNotes {
    std::mutex lock;
    std::condition_variable changed;
    // Threads of other tests' works too: a work of an earlier test may end
    // on a pooled thread while this one runs, and its call comes in here.
    std::vector<IdleNote> calls;
};
IdleNotes idleNotes;

void NoteIdle() {
    std::lock_guard<std::mutex> hold(idleNotes.lock);
    idleNotes.calls.push_back({pthread_self(), workLeft, OSThreadWorksEnded()});
    workLeft = 0;
    idleNotes.changed.notify_all();
}

struct Marking {
    int mark;
    SemaphoreEvent* done;
    int found = -1;  // what the work found on its thread
    pthread_t thread = {};
    // The calls noted when the work ran: its thread's call after the work
    // comes later. (The thread's call after an earlier work may come after
    // the test began, before the thread took this work.)
    std::size_t callsBefore = 0;
};

void Mark(void* argument) {
    Marking* marking = static_cast<Marking*>(argument);
    {
        std::lock_guard<std::mutex> hold(idleNotes.lock);
        marking->callsBefore = idleNotes.calls.size();
    }
    marking->found = workLeft;
    marking->thread = pthread_self();
    workLeft = marking->mark;
    OSSignalSemaphoreEvent(marking->done, "test", __LINE__);
}

// A pooled thread whose work has ended makes the idle call on itself before
// it takes the next work, and the works ended count it afterwards: the next
// work on any thread finds nothing that an earlier one left.
TEST_F(OSSync, AThreadMakesTheIdleCallWhenItsWorkHasEnded) {
    OSSetThreadIdleCall(NoteIdle);
    for (int mark = 1; mark <= 3; ++mark) {
        SCOPED_TRACE(mark);
        Marking marking{mark, NewEvent()};
        ASSERT_NE(OSStartThread("mark", Mark, 0, &marking), nullptr);
        OSWaitForSemaphoreEvent(marking.done, "test", __LINE__);
        OSCloseSemaphoreEvent(&marking.done, "test", __LINE__);
        EXPECT_EQ(marking.found, 0);
        // The first call on the work's thread after the work ran, which found
        // what the work left.
        std::unique_lock<std::mutex> hold(idleNotes.lock);
        const IdleNote* call = nullptr;
        ASSERT_TRUE(idleNotes.changed.wait_for(hold, std::chrono::seconds(60), [&] {
            for (std::size_t n = marking.callsBefore; n < idleNotes.calls.size() && !call; ++n)
                if (pthread_equal(idleNotes.calls[n].thread, marking.thread))
                    call = &idleNotes.calls[n];
            return call != nullptr;
        }));
        EXPECT_EQ(call->found, mark);
        const unsigned long endedBefore = call->endedBefore;
        hold.unlock();
        // Counted after the call: the count the call saw grows.
        for (int wait = 0; wait < 6000 && OSThreadWorksEnded() == endedBefore; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GT(OSThreadWorksEnded(), endedBefore);
    }
    OSSetThreadIdleCall(nullptr);
}

struct Counting {
    SemaphoreEvent* finished;
    long counter = 0;
};

void CountUnderSection(void* argument) {
    Counting* counting = static_cast<Counting*>(argument);
    for (int i = 0; i < 20000; ++i) {
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        long value = counting->counter;
        counting->counter = value + 1;
        OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
    }
    OSSignalSemaphoreEvent(counting->finished, "test", __LINE__);
    OSEndThread("counter");
}

TEST_F(OSSync, CriticalSectionSerialisesThreadsAndEventsCountSignals) {
    Counting counting{NewEvent()};
    for (int t = 0; t < 8; ++t)
        ASSERT_NE(OSStartThread("counter", CountUnderSection, 0, &counting), nullptr);
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(OSWaitForSemaphoreEvent(counting.finished, "test", __LINE__), 0);
    EXPECT_EQ(counting.counter, 8 * 20000);
    OSCloseSemaphoreEvent(&counting.finished, "test", __LINE__);
}

// Every start runs beside the others, also on threads that ran earlier
// starts, and finds its token stored before it runs. The rounds live as
// long as the process, since a thread may still leave its round's lock
// after the test has moved on; each run of the test has rounds of its own.
struct Gathering;
struct GatherStart {
    Gathering* round;
    std::atomic<void*> token{nullptr};
    bool tokenThere = false;
    pthread_t thread = {};
};
struct Gathering {
    std::mutex lock;
    std::condition_variable changed;
    int arrived = 0;
    bool released = false;
    GatherStart starts[6];
};

void Gather(void* argument) {
    GatherStart* start = static_cast<GatherStart*>(argument);
    bool tokenThere = start->token.load() != nullptr;
    Gathering* g = start->round;
    std::unique_lock<std::mutex> hold(g->lock);
    start->tokenThere = tokenThere;
    start->thread = pthread_self();
    ++g->arrived;
    g->changed.notify_all();
    g->changed.wait(hold, [g] { return g->released; });
}

TEST_F(OSSync, StartsRunSideBySideAndFindTheirTokens) {
    static std::vector<Gathering*>* const kept = new std::vector<Gathering*>;
    kept->push_back(new Gathering[3]);
    Gathering* rounds = kept->back();
    for (Gathering* round = rounds; round != rounds + 3; ++round) {
        Gathering& g = *round;
        for (GatherStart& start : g.starts) {
            start.round = &g;
            ASSERT_NE(OSStartThreadWithToken("gather", Gather, 0, &start, &start.token), nullptr);
        }
        std::unique_lock<std::mutex> hold(g.lock);
        // All six wait for the release: they run at the same time.
        g.changed.wait(hold, [&g] { return g.arrived == 6; });
        g.released = true;
        g.changed.notify_all();
        for (int a = 0; a < 6; ++a) {
            EXPECT_TRUE(g.starts[a].tokenThere) << a;
            for (int b = a + 1; b < 6; ++b)
                EXPECT_FALSE(pthread_equal(g.starts[a].thread, g.starts[b].thread));
        }
    }
}

// A child made by fork has none of its parent's waiting threads: its starts
// run on threads of its own.
struct Counted {
    std::mutex lock;
    std::condition_variable changed;
    int runs = 0;
};

void CountRun(void* argument) {
    Counted* counted = static_cast<Counted*>(argument);
    std::lock_guard<std::mutex> hold(counted->lock);
    ++counted->runs;
    counted->changed.notify_all();
}

int RunsSoFar(Counted* counted) {
    std::lock_guard<std::mutex> hold(counted->lock);
    return counted->runs;
}

bool AllRan(Counted* counted, int runs) {
    std::unique_lock<std::mutex> hold(counted->lock);
    return counted->changed.wait_for(hold, std::chrono::seconds(60), [&] { return counted->runs == runs; });
}

TEST_F(OSSync, AChildMadeByForkStartsThreadsOfItsOwn) {
    static Counted parent;  // counts the runs of earlier runs of the test too
    const int before = RunsSoFar(&parent);
    for (int n = 0; n < 4; ++n)
        ASSERT_NE(OSStartThread("count", CountRun, 0, &parent), nullptr);
    ASSERT_TRUE(AllRan(&parent, before + 4));
    OSSleep(200);  // the threads wait for the next start by now
    ChildResult child = RunInChild([] {
        static Counted counted;
        for (int n = 0; n < 4; ++n)
            if (!OSStartThread("count", CountRun, 0, &counted))
                return 2;
        if (!AllRan(&counted, 4))
            return 3;
        // Pools work in the child as well.
        int root = 0, group = MemoryGroupNew;
        if (!TzkWexoCallocMemory(&root, &group, 1, 100, "child", __LINE__))
            return 4;
        TzkWexoClearPool(root, group, "child", __LINE__);
        TzkWexoFreePools(root, "child", __LINE__);
        return 0;
    });
    EXPECT_EQ(child.exitCode, 0) << child.output;
}

TEST_F(OSSync, SignalsGivenBeforeTheWaitAreKept) {
    SemaphoreEvent* event = NewEvent();
    OSSignalSemaphoreEvent(event, "test", __LINE__);
    OSSignalSemaphoreEvent(event, "test", __LINE__);
    EXPECT_EQ(OSWaitForSemaphoreEvent(event, "test", __LINE__), 0);
    EXPECT_EQ(OSWaitForSemaphoreEvent(event, "test", __LINE__), 0);
    EXPECT_EQ(event->counter, 0);

    // The next wait blocks until another thread signals.
    struct Late {
        SemaphoreEvent* event;
        std::atomic<bool> signalled{false};
    } late{event};
    OSStartThread(
        "late",
        [](void* argument) {
            Late* l = static_cast<Late*>(argument);
            OSSleep(50);
            l->signalled = true;
            OSSignalSemaphoreEvent(l->event, "test", __LINE__);
        },
        0, &late);
    EXPECT_EQ(OSWaitForSemaphoreEvent(event, "test", __LINE__), 0);
    EXPECT_TRUE(late.signalled);

    SemaphoreEvent* closed = event;
    OSCloseSemaphoreEvent(&event, "test", __LINE__);
    EXPECT_EQ(event, nullptr);
    EXPECT_FALSE(TzkWexoCheckMemory(closed, "test", __LINE__));
}

TEST_F(OSSync, NullEventsAreIgnored) {
    SemaphoreEvent* none = nullptr;
    OSSignalSemaphoreEvent(nullptr, "test", __LINE__);
    EXPECT_EQ(OSWaitForSemaphoreEvent(nullptr, "test", __LINE__), 0);
    OSCloseSemaphoreEvent(nullptr, "test", __LINE__);
    OSCloseSemaphoreEvent(&none, "test", __LINE__);
}

TEST_F(OSSync, InvalidSectionNeitherLocksNorUnlocks) {
    ScratchDir scratch;
    std::string file = scratch.File("debug.bug");
    StartDebugOutput(nullptr, file.c_str(), -1);

    OSCriticalSection(SectionSharedFiles, "test", 1);
    OSCriticalSection(9, "test", 2);     // returns at once
    OSEndCriticalSection(9, "test", 3);  // releases nothing
    struct Entry {
        SemaphoreEvent* entered;
        std::atomic<bool> inside{false};
        std::atomic<pid_t> thread{0};
    } entry{NewEvent()};
    OSStartThread(
        "enter",
        [](void* argument) {
            Entry* e = static_cast<Entry*>(argument);
            e->thread = static_cast<pid_t>(syscall(SYS_gettid));
            OSCriticalSection(SectionSharedFiles, "thread", 1);
            e->inside = true;
            OSEndCriticalSection(SectionSharedFiles, "thread", 2);
            OSSignalSemaphoreEvent(e->entered, "thread", 3);
        },
        0, &entry);
    // The thread sleeps on the section once it has asked for it: had the
    // section been given back, it would be inside by then.
    auto asleep = [&entry] {
        std::string stat = ReadTextFile("/proc/self/task/" + std::to_string(entry.thread.load()) + "/stat");
        size_t name = stat.rfind(')');
        return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'S';
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!entry.inside && !(entry.thread && asleep()) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(entry.inside);  // section 3 is still held here
    OSEndCriticalSection(SectionSharedFiles, "test", 4);
    OSWaitForSemaphoreEvent(entry.entered, "test", __LINE__);
    EXPECT_TRUE(entry.inside);

    std::string text = ReadTextFile(file);
    EXPECT_NE(text.find("OSCriticalSection 9 test#2 invalid\n"), std::string::npos);
    EXPECT_NE(text.find("OSEndCriticalSection 9 test#3 invalid\n"), std::string::npos);
    OSCloseSemaphoreEvent(&entry.entered, "test", __LINE__);
}

TEST_F(OSSync, ThreadsCategoryTracesSectionsAboveOneAndThreads) {
    ScratchDir scratch;
    std::string file = scratch.File("debug.bug");
    StartDebugOutput(nullptr, file.c_str(), -1);
    TzkWexoSetDebugCategories(DebugThreads);
    OSCriticalSection(SectionMemoryPools, "test", 10);
    OSEndCriticalSection(SectionMemoryPools, "test", 11);
    OSCriticalSection(SectionTagFiles, "test", 12);
    OSEndCriticalSection(SectionTagFiles, "test", 13);
    SemaphoreEvent* event = NewEvent();
    OSStartThread(
        "traced", [](void* e) { OSSignalSemaphoreEvent(static_cast<SemaphoreEvent*>(e), "t", 1); }, 0, event);
    OSWaitForSemaphoreEvent(event, "test", 14);
    OSCloseSemaphoreEvent(&event, "test", 15);
    TzkWexoSetDebugCategories(0);

    std::string text = ReadTextFile(file);
    EXPECT_EQ(text.find("OSCriticalSection 0 "), std::string::npos);
    EXPECT_NE(text.find("OSCriticalSection 7 test#12 waiting...\nOSCriticalSection 7 test#12 continue...\n"
                        "OSEndCriticalSection 7 test#13\n"),
              std::string::npos);
    EXPECT_NE(text.find("OSStartThread 'traced' "), std::string::npos);
    EXPECT_NE(text.find("test#14 waiting...\n"), std::string::npos);
}

TEST(OSTls, LockArrayIsMadeOnceAndLocksByNumber) {
    OSCreateSSLCryptoLocks("test", __LINE__);
    OSCreateSSLCryptoLocks("test", __LINE__);
    EXPECT_EQ(OSSSLLockCount(), CRYPTO_num_locks());
    OSSSLLockingCallback(CRYPTO_LOCK, 0, __FILE__, __LINE__);
    OSSSLLockingCallback(0, 0, __FILE__, __LINE__);
    OSSSLLockingCallback(CRYPTO_LOCK, 999, __FILE__, __LINE__);  // no such lock: ignored
    OSFreeSSLCryptoLocks();
    EXPECT_EQ(OSSSLLockCount(), 0);
    OSFreeSSLCryptoLocks();
    OS_ERR_remove_state();
}

TEST(OSTls, RemovingTheErrorStateEmptiesTheErrorQueueAndTheLibraryGoesOn) {
    for (int round = 0; round < 2; ++round) {
        ERR_raise(ERR_LIB_USER, 1);
        ASSERT_NE(ERR_peek_error(), 0u);
        OS_ERR_remove_state();
        EXPECT_EQ(ERR_peek_error(), 0u) << round;
        unsigned char bytes[16];
        EXPECT_EQ(RAND_bytes(bytes, sizeof bytes), 1) << round;
    }
}

// A section whose end an exception skipped is left by the guard of the
// scope it was taken in, and only then: what the thread held before stays
// held, and the thread can take the section again afterwards.
TEST(OSSections, AnExceptionLeavesTheSectionsTakenInItsScope) {
    OSCriticalSection(SectionTagFiles, "test", __LINE__);
    try {
        OSSectionsUnwound unwound("test", __LINE__);
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        OSCriticalSection(SectionUserTokens, "test", __LINE__);
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    EXPECT_EQ(OSHeldCriticalSections(), 1u << SectionTagFiles);
    {
        OSSectionsUnwound unwound("test", __LINE__);
        OSSectionHold held(SectionWorkingSet, "test", __LINE__);
        EXPECT_EQ(OSHeldCriticalSections(), (1u << SectionTagFiles) | (1u << SectionWorkingSet));
    }
    EXPECT_EQ(OSHeldCriticalSections(), 1u << SectionTagFiles);
    OSEndCriticalSection(SectionTagFiles, "test", __LINE__);
    // Another thread can have both.
    std::thread other([] {
        OSSectionHold tokens(SectionUserTokens, "test", __LINE__);
        OSSectionHold working(SectionWorkingSet, "test", __LINE__);
    });
    other.join();
    EXPECT_EQ(OSHeldCriticalSections(), 0u);
}

// A thread that enters a section it holds ends the program and says so,
// never waiting for ever.
TEST(OSSectionsDeath, ASectionEnteredAgainByItsHolderEndsTheProgramWithTheCause) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            OSCriticalSection(SectionTagFiles, "test", 1);
            OSCriticalSection(SectionTagFiles, "again", 2);
        },
        testing::ExitedWithCode(1), "ends: critical section 7 is entered again by the thread that holds it \\(again#2\\)");
}

TEST(OSTls, SeedingReturnsTheTime) {
    long before = static_cast<long>(time(nullptr));
    long seconds = OSSeedRandom("some text to mix in");
    long after = static_cast<long>(time(nullptr));  // a loaded machine may pass seconds in between
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    std::string longText(500, 'x');
    EXPECT_GE(OSSeedRandom(longText.c_str()), before);
}

}  // namespace
