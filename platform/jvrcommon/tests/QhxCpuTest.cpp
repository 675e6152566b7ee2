// The CPU calls act on the real scheduler: each test pins a thread of its own.
#include "platform/jvrcommon/qhx.h"
#include "testsupport/ThreadAffinity.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

namespace {}  // namespace

TEST(QhxCpu, AvailableMaskIsTheProcessMask) {
    unsigned mask = qhxGetCpuAvailMask();
    EXPECT_NE(mask, 0u);
    EXPECT_EQ(mask, CallingThreadCpuMask());
}

TEST(QhxCpu, PinningMovesTheThreadAndTheAvailableMaskReleasesIt) {
    unsigned available = qhxGetCpuAvailMask();
    std::thread([available] {
        for (unsigned cpu = 0; cpu < 32; ++cpu) {
            if (!(available & (1u << cpu)))
                continue;
            ASSERT_TRUE(qhxSetTaskAffinity(1u << cpu));
            EXPECT_EQ(CallingThreadCpuMask(), 1u << cpu);
            EXPECT_EQ(qhxGetCurrentCPU(), static_cast<int>(cpu));
            // The mask of the process does not follow the thread's pinning.
            EXPECT_EQ(qhxGetCpuAvailMask(), available);
        }
        ASSERT_TRUE(qhxSetTaskAffinity(qhxGetCpuAvailMask()));
        EXPECT_EQ(CallingThreadCpuMask(), available);
    }).join();
}

TEST(QhxCpu, EmptyMaskIsRefused) {
    std::thread([] {
        unsigned before = CallingThreadCpuMask();
        EXPECT_FALSE(qhxSetTaskAffinity(0));
        EXPECT_EQ(CallingThreadCpuMask(), before);
    }).join();
}
