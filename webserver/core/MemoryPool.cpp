#include "webserver/core/MemoryPool.h"

#include "webserver/core/DebugLog.h"
#include "webserver/core/DebugState.h"
#include "webserver/core/MemoryPoolLayout.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSMemoryEnd.h"
#include "webserver/os/OSPlatformHooks.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

MemoryRootSlot MemoryRoot[MemoryRootCount];

namespace {

const char* const opCalloc = "TzkWexoCallocMemory";
const char* const opCheck = "TzkWexoCheckMemory";
const char* const opFree = "TzkWexoFreeMemoryEx";
const char* const opFreePools = "TzkWexoFreePools";
const char* const opClear = "TzkWexoClearPool";
const char* const opName = "TzkWexoNamePool";
const char* const opRelease = "TzkWexoReleaseMemoryPool";

// Group ids handed out for "new group" requests: positive, above the small
// values that callers may use as shared groups, and never the id of a group
// that still holds pools once the counter has gone round.
constexpr int32_t FirstGroupId = 0x1000;
constexpr uint32_t LargestBlock = 0x7FFF0000u;

thread_local bool inPoolOperation = false;
std::atomic<uint64_t> groupIdsGiven{0};
thread_local uint32_t previousAllocation = 0;

uint32_t Now() { return static_cast<uint32_t>(time(nullptr)); }

bool MemoryTraced() { return DebugCategoryEnabled(DebugMemory | DebugMemoryTrace) != 0; }

// One pool operation. A pool operation that starts inside another on the
// same thread (a debug print that allocates, say) ends the process.
class PoolOperation {
public:
    PoolOperation(const char* name, const char* tag, int line) {
        if (inPoolOperation)
            TzkWexoPoolCallocExit(tag, line, "%s: not blocking %s#%d\n", name, "pool", line);
        inPoolOperation = true;
    }
    ~PoolOperation() { inPoolOperation = false; }
    PoolOperation(const PoolOperation&) = delete;
    PoolOperation& operator=(const PoolOperation&) = delete;
};

// The pools this thread used last, so that most allocations and releases
// find their pool without walking the chains under section 0.
struct RecentPool {
    MemoryPool* pool;
    int root;
    int32_t group;
    const char* start;  // the pool's data area
    const char* end;
    uint64_t removals;  // poolsRemoved when the pool was seen
};
constexpr int RecentPoolCount = 4;
thread_local RecentPool recentPools[RecentPoolCount];
thread_local int recentNext = 0;

// Called with the pool locked.
void RememberPool(MemoryPool* pool, int root) {
    RecentPool* slot = nullptr;
    for (RecentPool& r : recentPools)
        if (r.pool == pool)
            slot = &r;
    if (!slot) {
        slot = &recentPools[recentNext];
        recentNext = (recentNext + 1) % RecentPoolCount;
    }
    slot->pool = pool;
    slot->root = root;
    slot->group = pool->group;
    slot->start = reinterpret_cast<const char*>(FirstBlock(pool)) + BlockHeaderSize;
    slot->end = AreaEnd(pool);
    slot->removals = PoolsRemoved();
}

const RecentPool* RecentFor(int root, int32_t group) {
    for (const RecentPool& r : recentPools)
        if (r.pool && r.root == root && r.group == group)
            return &r;
    return nullptr;
}

const RecentPool* RecentHolding(const void* pointer) {
    const char* at = static_cast<const char*>(pointer);
    for (const RecentPool& r : recentPools)
        if (r.pool && at >= r.start && at < r.end)
            return &r;
    return nullptr;
}

// With the pool's lock held: the pool has not been given up since the
// entry was made.
bool StillThere(const RecentPool& recent) { return PoolsRemoved() == recent.removals && !recent.pool->retired; }

// What the link checks print when a pool turns out broken.
struct Caller {
    const char* operation;
    int root;
    const char* tag;
    int line;
};

[[noreturn]] void BadLink(const Caller& caller, MemoryPool* pool, const MemoryBlock* block) {
    TzkWexoPoolCallocExit(caller.tag, caller.line, "%s: bad link %016lX root %d pool %016lX group %016lX %s#%d\n",
                          caller.operation, Hex(block), caller.root, Hex(pool), GroupHex(pool->group), caller.tag,
                          caller.line);
}

// A link target must be a block boundary inside the pool's block area.
bool InsideArea(MemoryPool* pool, const MemoryBlock* block) {
    const char* at = reinterpret_cast<const char*>(block);
    const char* first = reinterpret_cast<const char*>(FirstBlock(pool));
    return at >= first && at + BlockHeaderSize <= AreaEnd(pool) && (at - first) % BlockHeaderSize == 0;
}

void LinkNext(MemoryBlock* block, MemoryBlock* target) {
    block->next = target ? static_cast<uint32_t>(reinterpret_cast<char*>(target) - reinterpret_cast<char*>(block)) : 0;
}

void LinkPrevious(MemoryBlock* block, MemoryBlock* target) {
    block->previous = static_cast<uint32_t>(reinterpret_cast<char*>(block) - reinterpret_cast<char*>(target));
}

// The next entry of the free list after `block` (the base block or a free
// block), checked: a free block inside the pool above it, or none.
MemoryBlock* NextFree(MemoryPool* pool, MemoryBlock* block, const Caller& caller) {
    if (block->next == 0)
        return nullptr;
    MemoryBlock* target = LinkTarget(block, block->next, true);
    if (!InsideArea(pool, target) || !HasSignature(target, "free"))
        BadLink(caller, pool, block);
    return target;
}

// The block physically after `block`, or none at the end of the pool.
MemoryBlock* PhysicalNext(MemoryPool* pool, MemoryBlock* block, const Caller& caller) {
    MemoryBlock* target = LinkTarget(block, BlockHeaderSize + block->size, true);
    if (reinterpret_cast<char*>(target) >= AreaEnd(pool))
        return nullptr;
    if (!InsideArea(pool, target) || !(HasSignature(target, "free") || HasSignature(target, "used")))
        BadLink(caller, pool, block);
    return target;
}

// The block physically before `block`: the base block for the first one.
MemoryBlock* PhysicalPrevious(MemoryPool* pool, MemoryBlock* block, const Caller& caller) {
    MemoryBlock* target = LinkTarget(block, block->previous, false);
    if (target == BaseBlock(pool))
        return target;
    if (block->previous == 0 || !InsideArea(pool, target) ||
        !(HasSignature(target, "free") || HasSignature(target, "used")))
        BadLink(caller, pool, block);
    return target;
}

void Record(MemoryBlock* block, const char* tag, int line) {
    block->source = tag;
    block->line = line;
    block->time = Now();
}

// Walks the whole free list and makes the largest free block the pool's
// figure.
void UpdateLargestFree(MemoryPool* pool, const Caller& caller) {
    MemoryBlock* base = BaseBlock(pool);
    uint32_t largest = 0;
    for (MemoryBlock* block = NextFree(pool, base, caller); block; block = NextFree(pool, block, caller))
        if (block->size > largest)
            largest = block->size;
    SetLargestFree(pool, largest);
}

// The data of a free block is always zero (a new pool is, a release clears
// the data and the header a merge takes in, and a split leaves zero data
// behind it), so emptying a pool clears only the headers and the blocks in
// use; a pool whose blocks cannot be followed is cleared whole.
void ClearBlockArea(MemoryPool* pool) {
    char* at = reinterpret_cast<char*>(FirstBlock(pool));
    char* end = AreaEnd(pool);
    while (at < end) {
        MemoryBlock* block = reinterpret_cast<MemoryBlock*>(at);
        size_t left = static_cast<size_t>(end - at);
        bool used = HasSignature(block, "used");
        if ((!used && !HasSignature(block, "free")) || block->size % BlockHeaderSize != 0 ||
            block->size > left - BlockHeaderSize) {
            std::memset(at, 0, left);
            return;
        }
        size_t length = BlockHeaderSize + block->size;
        std::memset(at, 0, used ? length : BlockHeaderSize);
        at += length;
    }
}

// Makes the cleared block area one free block of the whole pool size.
void OneFreeBlock(MemoryPool* pool) {
    MemoryBlock* base = BaseBlock(pool);
    MemoryBlock* first = FirstBlock(pool);
    std::memcpy(first->signature, "free", 4);
    first->size = pool->size;
    LinkPrevious(first, base);
    SetLargestFree(pool, pool->size);
    LinkNext(base, first);
}

// Empties the pool into one free block of its whole size.
void ResetPool(MemoryPool* pool) {
    ClearBlockArea(pool);
    OneFreeBlock(pool);
}

bool GroupInUse(int32_t group) {
    ChainWalk walk;
    for (int root = 1; root < MemoryRootCount; ++root)
        for (MemoryPool* pool = FirstPool(root); pool; pool = NextPool(pool))
            if (GroupNow(pool) == group)
                return true;
    return false;
}

int32_t NewGroupId() {
    constexpr uint64_t range = uint64_t{INT32_MAX} - FirstGroupId + 1;
    for (;;) {
        uint64_t given = groupIdsGiven.fetch_add(1, std::memory_order_relaxed);
        int32_t id = static_cast<int32_t>(FirstGroupId + given % range);
        if (given < range || !GroupInUse(id))
            return id;
    }
}

const char* GroupName(int root, int32_t group, MemoryPool* except) {
    ChainWalk walk;
    for (MemoryPool* pool = FirstPool(root); pool; pool = NextPool(pool))
        if (pool != except && GroupNow(pool) == group && pool->name)
            return pool->name;
    return "Used Pool";
}

// First fit along the free list: a block of exactly the wanted length, or a
// larger one that is split when more than 64 bytes would be left over (a
// smaller remainder stays with the block).
MemoryBlock* FirstFit(MemoryPool* pool, uint32_t wanted, const Caller& caller) {
    MemoryBlock* before = BaseBlock(pool);
    for (MemoryBlock* block = NextFree(pool, before, caller); block;
         before = block, block = NextFree(pool, block, caller)) {
        if (block->size < wanted)
            continue;
        MemoryBlock* following = NextFree(pool, block, caller);
        if (block->size > wanted + 64) {
            MemoryBlock* rest = LinkTarget(block, BlockHeaderSize + wanted, true);
            std::memset(rest, 0, BlockHeaderSize);
            std::memcpy(rest->signature, "free", 4);
            rest->size = block->size - wanted - BlockHeaderSize;
            LinkPrevious(rest, block);
            LinkNext(rest, following);
            if (MemoryBlock* behind = PhysicalNext(pool, rest, caller))
                LinkPrevious(behind, rest);
            LinkNext(before, rest);
            block->size = wanted;
        } else {
            LinkNext(before, following);
        }
        return block;
    }
    return nullptr;
}

// Step 4 of an allocation on one pool: none when the pool does not qualify.
// The caller holds the pool's lock.
void* AllocateFromPool(MemoryPool* pool, uint32_t wanted, int32_t wantedGroup, int* groupWord, const Caller& caller) {
    MemoryBlock* base = BaseBlock(pool);
    if (base->size == pool->size)
        SetGroup(pool, MemoryGroupNew);
    bool qualifies = (pool->group == wantedGroup || pool->group == MemoryGroupNew) && base->size >= wanted;
    if (!qualifies)
        return nullptr;
    if (pool->size < base->size)
        TzkWexoPoolCallocExit(caller.tag, caller.line, "%s: improper size (%d > %d) root %d group %016lX %s#%d\n",
                              caller.operation, static_cast<int>(base->size), static_cast<int>(pool->size), caller.root,
                              GroupHex(pool->group), caller.tag, caller.line);
    if (pool->group == MemoryGroupNew) {
        if (wantedGroup == MemoryGroupNew) {
            SetGroup(pool, NewGroupId());
            pool->name = "Used Pool";
        } else {
            pool->name = GroupName(caller.root, wantedGroup, pool);
            SetGroup(pool, wantedGroup);
        }
        pool->source = caller.tag;
        pool->line = caller.line;
        pool->time = Now();
    }
    if (groupWord)
        *groupWord = pool->group;

    MemoryBlock* block = FirstFit(pool, wanted, caller);
    if (block) {
        std::memcpy(block->signature, "used", 4);
        LinkNext(block, PhysicalNext(pool, block, caller));
        Record(block, caller.tag, caller.line);
        std::memset(BlockData(block), 0, block->size);
    }
    UpdateLargestFree(pool, caller);
    if (!block)
        return nullptr;
    if (MemoryTraced() || (DebugCategoryEnabled(DebugMemorySummary) && wanted > previousAllocation))
        TzkWexoDebugPrint("%s: used %016lX %d/%d group %016lX %s#%d\n", caller.operation, Hex(BlockData(block)),
                          static_cast<int>(wanted), static_cast<int>(block->size), GroupHex(pool->group), caller.tag,
                          caller.line);
    previousAllocation = wanted;
    return BlockData(block);
}

MemoryPool* NewPool(uint32_t wanted) {
    uint32_t size = wanted <= DefaultPoolSize ? DefaultPoolSize : wanted + DefaultPoolSize;
    MemoryPool* pool = static_cast<MemoryPool*>(std::calloc(1, size_t{size} + PoolOverhead));
    if (!pool)
        return nullptr;
    std::memcpy(pool->signature, "pool", 4);
    pool->size = size;
    pool->group = MemoryGroupNew;
    pool->name = "New Pool";
    std::memcpy(BaseBlock(pool)->signature, "base", 4);
    OneFreeBlock(pool);
    return pool;
}

[[noreturn]] void AllocationFailed(const std::string& reason, size_t count, size_t size, int root, int32_t group,
                                   const char* tag, int line) {
    TellMemoryEnd("the server's memory pool");
    TzkWexoPoolCallocExit(tag, line, "%s%s: fail %d/%d root %d group %016lX %s#%d\n", reason.c_str(), opCalloc,
                          static_cast<int>(count), static_cast<int>(size), root, GroupHex(group), tag, line);
}

std::string Reason(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Reason(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatText(format, args);
    va_end(args);
    return text;
}

int ValidRootOrZero(int root, const char* operation, const char* tag, int line) {
    if (root >= 1 && root < MemoryRootCount)
        return root;
    TzkWexoDebugPrint("%s: invalid root %d %s#%d\n", operation, root, tag, line);
    return 0;
}

// The pool whose data area holds the pointer, and its root; the caller
// walks the chains.
MemoryPool* PoolHolding(const void* pointer, int* rootOut) {
    const char* at = static_cast<const char*>(pointer);
    for (int root = 1; root < MemoryRootCount; ++root)
        for (MemoryPool* pool = FirstPool(root); pool; pool = NextPool(pool))
            if (at >= reinterpret_cast<char*>(FirstBlock(pool)) + BlockHeaderSize && at < AreaEnd(pool)) {
                *rootOut = root;
                return pool;
            }
    return nullptr;
}

uint32_t SignatureWord(const MemoryBlock* block) {
    uint32_t word;
    std::memcpy(&word, block->signature, 4);
    return word;
}

void ReportNullRelease(const char* tag, int line) {
    TzkWexoDebugPrint("%s: %016lX %s#%d\n", opFree, 0ul, tag, line);
    DebugLabel(tag, line, "...stopping\n");
}

[[noreturn]] void ForeignRelease(const void* pointer, const char* tag, int line) {
    TzkWexoPoolCallocExit(tag, line, "%s: %016lX is not pool memory %s#%d\n", opFree, Hex(pointer), tag, line);
}

// Releases a block of the pool; the caller holds the pool's lock.
void FreeBlock(MemoryPool* pool, int root, void* pointer, const char* tag, int line) {
    MemoryBlock* block = static_cast<MemoryBlock*>(pointer) - 1;
    if (!InsideArea(pool, block))
        TzkWexoPoolCallocExit(tag, line, "%s: bad %016lX signature (%016lX:'%4.4s') %s#%d\n", opFree, Hex(pointer), 0ul,
                              "", tag, line);
    if (HasSignature(block, "free")) {
        DumpPoolsUnlocked(1);
        TzkWexoPoolCallocExit(tag, line, "%s: already free %016lX(%016lX) %s#%d\n", opFree, Hex(pointer), Hex(block),
                              tag, line);
    }
    if (!HasSignature(block, "used"))
        TzkWexoPoolCallocExit(tag, line, "%s: bad %016lX signature (%016lX:'%4.4s') %s#%d\n", opFree, Hex(pointer),
                              static_cast<unsigned long>(SignatureWord(block)), block->signature, tag, line);

    Caller caller{opFree, root, tag, line};
    MemoryBlock* base = BaseBlock(pool);
    // The nearest free block before this one (or the base block) and the
    // first free block after it.
    MemoryBlock* before = base;
    MemoryBlock* nextFree = NextFree(pool, base, caller);
    while (nextFree && nextFree < block) {
        before = nextFree;
        nextFree = NextFree(pool, nextFree, caller);
    }
    MemoryBlock* physicalBefore = PhysicalPrevious(pool, block, caller);
    MemoryBlock* behind = PhysicalNext(pool, block, caller);

    std::memcpy(block->signature, "free", 4);
    Record(block, tag, line);
    std::memset(BlockData(block), 0, block->size);

    if (behind && HasSignature(behind, "free")) {
        if (MemoryTraced())
            TzkWexoDebugPrint("%s: merge %016lX/%d <- %016lX/%d\n", opFree, Hex(block), static_cast<int>(block->size),
                              Hex(behind), static_cast<int>(behind->size));
        nextFree = NextFree(pool, behind, caller);
        block->size += behind->size + BlockHeaderSize;
        std::memset(behind, 0, BlockHeaderSize);
        behind = PhysicalNext(pool, block, caller);
    }
    MemoryBlock* result = block;
    if (physicalBefore == before && before != base) {
        if (MemoryTraced())
            TzkWexoDebugPrint("%s: merge %016lX/%d <- %016lX/%d\n", opFree, Hex(before), static_cast<int>(before->size),
                              Hex(block), static_cast<int>(block->size));
        before->size += block->size + BlockHeaderSize;
        std::memset(block, 0, BlockHeaderSize);
        Record(before, tag, line);
        result = before;
    } else {
        LinkNext(before, block);
    }
    LinkNext(result, nextFree);
    if (behind)
        LinkPrevious(behind, result);
    if (result->size > base->size)
        SetLargestFree(pool, result->size);
}

// Runs `work` on the pool that holds the pointer, with the pool locked:
// found among this thread's recent pools, else along the chains. False when
// no pool holds it.
template <typename Work>
bool WithPoolHolding(const void* pointer, Work work) {
    if (const RecentPool* recent = RecentHolding(pointer)) {
        MemoryPool* pool = recent->pool;
        int root = recent->root;
        PoolLock hold(pool);
        if (StillThere(*recent)) {
            work(pool, root);
            return true;
        }
    }
    ChainWalk walk;
    int root = 0;
    MemoryPool* pool = PoolHolding(pointer, &root);
    if (!pool)
        return false;
    PoolLock hold(pool);
    if (pool->retired)
        return false;
    work(pool, root);
    RememberPool(pool, root);
    return true;
}

void Release(void* pointer, const char* tag, int line) {
    if (!pointer) {
        ReportNullRelease(tag, line);
        return;
    }
    if (!WithPoolHolding(pointer, [&](MemoryPool* pool, int root) { FreeBlock(pool, root, pointer, tag, line); }))
        ForeignRelease(pointer, tag, line);
}

}  // namespace

bool InPoolOperation() { return inPoolOperation; }

void* TzkWexoCallocMemory(int* rootWord, int* groupWord, size_t count, size_t size, const char* tag, int line) {
    size_t bytes = 0;
    bool overflow = __builtin_mul_overflow(count, size, &bytes);
    if (!overflow && bytes == 0)
        return nullptr;
    PoolOperation operation(opCalloc, tag, line);
    int32_t wantedGroup = groupWord ? *groupWord : 0;
    if (!rootWord)
        AllocationFailed(Reason("%s: no root pointer %s#%d\n", opCalloc, tag, line), count, size, 0, wantedGroup, tag,
                         line);
    int root = *rootWord;
    if (root < 0 || root >= MemoryRootCount) {
        *rootWord = 0;
        AllocationFailed(Reason("%s: root %d out of range %s#%d\n", opCalloc, root, tag, line), count, size, root,
                         wantedGroup, tag, line);
    }
    bool impossible = overflow || bytes > LargestBlock;
    uint32_t wanted = impossible ? 0
                                 : static_cast<uint32_t>((bytes + BlockHeaderSize - 1) & ~size_t{BlockHeaderSize - 1});

    // Most allocations go to the pool the group used last, which only its
    // own lock guards: one that is the group's, not empty, and large enough
    // is the one the walk below would find, unless an earlier pool has
    // room again.
    if (root != 0 && wantedGroup != MemoryGroupNew && !impossible) {
        if (const RecentPool* recent = RecentFor(root, wantedGroup)) {
            MemoryPool* pool = recent->pool;
            PoolLock hold(pool);
            if (StillThere(*recent)) {
                uint32_t largest = BaseBlock(pool)->size;
                if (pool->group == wantedGroup && largest != pool->size && largest >= wanted) {
                    if (MemoryTraced())
                        TzkWexoDebugPrint("%s: root %d group %016lX %d/%d(=%d) %s#%d\n", opCalloc, root,
                                          GroupHex(wantedGroup), static_cast<int>(count), static_cast<int>(size),
                                          static_cast<int>(wanted), tag, line);
                    Caller caller{opCalloc, root, tag, line};
                    if (void* data = AllocateFromPool(pool, wanted, wantedGroup, groupWord, caller))
                        return data;
                }
            }
        }
    }

    // A free root is chosen, and a new pool linked, under section 0.
    std::optional<ChainsHeld> chains;
    if (root == 0) {
        chains.emplace();
        for (int slot = 1; slot < MemoryRootCount && root == 0; ++slot)
            if (!MemoryRoot[slot].pools)
                root = slot;
        if (root == 0)
            AllocationFailed(Reason("%s: no roots available %s#%d\n", opCalloc, tag, line), count, size, 0, wantedGroup,
                             tag, line);
        *rootWord = root;
    }
    if (impossible)
        AllocationFailed("", count, size, root, wantedGroup, tag, line);
    if (MemoryTraced())
        TzkWexoDebugPrint("%s: root %d group %016lX %d/%d(=%d) %s#%d\n", opCalloc, root, GroupHex(wantedGroup),
                          static_cast<int>(count), static_cast<int>(size), static_cast<int>(wanted), tag, line);

    Caller caller{opCalloc, root, tag, line};
    MemoryRootSlot& slot = MemoryRoot[root];
    std::vector<MemoryPool*> busy;
    ChainWalk walk;
    auto tryPool = [&](MemoryPool* pool, bool wait) -> void* {
        PoolLock hold = wait ? PoolLock(pool) : PoolLock(pool, std::try_to_lock);
        if (!hold.Held()) {
            busy.push_back(pool);
            return nullptr;
        }
        if (pool->retired)
            return nullptr;
        void* data = AllocateFromPool(pool, wanted, wantedGroup, groupWord, caller);
        if (data)
            RememberPool(pool, root);
        return data;
    };
    MemoryPool* last = nullptr;
    MemoryPool* pool = FirstPool(root);
    // A shared group (the instance's own records) looks at its own pools
    // first and takes an unassigned one only when none of them has room:
    // otherwise its small long-lived blocks would each keep a pool that a
    // request gave back, and the root would grow with every such block.
    bool ownOnly = wantedGroup != MemoryGroupNew;
    for (;;) {
        for (; pool; last = pool, pool = NextPool(pool)) {
            // Pools of other groups are passed without their lock; an empty
            // one is looked at, since the walk marks it unassigned. A pool
            // that another thread works on is left for a second look.
            int32_t group = GroupNow(pool);
            uint32_t largest = LargestFreeNow(pool);
            if (ownOnly && group != wantedGroup)
                continue;
            if (largest != pool->size && (largest < wanted || (group != wantedGroup && group != MemoryGroupNew)))
                continue;
            if (void* data = tryPool(pool, false))
                return data;
        }
        std::vector<MemoryPool*> again;
        again.swap(busy);
        for (MemoryPool* other : again)
            if (void* data = tryPool(other, true))
                return data;
        if (ownOnly) {
            ownOnly = false;
            last = nullptr;
            pool = FirstPool(root);
            continue;
        }
        if (chains)
            break;
        // Once more under section 0, which holds the chain still, before a
        // new pool goes at its end: others may have linked or unlinked
        // pools meanwhile.
        chains.emplace();
        last = nullptr;
        pool = FirstPool(root);
    }

    pool = NewPool(wanted);
    if (!pool)
        AllocationFailed(Reason("%s: error calloc failed %s#%d\n", opCalloc, tag, line), count, size, root, wantedGroup,
                         tag, line);
    if (MemoryTraced())
        TzkWexoDebugPrint("%s: new pool size %5d group %016lX %d(=%d) %s#%d\n", opCalloc, static_cast<int>(pool->size),
                          GroupHex(wantedGroup), static_cast<int>(bytes), static_cast<int>(wanted), tag, line);
    if (DebugCategoryEnabled(DebugMemorySummary))
        TzkWexoDebugPrint("%s: %d/%d(=%d) new pool %5d(=%d) group %016lX %s#%d\n", opCalloc, static_cast<int>(count),
                          static_cast<int>(size), static_cast<int>(wanted), static_cast<int>(pool->size),
                          slot.PoolCount.load() + 1, GroupHex(wantedGroup), tag, line);
    PoolLock hold(pool);
    SetLink(last ? &last->next : &slot.pools, pool);
    ++slot.PoolCount;
    ReleaseRetiredPools();
    if (void* data = AllocateFromPool(pool, wanted, wantedGroup, groupWord, caller)) {
        RememberPool(pool, root);
        return data;
    }
    AllocationFailed("", count, size, root, wantedGroup, tag, line);
}

bool TzkWexoCheckMemory(const void* pointer, const char* tag, int line) {
    PoolOperation operation(opCheck, tag, line);
    bool used = false;
    if (pointer)
        WithPoolHolding(pointer, [&](MemoryPool* pool, int) {
            MemoryBlock* block = static_cast<MemoryBlock*>(const_cast<void*>(pointer)) - 1;
            used = InsideArea(pool, block) && HasSignature(block, "used");
        });
    if (!used && DebugCategoryEnabled(DebugMemory))
        TzkWexoDebugPrint("%s: %016lX not in use %s#%d\n", opCheck, Hex(pointer), tag, line);
    return used;
}

void TzkWexoFreeMemoryEx(void* pointer, const char* tag, int line) {
    PoolOperation operation(opFree, tag, line);
    Release(pointer, tag, line);
}

void TzkWexoFreeMemory(void* pointer, const char* tag, int line) {
    PoolOperation operation(opFree, tag, line);
    Release(pointer, tag, line);
}

void FreeAndClear(void* pointerVariable, const char* tag, int line) {
    if (!pointerVariable)
        return;
    PoolOperation operation(opFree, tag, line);
    void* pointer = nullptr;
    std::memcpy(&pointer, pointerVariable, sizeof pointer);
    if (pointer)
        Release(pointer, tag, line);
    pointer = nullptr;
    std::memcpy(pointerVariable, &pointer, sizeof pointer);
}

void TzkWexoClearPool(int root, int group, const char* tag, int line) {
    // Group 0 is the shared group of callers without a group word: it is
    // never cleared as a whole.
    if (group == 0 || group == MemoryGroupNew)
        return;
    PoolOperation operation(opClear, tag, line);
    root = ValidRootOrZero(root, opClear, tag, line);
    ChainWalk walk;
    for (MemoryPool* pool = FirstPool(root); pool; pool = NextPool(pool)) {
        if (GroupNow(pool) != group)
            continue;
        PoolLock hold(pool);
        if (pool->group != group || pool->retired)
            continue;
        if (MemoryTraced())
            TzkWexoDebugPrint("%s: pool %016lX group %016lX '%s' %s#%d\n", opClear, Hex(pool), GroupHex(pool->group),
                              pool->name ? pool->name : "", tag, line);
        SetGroup(pool, MemoryGroupNew);
        pool->source = tag;
        pool->line = line;
        pool->time = Now();
        pool->name = "Free Pool";
        ResetPool(pool);
    }
}

void TzkWexoNamePool(int root, int group, const char* name, const char* tag, int line) {
    PoolOperation operation(opName, tag, line);
    root = ValidRootOrZero(root, opName, tag, line);
    if (MemoryTraced())
        TzkWexoDebugPrint("%s: group %016lX '%s' %s#%d\n", opName, GroupHex(group), name ? name : "", tag, line);
    ChainWalk walk;
    for (MemoryPool* pool = FirstPool(root); pool; pool = NextPool(pool)) {
        if (GroupNow(pool) != group)
            continue;
        PoolLock hold(pool);
        if (pool->group == group && !pool->retired)
            pool->name = name;
    }
}

void TzkWexoFreePools(int root, const char* tag, int line) {
    PoolOperation operation(opFreePools, tag, line);
    ChainsHeld chains;
    if (DebugCategoryEnabled(DebugMemory | DebugMemorySummary))
        TzkWexoDebugPrint("%s: %s#%d\n", opFreePools, tag, line);
    root = ValidRootOrZero(root, opFreePools, tag, line);
    MemoryPool* pool = MemoryRoot[root].pools;
    SetLink(&MemoryRoot[root].pools, nullptr);
    MemoryRoot[root].PoolCount = 0;
    while (pool) {
        MemoryPool* next = pool->next;
        RetirePool(pool);
        pool = next;
    }
}

void TzkWexoReleaseMemoryPool(int ageSeconds, const char* tag, int line) {
    TzkWexoReleaseIdlePools(static_cast<int64_t>(time(nullptr)) - ageSeconds, tag, line);
}

void TzkWexoReleaseIdlePools(int64_t unassignedBefore, const char* tag, int line) {
    PoolOperation operation(opRelease, tag, line);
    ChainsHeld chains;
    for (int root = 1; root < MemoryRootCount; ++root) {
        MemoryPool** link = &MemoryRoot[root].pools;
        while (MemoryPool* pool = *link) {
            // Marked retired under its lock, the pool is taken by no
            // allocation that reached it along the chain.
            bool idle = false;
            if (GroupNow(pool) == MemoryGroupNew) {
                PoolLock hold(pool);
                idle = pool->group == MemoryGroupNew && pool->time != 0 && int64_t{pool->time} < unassignedBefore;
                if (idle)
                    pool->retired = 1;
            }
            if (!idle) {
                link = &pool->next;
                continue;
            }
            if (DebugCategoryEnabled(DebugMemorySummary))
                TzkWexoDebugPrint("%s: %016lX %s#%d %s\n", opRelease, Hex(pool), tag, line,
                                  pool->name ? pool->name : "");
            SetLink(link, pool->next);
            --MemoryRoot[root].PoolCount;
            RetirePool(pool);
        }
    }
    ReleaseRetiredPools();
}

int TzkWexoPoolCount(int root) {
    if (root < 1 || root >= MemoryRootCount)
        return 0;
    return MemoryRoot[root].PoolCount.load(std::memory_order_relaxed);
}

void TzkWexoPoolCallocExit(const char* tag, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = FormatText(format, args);
    va_end(args);
    std::string text = "TzkWexoPoolCallocExit " + std::string(tag ? tag : "") + "#" + std::to_string(line) + "\n" +
                       message;
    TzkWexoDebugPrint("%s", text.c_str());
    OSWriteConsoleBug(text.c_str());
    // The server stops here: the reason is told where its operator sees it,
    // not only in the files above.
    std::fputs(text.c_str(), stderr);
    DebugLabel(tag, line, "...stopping\n");
    OSExit();
}
