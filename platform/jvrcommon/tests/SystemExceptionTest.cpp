// Hardware faults turned into exceptions, each in a child process so that a
// fault that is not caught cannot take the test run down.
#include "SystemException.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {

const int caughtStatus = 42;

__attribute__((noinline)) int ReadThrough(volatile int* pointer) { return *pointer; }
__attribute__((noinline)) void Trap() { __builtin_trap(); }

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
