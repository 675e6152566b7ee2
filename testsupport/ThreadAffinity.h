// The CPUs the calling thread may run on: read as a 32-bit mask, and held
// to one CPU for a scope.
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

// Keeps the calling thread, and the threads it starts meanwhile, on one CPU
// (the first it may run on) for its lifetime: threads that hand work to each
// other then take turns, so that a short window between two of one thread's
// steps is open to the other. The thread's CPUs are given back afterwards.
class OneCpuScope {
public:
    OneCpuScope() {
        CPU_ZERO(&before);
        sched_getaffinity(0, sizeof before, &before);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &before)) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                sched_setaffinity(0, sizeof one, &one);
                break;
            }
    }
    ~OneCpuScope() { sched_setaffinity(0, sizeof before, &before); }
    OneCpuScope(const OneCpuScope&) = delete;
    OneCpuScope& operator=(const OneCpuScope&) = delete;

private:
    cpu_set_t before;
};
