// Runs one function on its own POSIX thread and tracks whether it runs.
#pragma once

#include <pthread.h>

#include <atomic>

class ThreadQilManager {
public:
    using ThreadFunction = void* (*)(void*);
    enum Attribute { AllClear = 0, Detached = 2 };
    enum State { Idle = 0, Started = 1, Running = 2 };

    // A new Linux thread manager for the function; the caller owns it.
    static ThreadQilManager* Create(ThreadFunction function);

    // Starts a run; false when one is still under way or the thread could
    // not be created (the manager is then idle again).
    bool Execute(void* argument);
    bool Cancel();
    // Joins a joinable run; returns at once for a detached one.
    void WaitForCompletion();
    int GetState() const { return state.load(); }
    bool GetAttr(int bits) const { return (attributes & bits) != 0; }
    void SetAttr(int bits, bool on);

    static void* QilWrapper(void* self);

    virtual bool StartThread(void* argument) = 0;
    virtual bool CancelThread() = 0;
    virtual void WaitForThreadCompletion() = 0;
    virtual void ThreadExitEvent(void* result);

protected:
    explicit ThreadQilManager(ThreadFunction function) : threadFunction(function) {}
    ~ThreadQilManager() = default;

    ThreadFunction threadFunction;
    std::atomic<int> state{Idle};
    void* argument = nullptr;
    int attributes = AllClear;
};

class ThreadQilManagerLinux final : public ThreadQilManager {
public:
    explicit ThreadQilManagerLinux(ThreadFunction function) : ThreadQilManager(function) {}
    ~ThreadQilManagerLinux() = default;

    bool StartThread(void* argument) override;
    bool CancelThread() override;
    void WaitForThreadCompletion() override;
    void ThreadExitEvent(void* result) override;

private:
    pthread_t threadId{};
    bool unjoined = false;  // a joinable thread was started and not yet joined
};

pthread_t GetThreadID();
