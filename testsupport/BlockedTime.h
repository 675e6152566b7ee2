// The time a call spent blocked (asleep, or waiting on a lock, a pipe or
// the disk) on the calling thread: its wall-clock time less the time the
// thread ran and the time it waited for a processor
// (/proc/thread-self/schedstat). A loaded machine makes a call wait longer
// for a processor, not sleep longer: a bound on this time holds there too,
// where a bound on wall-clock time would not.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>

namespace blockedtime {

struct Schedule {
    uint64_t ran = 0;     // nanoseconds on a processor
    uint64_t queued = 0;  // nanoseconds waiting for one
};

inline Schedule ThreadSchedule() {
    Schedule schedule;
    std::ifstream("/proc/thread-self/schedstat") >> schedule.ran >> schedule.queued;
    return schedule;
}

}  // namespace blockedtime

template <typename Call>
std::chrono::nanoseconds BlockedDuring(Call call) {
    blockedtime::Schedule before = blockedtime::ThreadSchedule();
    auto start = std::chrono::steady_clock::now();
    call();
    auto wall = std::chrono::steady_clock::now() - start;
    blockedtime::Schedule after = blockedtime::ThreadSchedule();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(wall) -
           std::chrono::nanoseconds((after.ran - before.ran) + (after.queued - before.queued));
}

// For messages: the time in whole milliseconds.
inline long long BlockedMilliseconds(std::chrono::nanoseconds time) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(time).count());
}
