// Hardware faults turned into exceptions, each in a child process so that a
// fault that is not caught cannot take the test run down.
#include "platform/jvrcommon/base/SystemException.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {

const int caughtStatus = 42;

// The faulting helpers are opaque to the optimiser (noipa): otherwise it
// proves from their bodies that they cannot throw (a trap instruction, a
// read from a constant address) and drops the catch around their calls.
__attribute__((noipa)) int ReadThrough(volatile int* pointer) { return *pointer; }
__attribute__((noipa)) void Trap() { __builtin_trap(); }

// A fault in a frame that holds an object with a destructor: the unwinder
// must run that cleanup at the faulting instruction itself.
__attribute__((noipa)) int ReadThroughHolding(volatile int* pointer, int* destroyed) {
    struct Counted {
        int* destroyed;
        ~Counted() { ++*destroyed; }
    } held{destroyed};
    return *pointer + *held.destroyed;
}

// Runs `body` in a child process and returns its wait status.
template <class Body>
int InChild(Body body) {
    pid_t child = fork();
    if (child == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

}  // namespace

TEST(SystemException, FaultOnAnOptedInThreadIsCaught) {
    int status = InChild([] {
        InitializeSystemException();
        try {
            ReadThrough(reinterpret_cast<volatile int*>(16));
        } catch (SystemException& fault) {
            if (fault.GetSignal() == SIGSEGV && fault.GetAddress() == reinterpret_cast<const void*>(16))
                _exit(caughtStatus);
        }
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), caughtStatus);
}

TEST(SystemException, CaughtFaultsCanRepeatAndAreLogged) {
    int status = InChild([] {
        InitializeSystemException();
        const int expected[] = {SIGSEGV, SIGILL, SIGSEGV, SIGILL};
        int caught = 0;
        for (int signalNumber : expected) {
            try {
                if (signalNumber == SIGILL)
                    Trap();
                else
                    ReadThrough(reinterpret_cast<volatile int*>(16));
            } catch (SystemException& fault) {
                if (fault.GetSignal() == signalNumber)
                    ++caught;
                LogSystemException(&fault);
            }
        }
        LogSystemException(nullptr);
        _exit(caught == 4 ? caughtStatus : 1);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), caughtStatus);
}

TEST(SystemException, FaultLeavesAFrameThroughItsCleanups) {
    int status = InChild([] {
        InitializeSystemException();
        int destroyed = 0;
        for (int i = 0; i < 2; ++i) {
            try {
                ReadThroughHolding(reinterpret_cast<volatile int*>(16), &destroyed);
            } catch (SystemException&) {
            }
        }
        _exit(destroyed == 2 ? caughtStatus : 1);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), caughtStatus);
}

TEST(SystemException, OtherThreadsKeepTheUsualEffect) {
    int status = InChild([] {
        InitializeSystemException();
        std::thread([] { raise(SIGSEGV); }).join();
        _exit(caughtStatus);
    });
    // The process dies of the fault (or of the sanitizer's report of it).
    EXPECT_FALSE(WIFEXITED(status) && (WEXITSTATUS(status) == caughtStatus || WEXITSTATUS(status) == 0));
}

TEST(SystemException, DescriptionNamesTheFault) {
    SystemException fault(SIGBUS, reinterpret_cast<const void*>(0x10));
    EXPECT_EQ(fault.GetDescription(), "bus error (signal 7) at address 0x10");
}
