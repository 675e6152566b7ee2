// Inside the pooled allocator: the records of a pool and its blocks, shared
// by the operations and the debug views.
//
// A pool is one system allocation, zero-filled:
//   the pool record (64 bytes), the base block (a 32-byte block header whose
//   size word holds the pool's largest free block and whose next link heads
//   the free list), then the block area: blocks without gaps, each a 32-byte
//   header and its data (a multiple of 32 bytes).
// The pool size is the block area less the first block header, so the sizes
// of all blocks plus 32 bytes per block after the first add up to it.
//
// Links inside a pool are 32-bit distances from the block that holds them
// (previous: back to the block physically before; next: forward to the next
// free block for a free block, to the block physically after for a used
// one; 0 for none). They keep the block header at 32 bytes on 64-bit
// machines, where three pointers and a source tag would not fit.
#pragma once

#include "webserver/core/MemoryPool.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

struct MemoryBlock {
    char signature[4];   // "free", "used" or "base"
    uint32_t size;       // data bytes; for the base block: the largest free block
    uint32_t previous;   // distance back to the block physically before
    uint32_t next;       // distance forward, see above
    const char* source;  // source tag and line of the last allocation or release
    int32_t line;
    uint32_t time;
};
static_assert(sizeof(MemoryBlock) == 32, "a block header is 32 bytes");

struct MemoryPool {
    char signature[4];  // "pool"
    uint32_t size;      // the block area less the first block header
    int32_t group;      // -1 while unassigned
    int32_t line;       // source tag and line of the last allocation, assignment or clearing
    uint32_t time;
    uint32_t retired;  // 1 once unlinked from its chain, under the pool's lock
    MemoryPool* next;  // next pool of the root
    const char* source;
    const char* name;  // "New Pool", "Used Pool", "Free Pool" or the group's name
    char reserved[16];
};
static_assert(sizeof(MemoryPool) == 64, "the pool record keeps blocks 32-byte aligned");

constexpr uint32_t BlockHeaderSize = sizeof(MemoryBlock);
constexpr uint32_t PoolOverhead = sizeof(MemoryPool) + 2 * BlockHeaderSize;

struct MemoryRootSlot {
    MemoryPool* pools;           // head of the chain, changed under section 0
    std::atomic<int> PoolCount;  // changed under section 0, read without it
};
extern MemoryRootSlot MemoryRoot[MemoryRootCount];

inline bool HasSignature(const void* record, const char* signature) { return std::memcmp(record, signature, 4) == 0; }
inline MemoryBlock* BaseBlock(MemoryPool* pool) {
    return reinterpret_cast<MemoryBlock*>(reinterpret_cast<char*>(pool) + sizeof(MemoryPool));
}
inline MemoryBlock* FirstBlock(MemoryPool* pool) { return BaseBlock(pool) + 1; }
inline char* AreaEnd(MemoryPool* pool) {
    return reinterpret_cast<char*>(FirstBlock(pool)) + BlockHeaderSize + pool->size;
}
inline void* BlockData(MemoryBlock* block) { return block + 1; }
inline MemoryBlock* LinkTarget(MemoryBlock* block, uint32_t distance, bool forward) {
    char* at = reinterpret_cast<char*>(block);
    return reinterpret_cast<MemoryBlock*>(forward ? at + distance : at - distance);
}
inline unsigned long Hex(const void* pointer) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer));
}
inline unsigned long GroupHex(int32_t group) { return static_cast<unsigned long>(static_cast<uint32_t>(group)); }

// Locking. Section 0 guards changes to the chains of pools (linking and
// unlinking) and the choice of a free root; each pool has a lock of its own
// for its record and its blocks; the chains are walked without a lock. Section
// 0 is always taken before a pool's lock, and nobody holds two pools' locks
// at once. The group and the largest free block of a pool may be read
// without its lock, to pass over pools that cannot serve.
class PoolLock {
public:
    explicit PoolLock(const MemoryPool* pool);
    // Only when the lock is free: Held() tells.
    PoolLock(const MemoryPool* pool, std::try_to_lock_t);
    ~PoolLock();
    bool Held() const { return held_; }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

private:
    std::mutex& lock_;
    bool held_;
};

// Section 0 while it lives.
class ChainsHeld {
public:
    ChainsHeld();
    ~ChainsHeld();
    ChainsHeld(const ChainsHeld&) = delete;
    ChainsHeld& operator=(const ChainsHeld&) = delete;
};

// While one lives, the pools this thread reaches along the chains stay in
// memory (walks may nest).
class ChainWalk {
public:
    ChainWalk();
    ~ChainWalk();
    ChainWalk(const ChainWalk&) = delete;
    ChainWalk& operator=(const ChainWalk&) = delete;

private:
    void* walker_;
};

// The links of the chains, for walks and for changes under section 0.
inline MemoryPool* FirstPool(int root) { return __atomic_load_n(&MemoryRoot[root].pools, __ATOMIC_SEQ_CST); }
inline MemoryPool* NextPool(const MemoryPool* pool) { return __atomic_load_n(&pool->next, __ATOMIC_SEQ_CST); }
inline void SetLink(MemoryPool** link, MemoryPool* pool) { __atomic_store_n(link, pool, __ATOMIC_SEQ_CST); }

// The number of pools given up so far: a thread that holds a pool's lock
// and finds it as it was when it last saw the pool knows the pool is still
// in its chain.
uint64_t PoolsRemoved();
// Gives up a pool unlinked from its chain, under section 0: the pool is
// marked retired and the removal count rises under the pool's lock, and the
// memory goes back to the system once no walk can reach it. Whoever locks a
// pool it reached along a chain passes over a retired one.
void RetirePool(MemoryPool* pool);
// Gives back the memory of pools given up earlier that no walk can reach
// now; under section 0.
void ReleaseRetiredPools();

inline int32_t GroupNow(const MemoryPool* pool) { return __atomic_load_n(&pool->group, __ATOMIC_RELAXED); }
inline void SetGroup(MemoryPool* pool, int32_t group) { __atomic_store_n(&pool->group, group, __ATOMIC_RELAXED); }
inline uint32_t LargestFreeNow(MemoryPool* pool) { return __atomic_load_n(&BaseBlock(pool)->size, __ATOMIC_RELAXED); }
inline void SetLargestFree(MemoryPool* pool, uint32_t size) {
    __atomic_store_n(&BaseBlock(pool)->size, size, __ATOMIC_RELAXED);
}

// True while this thread runs a pool operation (and so may hold section 0
// and a pool's lock): the debug views then read without locking again.
bool InPoolOperation();
// The debug listing of a root without taking section 0.
void DumpPoolsUnlocked(int root);
