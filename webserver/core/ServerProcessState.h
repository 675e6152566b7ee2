// Process-wide state of the server start and shutdown.
#pragma once

#include <atomic>
#include <mutex>
#include <set>

struct WorkingSet;

struct ServerProcessState {
    std::atomic<int> instanceCount{0};
    std::atomic<int> unloadBlockCount{0};
    // The first start of a process pauses after opening the debug file, so
    // that a developer can attach; tests shorten it.
    std::atomic<int> firstStartPauseMilliseconds{5000};

    // Instances whose record still exists (until their pools are freed): a
    // shutdown call with any other pointer does nothing.
    std::mutex instancesLock;
    std::set<WorkingSet*> instances;

    void Add(WorkingSet* ws) {
        std::lock_guard<std::mutex> hold(instancesLock);
        instances.insert(ws);
    }
    void Remove(WorkingSet* ws) {
        std::lock_guard<std::mutex> hold(instancesLock);
        instances.erase(ws);
    }
    bool Exists(WorkingSet* ws) {
        std::lock_guard<std::mutex> hold(instancesLock);
        return instances.count(ws) != 0;
    }
};

ServerProcessState& TheServerProcessState();
