// The per-thread cache of tree memory. Size classes: multiples of 16 bytes
// up to 1 KB, then four classes to every doubling up to 4 MB; larger blocks
// come from operator new and go back to it at once. Long strings are kept
// in capacity classes 16 bytes apart, each class's capacity the most that
// the heap's block of that size holds.
//
// What all threads keep together is bounded by room that each thread takes
// from the process's limit in steps, before it keeps a block or a string
// past the room it holds, and gives back once it holds much more than it
// keeps: a busy thread reaches the shared count once a step, not once a
// block.
#include "xml/TreeMemory.h"
#include "xml/TreeMemoryCache.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <pthread.h>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kSmallStep = 16;
constexpr std::size_t kSmallLimit = 1024;
constexpr int kSmallClasses = static_cast<int>(kSmallLimit / kSmallStep);
constexpr int kFirstLargeShift = 10;  // 1 KB
constexpr int kLastLargeShift = 22;   // 4 MB, the end of the last doubling
constexpr int kClasses = kSmallClasses + 4 * (kLastLargeShift - kFirstLargeShift);
// What one thread keeps at most.
constexpr std::size_t kCacheLimit = std::size_t{16} << 20;

// The capacity of the first string class and the step between classes.
constexpr std::size_t kFirstStringCapacity = 23;
constexpr std::size_t kStringStep = 16;
constexpr int kStringClasses = 8;
// The kept strings of one thread, counted with their string objects.
constexpr std::size_t kStringLimit = std::size_t{2} << 20;
// The step in which a thread takes room from the process's limit.
constexpr std::size_t kRoomStep = std::size_t{1} << 20;

// The room that all threads hold.
std::atomic<std::size_t> processRoom{0};

struct FreeBlock {
    FreeBlock* next;
};

// What one thread keeps: free blocks, and long strings in a stack to each
// capacity class.
struct Cache {
    FreeBlock* heads[kClasses] = {};
    std::size_t bytes = 0;
    std::vector<std::string> strings[kStringClasses];
    std::size_t stringBytes = 0;
    std::size_t room = 0;  // taken from the process's limit
};

std::size_t Kept(const Cache& cache) { return cache.bytes + cache.stringBytes; }

// True when the cache may keep `more` bytes more: its room holds them, or
// the process's limit has room for what is missing.
bool RoomFor(Cache& cache, std::size_t more) noexcept {
    const std::size_t wanted = Kept(cache) + more;
    if (wanted <= cache.room)
        return true;
    const std::size_t missing = wanted - cache.room;
    const std::size_t step = (missing + kRoomStep - 1) / kRoomStep * kRoomStep;
    std::size_t held = processRoom.load(std::memory_order_relaxed);
    std::size_t taken = 0;
    do {
        const std::size_t left = kTreeMemoryProcessLimit - held;
        if (left < missing)
            return false;
        taken = step < left ? step : left;
    } while (!processRoom.compare_exchange_weak(held, held + taken, std::memory_order_relaxed));
    cache.room += taken;
    return true;
}

// Gives back the room the cache holds beyond a step above what it keeps.
void GiveBackSurplus(Cache& cache) noexcept {
    const std::size_t kept = Kept(cache);
    if (cache.room <= kept + 2 * kRoomStep)
        return;
    const std::size_t surplus = cache.room - kept - kRoomStep;
    cache.room -= surplus;
    processRoom.fetch_sub(surplus, std::memory_order_relaxed);
}

// The thread's cache, made when first needed. Every list allocated or freed
// and every long string asks for it, so it is reached without a call: only
// this pointer lives in the static thread-local block.
__thread Cache* threadCache __attribute__((tls_model("initial-exec")));

// Plain data, so that it stays usable while the thread's objects are
// destroyed at its end (a tree freed then goes straight to operator delete).
struct CacheState {
    bool drainRegistered;
    bool closed;
};

__thread CacheState cacheState __attribute__((tls_model("initial-exec")));

void Drain() {
    Cache* cache = threadCache;
    threadCache = nullptr;
    if (!cache)
        return;
    for (FreeBlock*& head : cache->heads) {
        while (head) {
            FreeBlock* block = head;
            head = block->next;
            ::operator delete(block);
        }
    }
    processRoom.fetch_sub(cache->room, std::memory_order_relaxed);
    delete cache;
}

// The thread's end drains its cache through a key of the thread library,
// made once for the process: a thread registers nothing of its own at its
// end that could want memory (a C++ thread-local object's destructor
// does, and the C library ends the process where it finds none). Its
// value is only a mark: the cache is the thread's pointer above. The
// thread that ends the process drains its own at the process's end.
pthread_key_t drainKey;
bool drainKeyMade = [] {
    bool made = pthread_key_create(&drainKey, [](void*) {
                    cacheState.closed = true;
                    Drain();
                }) == 0;
    if (made)
        std::atexit([] {
            cacheState.closed = true;
            Drain();
        });
    return made;
}();

