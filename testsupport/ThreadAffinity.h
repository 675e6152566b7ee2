// The CPUs the calling thread may run on, as a 32-bit mask.
#pragma once

#include <sched.h>

inline unsigned CallingThreadCpuMask() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    unsigned mask = 0;
    for (unsigned cpu = 0; cpu < 32; ++cpu)
        if (CPU_ISSET(cpu, &set))
            mask |= 1u << cpu;
    return mask;
}
