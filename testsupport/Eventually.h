// Waits for a test's own condition: polls it until it holds or a generous
// deadline passes. Tests run on loaded cores, so the deadline is far beyond
// what an idle machine needs; a condition that holds ends the wait at once,
// and a slow machine only makes the wait longer.
#pragma once

#include <chrono>
#include <thread>

// The deadline a test's wait for a program or fixture to be ready allows.
constexpr std::chrono::seconds ReadyDeadline{60};

// True once the condition holds; false when it still did not after `limit`.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = ReadyDeadline) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
