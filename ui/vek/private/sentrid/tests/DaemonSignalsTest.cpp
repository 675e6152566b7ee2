// The fault handlers chain to what was installed before them: a real
// fault reaches the earlier handler (a sanitizer's report in a sanitizer
// build) with its own address; a sent signal ends the process by itself.
#include "ui/vek/private/sentrid/daemon/DaemonSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int reportPipe = -1;
// Read at run time, so the compiler sees no fixed bad address.
volatile uintptr_t faultAddress = 16;

// Stands in for a sanitizer's handler: reports the fault's address.
void EarlierHandler(int, siginfo_t* info, void*) {
    void* address = info->si_addr;
    ssize_t ignored = write(reportPipe, &address, sizeof address);
    (void)ignored;
    _exit(3);
}

struct Outcome {
    int status = 0;
    void* address = nullptr;
};

Outcome InChild(void (*act)()) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        reportPipe = fds[1];
        struct sigaction earlier = {};
        earlier.sa_sigaction = EarlierHandler;
        earlier.sa_flags = SA_SIGINFO;
        sigemptyset(&earlier.sa_mask);
        sigaction(SIGSEGV, &earlier, nullptr);
        InstallSignalHandlers(false);
        act();
        _exit(0);
    }
    close(fds[1]);
    Outcome outcome;
    if (read(fds[0], &outcome.address, sizeof outcome.address) != sizeof outcome.address)
        outcome.address = nullptr;
    close(fds[0]);
    waitpid(child, &outcome.status, 0);
    return outcome;
}

TEST(DaemonSignals, AFaultReachesTheEarlierHandlerWithItsAddress) {
    Outcome fault = InChild([] { *reinterpret_cast<volatile int*>(faultAddress) = 1; });
    EXPECT_TRUE(WIFEXITED(fault.status) && WEXITSTATUS(fault.status) == 3) << fault.status;
    EXPECT_EQ(fault.address, reinterpret_cast<void*>(16));

    // Sent from outside: no fault to report; the signal ends the process.
    Outcome sent = InChild([] { kill(getpid(), SIGSEGV); });
    EXPECT_TRUE(WIFSIGNALED(sent.status) && WTERMSIG(sent.status) == SIGSEGV) << sent.status;
    EXPECT_EQ(sent.address, nullptr);
}

}  // namespace
