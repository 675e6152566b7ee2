// The per-thread cache of tree memory. Size classes: multiples of 16 bytes
// up to 1 KB, then four classes to every doubling up to 4 MB; larger blocks
// come from operator new and go back to it at once.
#include "TreeMemory.h"

#include <new>

namespace {

constexpr std::size_t kSmallStep = 16;
constexpr std::size_t kSmallLimit = 1024;
constexpr int kSmallClasses = static_cast<int>(kSmallLimit / kSmallStep);
constexpr int kFirstLargeShift = 10;  // 1 KB
constexpr int kLastLargeShift = 22;   // 4 MB, the end of the last doubling
constexpr int kClasses = kSmallClasses + 4 * (kLastLargeShift - kFirstLargeShift);
// What one thread keeps at most.
constexpr std::size_t kCacheLimit = std::size_t{16} << 20;

struct FreeBlock {
    FreeBlock* next;
};

// Plain data, so that it stays usable while the thread's objects are
// destroyed at its end (a tree freed then goes straight to operator delete).
struct Cache {
    FreeBlock* heads[kClasses];
    std::size_t bytes;
    bool drainRegistered;
    bool closed;
};

thread_local Cache cache;

void Drain() {
    for (FreeBlock*& head : cache.heads) {
        while (head) {
            FreeBlock* block = head;
            head = block->next;
            ::operator delete(block);
        }
    }
    cache.bytes = 0;
}

// Frees the cache when the thread ends.
struct CacheOwner {
    ~CacheOwner() {
        cache.closed = true;
        Drain();
    }
    void Touch() {}
};

thread_local CacheOwner cacheOwner;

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
    if (FreeBlock* block = cache.heads[sizeClass]) {
        cache.heads[sizeClass] = block->next;
        cache.bytes -= size;
        return block;
    }
    return ::operator new(size);
}

void TreeMemoryRelease(void* block, std::size_t bytes) noexcept {
    if (!block)
        return;
    std::size_t size = 0;
    int sizeClass = ClassOf(bytes, size);
    if (sizeClass < 0 || cache.closed || cache.bytes + size > kCacheLimit) {
        ::operator delete(block);
        return;
    }
    if (!cache.drainRegistered) {
        cache.drainRegistered = true;
        cacheOwner.Touch();  // constructs the owner, whose end drains the cache
    }
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    freed->next = cache.heads[sizeClass];
    cache.heads[sizeClass] = freed;
    cache.bytes += size;
}
