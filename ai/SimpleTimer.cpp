/*
 * Measures elapsed time in whole seconds against an optional limit, guarding its state with one
 * mutex. The total is refreshed while the timer runs and frozen by Stop.
 */
#include "ai/Scheduler.h"

void SimpleTimer::Start() { StartAt(std::time(nullptr)); }

void SimpleTimer::StartAt(std::time_t start) {
    std::lock_guard<std::mutex> hold(lock);
    startTime = start;
    running = true;
}

long SimpleTimer::Stop() {
    std::lock_guard<std::mutex> hold(lock);
    if (running)
        totalSeconds = static_cast<long>(std::time(nullptr) - startTime);
    running = false;
    return totalSeconds;
}

void SimpleTimer::SetDuration(long seconds) {
    std::lock_guard<std::mutex> hold(lock);
    duration = seconds;
}

long SimpleTimer::GetDuration() const {
    std::lock_guard<std::mutex> hold(lock);
    return duration;
}

long SimpleTimer::GetTotalTimeSeconds() {
    std::lock_guard<std::mutex> hold(lock);
    if (running)
        totalSeconds = static_cast<long>(std::time(nullptr) - startTime);
    return totalSeconds;
}

// A limit of 0 never expires; with 60, expiry begins at 61 seconds. Each getter locks the
// non-recursive mutex itself, so it must not be held here.
bool SimpleTimer::QueryExpiredDuration() {
    long limit = GetDuration();
    return limit > 0 && GetTotalTimeSeconds() > limit;
}
