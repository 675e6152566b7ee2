// Sleeping and the wall clock.
#include "platform/jvrcommon/base/JvrTime.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {
std::atomic<SleepHook> sleepHook{nullptr};
}  // namespace

void SetSleepHook(SleepHook hook) { sleepHook.store(hook); }

void jvrtime::SleepMilliseconds(short ms) {
    // The hook is asked before the range check, so it also sees zero and negative pauses.
    if (SleepHook hook = sleepHook.load()) {
        hook(ms);
        return;
    }
    if (ms <= 0)
        return;
    // 1500 ms becomes 1 s and 500000000 ns; the nanosecond part must stay below one second.
    timespec remaining{ms / 1000, (ms % 1000) * 1000000L};
    // An interrupted nanosleep stores the unslept time in `remaining`, so the next round sleeps
    // only the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

unsigned long jvrtime::ClockSeconds() { return static_cast<unsigned long>(std::time(nullptr)); }

void SleepMS(short ms) { jvrtime::SleepMilliseconds(ms); }

unsigned long GetClockTime() { return jvrtime::ClockSeconds(); }
