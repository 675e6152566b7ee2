// Process-wide state of the server start and shutdown.
#pragma once

#include <atomic>

struct ServerProcessState {
    std::atomic<int> instanceCount{0};
    std::atomic<int> unloadBlockCount{0};
    // The first start of a process pauses after opening the debug file, so
    // that a developer can attach; tests shorten it.
    std::atomic<int> firstStartPauseMilliseconds{5000};
};

ServerProcessState& TheServerProcessState();
