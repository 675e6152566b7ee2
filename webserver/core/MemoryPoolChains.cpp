// The pooled allocator's locking: the pools' own locks, walks along the
// chains of pools without section 0, and the release of pools to the system
// once no walk can reach them any more.
//
// A thread in a walk counts odd in its walker record. A pool unlinked from
// its chain (under section 0) is released at once when no thread was in a
// walk at that moment; otherwise it waits until each thread that was has
// moved on, which a later release or idle pass finds.
#include "webserver/core/MemoryPoolLayout.h"

#include "webserver/os/OSCriticalSections.h"

#include <cstdlib>
#include <pthread.h>
#include <utility>
#include <vector>

namespace {

// The locks of the pools: a pool's lock is the one its address falls on.
// They outlive every pool, so that a thread may lock a pool that another
// thread has just given up, and learn from the removal count that it is
// gone.
struct alignas(64) PoolStripe {
    std::mutex lock;
};
constexpr int PoolStripeBits = 10;
PoolStripe poolStripes[1 << PoolStripeBits];

std::mutex& StripeOf(const MemoryPool* pool) {
    uint64_t at = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pool)) >> 6;
    return poolStripes[(at * 0x9E3779B97F4A7C15ull) >> (64 - PoolStripeBits)].lock;
}

std::atomic<uint64_t> poolsRemoved{0};

struct alignas(64) Walker {
    std::atomic<uint64_t> count{0};  // odd while its thread walks
    bool inUse = false;              // under walkersLock
};

// Walker records are kept for the life of the process and passed on to
// new threads, so that a waiting release never looks at freed memory.
std::mutex walkersLock;
std::vector<Walker*>& Walkers() {
    static std::vector<Walker*>* walkers = new std::vector<Walker*>;
    return *walkers;
}

struct WalkerOwner {
    Walker* walker = nullptr;
    ~WalkerOwner() {
        if (!walker)
            return;
        std::lock_guard<std::mutex> hold(walkersLock);
        walker->inUse = false;
    }
};
thread_local WalkerOwner ownWalker;
thread_local int walkDepth = 0;

// A child made by fork has only the thread that forked: the others' walker
// records are free again, their counts even.
void ForgetWalkersInChild() {
    walkersLock.unlock();
    for (Walker* walker : Walkers())
        if (walker != ownWalker.walker) {
            walker->inUse = false;
            if (walker->count.load() & 1)
                walker->count.fetch_add(1);
        }
}

struct ForkHandlers {
    ForkHandlers() {
        pthread_atfork([] { walkersLock.lock(); }, [] { walkersLock.unlock(); }, ForgetWalkersInChild);
    }
};
ForkHandlers forkHandlers;

Walker* ThisWalker() {
    if (ownWalker.walker)
        return ownWalker.walker;
    std::lock_guard<std::mutex> hold(walkersLock);
    for (Walker* walker : Walkers())
        if (!walker->inUse) {
            walker->inUse = true;
            ownWalker.walker = walker;
            return walker;
        }
    Walker* walker = new Walker;
    walker->inUse = true;
    Walkers().push_back(walker);
    ownWalker.walker = walker;
    return walker;
}

// Pools unlinked while some thread was walking, with the counts those
// threads showed; under section 0.
struct RetiredPool {
    MemoryPool* pool;
    std::vector<std::pair<Walker*, uint64_t>> walkers;
};
std::vector<RetiredPool>& Retired() {
    static std::vector<RetiredPool>* retired = new std::vector<RetiredPool>;
    return *retired;
}

bool Passed(const RetiredPool& retired) {
    for (const auto& seen : retired.walkers)
        if (seen.first->count.load(std::memory_order_seq_cst) == seen.second)
            return false;
    return true;
}

}  // namespace

PoolLock::PoolLock(const MemoryPool* pool) : lock_(StripeOf(pool)), held_(true) { lock_.lock(); }

PoolLock::PoolLock(const MemoryPool* pool, std::try_to_lock_t) : lock_(StripeOf(pool)), held_(lock_.try_lock()) {}

PoolLock::~PoolLock() {
    if (held_)
        lock_.unlock();
}

ChainsHeld::ChainsHeld() { OSCriticalSection(SectionMemoryPools, "pool", __LINE__); }

ChainsHeld::~ChainsHeld() { OSEndCriticalSection(SectionMemoryPools, "pool", __LINE__); }

ChainWalk::ChainWalk() : walker_(ThisWalker()) {
    if (walkDepth++ == 0)
        static_cast<Walker*>(walker_)->count.fetch_add(1, std::memory_order_seq_cst);
}

ChainWalk::~ChainWalk() {
    if (--walkDepth == 0)
        static_cast<Walker*>(walker_)->count.fetch_add(1, std::memory_order_seq_cst);
}

uint64_t PoolsRemoved() { return poolsRemoved.load(std::memory_order_acquire); }

void RetirePool(MemoryPool* pool) {
    {
        // Whoever reaches the pool finds it gone once it holds its lock.
        PoolLock hold(pool);
        pool->retired = 1;
        poolsRemoved.fetch_add(1, std::memory_order_acq_rel);
    }
    RetiredPool retired{pool, {}};
    {
        std::lock_guard<std::mutex> hold(walkersLock);
        for (Walker* walker : Walkers()) {
            uint64_t count = walker->count.load(std::memory_order_seq_cst);
            if (walker->inUse && (count & 1))
                retired.walkers.emplace_back(walker, count);
        }
    }
    if (retired.walkers.empty())
        std::free(pool);
    else
        Retired().push_back(std::move(retired));
    ReleaseRetiredPools();
}

void ReleaseRetiredPools() {
    std::vector<RetiredPool>& retired = Retired();
    for (size_t n = 0; n < retired.size();) {
        if (Passed(retired[n])) {
            std::free(retired[n].pool);
            retired[n] = std::move(retired.back());
            retired.pop_back();
        } else {
            ++n;
        }
    }
}
