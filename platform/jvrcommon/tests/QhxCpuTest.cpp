// The CPU calls act on the real scheduler: each test pins a thread of its own.
#include "qhx.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

namespace {

unsigned ThreadMask() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    unsigned mask = 0;
    for (unsigned cpu = 0; cpu < 32; ++cpu)
        if (CPU_ISSET(cpu, &set))
            mask |= 1u << cpu;
    return mask;
}

}  // namespace

TEST(QhxCpu, AvailableMaskIsTheProcessMask) {
    unsigned mask = qhxGetCpuAvailMask();
    EXPECT_NE(mask, 0u);
    EXPECT_EQ(mask, ThreadMask());
}

TEST(QhxCpu, PinningMovesTheThreadAndTheAvailableMaskReleasesIt) {
    unsigned available = qhxGetCpuAvailMask();
    std::thread([available] {
        for (unsigned cpu = 0; cpu < 32; ++cpu) {
            if (!(available & (1u << cpu)))
                continue;
            ASSERT_TRUE(qhxSetTaskAffinity(1u << cpu));
            EXPECT_EQ(ThreadMask(), 1u << cpu);
            EXPECT_EQ(qhxGetCurrentCPU(), static_cast<int>(cpu));
            // The mask of the process does not follow the thread's pinning.
            EXPECT_EQ(qhxGetCpuAvailMask(), available);
        }
        ASSERT_TRUE(qhxSetTaskAffinity(qhxGetCpuAvailMask()));
        EXPECT_EQ(ThreadMask(), available);
    }).join();
}

TEST(QhxCpu, EmptyMaskIsRefused) {
    std::thread([] {
        unsigned before = ThreadMask();
        EXPECT_FALSE(qhxSetTaskAffinity(0));
        EXPECT_EQ(ThreadMask(), before);
    }).join();
}