// The thread's cache, made now if it has none; null once the thread is
// ending or when there is no memory for it (nor for its drain's mark).
Cache* MadeCache() noexcept {
    if (Cache* cache = threadCache)
        return cache;
    if (cacheState.closed || !drainKeyMade)
        return nullptr;
    if (!cacheState.drainRegistered) {
        if (pthread_setspecific(drainKey, &cacheState) != 0)
            return nullptr;
        cacheState.drainRegistered = true;
    }
    threadCache = new (std::nothrow) Cache;
    return threadCache;
}

// What a kept string counts against the limit.
std::size_t StringBytes(const std::string& text) { return sizeof(std::string) + text.capacity() + 1; }

// The class of a request and the size of its blocks; -1 for a request
// above the largest class.
int ClassOf(std::size_t bytes, std::size_t& size) {
    if (bytes <= kSmallLimit) {
        std::size_t steps = bytes == 0 ? 1 : (bytes + kSmallStep - 1) / kSmallStep;
        size = steps * kSmallStep;
        return static_cast<int>(steps) - 1;
    }
    int shift = kFirstLargeShift;
    while (bytes > (std::size_t{1} << (shift + 1)))
        if (++shift == kLastLargeShift)
            return -1;
    std::size_t base = std::size_t{1} << shift;
    std::size_t step = base / 4;
    std::size_t quarters = (bytes - base + step - 1) / step;  // 1 to 4
    size = base + quarters * step;
    return kSmallClasses + 4 * (shift - kFirstLargeShift) + static_cast<int>(quarters) - 1;
}

}  // namespace

void* TreeMemoryAllocate(std::size_t bytes) {
    std::size_t size = 0;
    int sizeClass = ClassOf(bytes, size);
    if (sizeClass < 0)
        return ::operator new(bytes);
    Cache* cache = threadCache;
    if (FreeBlock* block = cache ? cache->heads[sizeClass] : nullptr) {
        cache->heads[sizeClass] = block->next;
        cache->bytes -= size;
        GiveBackSurplus(*cache);
        return block;
    }
    return ::operator new(size);
}

void TreeMemoryRelease(void* block, std::size_t bytes) noexcept {
    if (!block)
        return;
    std::size_t size = 0;
    int sizeClass = ClassOf(bytes, size);
    Cache* cache = sizeClass < 0 ? nullptr : MadeCache();
    if (!cache || cache->bytes + size > kCacheLimit || !RoomFor(*cache, size)) {
        ::operator delete(block);
        return;
    }
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    freed->next = cache->heads[sizeClass];
    cache->heads[sizeClass] = freed;
    cache->bytes += size;
}

void TreeStringKeep(std::string& text) noexcept {
    const std::size_t capacity = text.capacity();
    if (capacity < kFirstStringCapacity)
        return;
    const std::size_t sizeClass = (capacity - kFirstStringCapacity) / kStringStep;
    if (sizeClass >= kStringClasses)
        return;
    Cache* cache = MadeCache();
    if (!cache || cache->stringBytes + StringBytes(text) > kStringLimit || !RoomFor(*cache, StringBytes(text)))
        return;
    std::vector<std::string>& list = cache->strings[sizeClass];
    try {
        list.push_back(std::move(text));
    } catch (...) {
        return;  // without room the string is simply freed with its owner
    }
    cache->stringBytes += StringBytes(list.back());
}

void TreeStringReserve(std::string& text, std::size_t length) {
    const std::size_t sizeClass =
        length <= kFirstStringCapacity ? 0 : (length - kFirstStringCapacity + kStringStep - 1) / kStringStep;
    if (sizeClass >= kStringClasses) {
        text.reserve(length);
        return;
    }
    if (Cache* cache = threadCache) {
        std::vector<std::string>& list = cache->strings[sizeClass];
        if (!list.empty()) {
            cache->stringBytes -= StringBytes(list.back());
            text.swap(list.back());
            list.pop_back();
            text.clear();
            GiveBackSurplus(*cache);
            return;
        }
    }
    // Exactly the class's capacity (a reserve could round it up).
    text = std::string(kFirstStringCapacity + sizeClass * kStringStep, '\0');
    text.clear();
}

void TreeMemoryGiveBack() noexcept { Drain(); }

std::size_t TreeMemoryThreadKept() noexcept {
    const Cache* cache = threadCache;
    return cache ? Kept(*cache) : 0;
}

std::size_t TreeMemoryProcessHeld() noexcept { return processRoom.load(std::memory_order_relaxed); }
