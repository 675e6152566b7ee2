/*
 * Reads and sets the CPU affinity of the calling thread as a 32-bit mask in which bit n stands for
 * CPU n, so CPUs 0 and 2 give 0x5. The available mask is a snapshot, which later pinning does not
 * change.
 */
#include "platform/jvrcommon/qhx.h"

#include <sched.h>

namespace {

const unsigned maskBits = 32;

unsigned CallingThreadMask() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    unsigned mask = 0;
    for (unsigned cpu = 0; cpu < maskBits; ++cpu)
        if (CPU_ISSET(cpu, &set))
            mask |= 1u << cpu;
    return mask;
}

// Taken by the thread that loads the library, before any test pins one.
const unsigned processMask = CallingThreadMask();

}  // namespace

unsigned qhxGetCpuAvailMask() { return processMask; }

int qhxGetCurrentCPU() { return sched_getcpu(); }

// A zero mask leaves the set empty, which the kernel refuses, so the result is false.
bool qhxSetTaskAffinity(unsigned mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (unsigned cpu = 0; cpu < maskBits; ++cpu)
        if (mask & (1u << cpu))
            CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}
