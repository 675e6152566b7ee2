#include "MemoryPool.h"

#include "DebugLog.h"
#include "DebugState.h"
#include "MemoryPoolLayout.h"
#include "OSCriticalSections.h"
#include "OSFiles.h"
#include "OSPlatformHooks.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <string>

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

std::atomic<bool> poolBusy{false};
thread_local bool inPoolOperation = false;
int32_t nextGroupId = FirstGroupId;   // under section 0
bool groupIdsWrapped = false;
uint32_t previousAllocation = 0;

uint32_t Now() { return static_cast<uint32_t>(time(nullptr)); }

bool MemoryTraced() { return DebugCategoryEnabled(DebugMemory | DebugMemoryTrace) != 0; }

// One pool operation: section 0 (unless the caller holds it) and the busy
// flag, which ends the process when an operation starts inside another.
class PoolOperation {
public:
    PoolOperation(const char* name, const char* tag, int line, bool takeLock) : locked_(takeLock) {
        if (inPoolOperation)
            TzkWexoPoolCallocExit(tag, line, "%s: not blocking %s#%d\n", name, "pool", line);
        if (locked_)
            OSCriticalSection(SectionMemoryPools, "pool", __LINE__);
        inPoolOperation = true;
        if (poolBusy.exchange(true))
            TzkWexoPoolCallocExit(tag, line, "%s: not blocking %s#%d\n", name, "pool", line);
    }
    ~PoolOperation() {
        poolBusy = false;
        inPoolOperation = false;
        if (locked_)
            OSEndCriticalSection(SectionMemoryPools, "pool", __LINE__);
    }
    PoolOperation(const PoolOperation&) = delete;
    PoolOperation& operator=(const PoolOperation&) = delete;

private:
    bool locked_;
};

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
    base->size = largest;
}

// Empties the pool into one free block of its whole size.
void ResetPool(MemoryPool* pool) {
    MemoryBlock* base = BaseBlock(pool);
    MemoryBlock* first = FirstBlock(pool);
    std::memset(first, 0, BlockHeaderSize + pool->size);
    std::memcpy(first->signature, "free", 4);
    first->size = pool->size;
    LinkPrevious(first, base);
    base->size = pool->size;
    LinkNext(base, first);
}

bool GroupInUse(int32_t group) {
    for (int root = 1; root < MemoryRootCount; ++root)
        for (MemoryPool* pool = MemoryRoot[root].pools; pool; pool = pool->next)
            if (pool->group == group)
                return true;
    return false;
}

int32_t NewGroupId() {
    for (;;) {
        int32_t id = nextGroupId;
        if (nextGroupId == INT32_MAX) {
            nextGroupId = FirstGroupId;
            groupIdsWrapped = true;
        } else {
            ++nextGroupId;
        }
        if (!groupIdsWrapped || !GroupInUse(id))
            return id;
    }
}

const char* GroupName(int root, int32_t group, MemoryPool* except) {
    for (MemoryPool* pool = MemoryRoot[root].pools; pool; pool = pool->next)
        if (pool != except && pool->group == group && pool->name)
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
void* AllocateFromPool(MemoryPool* pool, uint32_t wanted, int32_t wantedGroup, int* groupWord, const Caller& caller) {
    MemoryBlock* base = BaseBlock(pool);
    if (base->size == pool->size)
        pool->group = MemoryGroupNew;
    bool qualifies = (pool->group == wantedGroup || pool->group == MemoryGroupNew) && base->size >= wanted;
    if (!qualifies)
        return nullptr;
    if (pool->size < base->size)
        TzkWexoPoolCallocExit(caller.tag, caller.line, "%s: improper size (%d > %d) root %d group %016lX %s#%d\n",
                              caller.operation, static_cast<int>(base->size), static_cast<int>(pool->size),
                              caller.root, GroupHex(pool->group), caller.tag, caller.line);
    if (pool->group == MemoryGroupNew) {
        if (wantedGroup == MemoryGroupNew) {
            pool->group = NewGroupId();
            pool->name = "Used Pool";
        } else {
            pool->name = GroupName(caller.root, wantedGroup, pool);
            pool->group = wantedGroup;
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
                          static_cast<int>(wanted), static_cast<int>(block->size), GroupHex(pool->group),
                          caller.tag, caller.line);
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
    ResetPool(pool);
    return pool;
}

[[noreturn]] void AllocationFailed(const std::string& reason, size_t count, size_t size, int root, int32_t group,
                                   const char* tag, int line) {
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

MemoryPool* PoolHolding(const void* pointer) {
    const char* at = static_cast<const char*>(pointer);
    for (int root = 1; root < MemoryRootCount; ++root)
        for (MemoryPool* pool = MemoryRoot[root].pools; pool; pool = pool->next)
            if (at >= reinterpret_cast<char*>(FirstBlock(pool)) + BlockHeaderSize && at < AreaEnd(pool))
                return pool;
    return nullptr;
}

int RootOf(MemoryPool* target) {
    for (int root = 1; root < MemoryRootCount; ++root)
        for (MemoryPool* pool = MemoryRoot[root].pools; pool; pool = pool->next)
            if (pool == target)
                return root;
    return 0;
}

// The block header of a pool pointer; none when the pointer is not the data
// of a block boundary inside a pool.
MemoryBlock* HeaderOf(const void* pointer, MemoryPool** poolOut) {
    MemoryPool* pool = PoolHolding(pointer);
    if (poolOut)
        *poolOut = pool;
    if (!pool)
        return nullptr;
    MemoryBlock* block = static_cast<MemoryBlock*>(const_cast<void*>(pointer)) - 1;
    return InsideArea(pool, block) ? block : nullptr;
}

uint32_t SignatureWord(const MemoryBlock* block) {
    uint32_t word;
    std::memcpy(&word, block->signature, 4);
    return word;
}

void FreeBlock(void* pointer, const char* tag, int line) {
    if (!pointer) {
        TzkWexoDebugPrint("%s: %016lX %s#%d\n", opFree, 0ul, tag, line);
        DebugLabel(tag, line, "...stopping\n");
        return;
    }
    MemoryPool* pool = nullptr;
    MemoryBlock* block = HeaderOf(pointer, &pool);
    if (!block) {
        if (pool)
            TzkWexoPoolCallocExit(tag, line, "%s: bad %016lX signature (%016lX:'%4.4s') %s#%d\n", opFree,
                                  Hex(pointer), 0ul, "", tag, line);
        TzkWexoPoolCallocExit(tag, line, "%s: %016lX is not pool memory %s#%d\n", opFree, Hex(pointer), tag, line);
    }
    if (HasSignature(block, "free")) {
        DumpPoolsUnlocked(1);
        TzkWexoPoolCallocExit(tag, line, "%s: already free %016lX(%016lX) %s#%d\n", opFree, Hex(pointer),
                              Hex(block), tag, line);
    }
    if (!HasSignature(block, "used"))
        TzkWexoPoolCallocExit(tag, line, "%s: bad %016lX signature (%016lX:'%4.4s') %s#%d\n", opFree, Hex(pointer),
                              static_cast<unsigned long>(SignatureWord(block)), block->signature, tag, line);

    Caller caller{opFree, RootOf(pool), tag, line};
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
        behind = PhysicalNext(pool, block, caller);
    }
    MemoryBlock* result = block;
    if (physicalBefore == before && before != base) {
        if (MemoryTraced())
            TzkWexoDebugPrint("%s: merge %016lX/%d <- %016lX/%d\n", opFree, Hex(before),
                              static_cast<int>(before->size), Hex(block), static_cast<int>(block->size));
        before->size += block->size + BlockHeaderSize;
        Record(before, tag, line);
        result = before;
    } else {
        LinkNext(before, block);
    }
    LinkNext(result, nextFree);
    if (behind)
        LinkPrevious(behind, result);
    if (result->size > base->size)
        base->size = result->size;
}

}  // namespace

bool InPoolOperation() { return inPoolOperation; }

void* TzkWexoCallocMemory(int* rootWord, int* groupWord, size_t count, size_t size, const char* tag, int line) {
    size_t bytes = 0;
    bool overflow = __builtin_mul_overflow(count, size, &bytes);
    if (!overflow && bytes == 0)
        return nullptr;
    PoolOperation operation(opCalloc, tag, line, true);
    int32_t wantedGroup = groupWord ? *groupWord : 0;
    if (!rootWord)
        AllocationFailed(Reason("%s: no root pointer %s#%d\n", opCalloc, tag, line), count, size, 0, wantedGroup,
                         tag, line);
    int root = *rootWord;
    if (root == 0) {
        for (int slot = 1; slot < MemoryRootCount && root == 0; ++slot)
            if (!MemoryRoot[slot].pools)
                root = slot;
        if (root == 0)
            AllocationFailed(Reason("%s: no roots available %s#%d\n", opCalloc, tag, line), count, size, 0,
                             wantedGroup, tag, line);
        *rootWord = root;
    } else if (root < 1 || root >= MemoryRootCount) {
        *rootWord = 0;
        AllocationFailed(Reason("%s: root %d out of range %s#%d\n", opCalloc, root, tag, line), count, size, root,
                         wantedGroup, tag, line);
    }
    if (overflow || bytes > LargestBlock)
        AllocationFailed("", count, size, root, wantedGroup, tag, line);
    uint32_t wanted = static_cast<uint32_t>((bytes + BlockHeaderSize - 1) & ~size_t{BlockHeaderSize - 1});
    if (MemoryTraced())
        TzkWexoDebugPrint("%s: root %d group %016lX %d/%d(=%d) %s#%d\n", opCalloc, root, GroupHex(wantedGroup),
                          static_cast<int>(count), static_cast<int>(size), static_cast<int>(wanted), tag, line);

    Caller caller{opCalloc, root, tag, line};
    MemoryRootSlot& slot = MemoryRoot[root];
    MemoryPool* last = nullptr;
    for (MemoryPool* pool = slot.pools; pool; last = pool, pool = pool->next)
        if (void* data = AllocateFromPool(pool, wanted, wantedGroup, groupWord, caller))
            return data;

    MemoryPool* pool = NewPool(wanted);
    if (!pool)
        AllocationFailed(Reason("%s: error calloc failed %s#%d\n", opCalloc, tag, line), count, size, root,
                         wantedGroup, tag, line);
    if (MemoryTraced())
        TzkWexoDebugPrint("%s: new pool size %5d group %016lX %d(=%d) %s#%d\n", opCalloc, static_cast<int>(pool->size),
                          GroupHex(wantedGroup), static_cast<int>(bytes), static_cast<int>(wanted), tag, line);
    if (DebugCategoryEnabled(DebugMemorySummary))
        TzkWexoDebugPrint("%s: %d/%d(=%d) new pool %5d(=%d) group %016lX %s#%d\n", opCalloc, static_cast<int>(count),
                          static_cast<int>(size), static_cast<int>(wanted), static_cast<int>(pool->size),
                          slot.PoolCount + 1, GroupHex(wantedGroup), tag, line);
    if (last)
        last->next = pool;
    else
        slot.pools = pool;
    ++slot.PoolCount;
    if (void* data = AllocateFromPool(pool, wanted, wantedGroup, groupWord, caller))
        return data;
    AllocationFailed("", count, size, root, wantedGroup, tag, line);
}

bool TzkWexoCheckMemory(const void* pointer, const char* tag, int line) {
    PoolOperation operation(opCheck, tag, line, true);
    MemoryBlock* block = pointer ? HeaderOf(pointer, nullptr) : nullptr;
    bool used = block && HasSignature(block, "used");
    if (!used && DebugCategoryEnabled(DebugMemory))
        TzkWexoDebugPrint("%s: %016lX not in use %s#%d\n", opCheck, Hex(pointer), tag, line);
    return used;
}

void TzkWexoFreeMemoryEx(void* pointer, const char* tag, int line) {
    PoolOperation operation(opFree, tag, line, false);
    FreeBlock(pointer, tag, line);
}

void TzkWexoFreeMemory(void* pointer, const char* tag, int line) {
    PoolOperation operation(opFree, tag, line, true);
    FreeBlock(pointer, tag, line);
}

void FreeAndClear(void* pointerVariable, const char* tag, int line) {
    if (!pointerVariable)
        return;
    PoolOperation operation(opFree, tag, line, true);
    void* pointer = nullptr;
    std::memcpy(&pointer, pointerVariable, sizeof pointer);
    if (pointer)
        FreeBlock(pointer, tag, line);
    pointer = nullptr;
    std::memcpy(pointerVariable, &pointer, sizeof pointer);
}

void TzkWexoClearPool(int root, int group, const char* tag, int line) {
    // Group 0 is the shared group of callers without a group word: it is
    // never cleared as a whole.
    if (group == 0 || group == MemoryGroupNew)
        return;
    PoolOperation operation(opClear, tag, line, true);
    root = ValidRootOrZero(root, opClear, tag, line);
    for (MemoryPool* pool = MemoryRoot[root].pools; pool; pool = pool->next) {
        if (pool->group != group)
            continue;
        if (MemoryTraced())
            TzkWexoDebugPrint("%s: pool %016lX group %016lX '%s' %s#%d\n", opClear, Hex(pool), GroupHex(pool->group),
                              pool->name ? pool->name : "", tag, line);
        pool->group = MemoryGroupNew;
        pool->source = tag;
        pool->line = line;
        pool->time = Now();
        pool->name = "Free Pool";
        ResetPool(pool);
    }
}

void TzkWexoNamePool(int root, int group, const char* name, const char* tag, int line) {
    PoolOperation operation(opName, tag, line, true);
    root = ValidRootOrZero(root, opName, tag, line);
    if (MemoryTraced())
        TzkWexoDebugPrint("%s: group %016lX '%s' %s#%d\n", opName, GroupHex(group), name ? name : "", tag, line);
    for (MemoryPool* pool = MemoryRoot[root].pools; pool; pool = pool->next)
        if (pool->group == group)
            pool->name = name;
}

void TzkWexoFreePools(int root, const char* tag, int line) {
    PoolOperation operation(opFreePools, tag, line, true);
    if (DebugCategoryEnabled(DebugMemory | DebugMemorySummary))
        TzkWexoDebugPrint("%s: %s#%d\n", opFreePools, tag, line);
    root = ValidRootOrZero(root, opFreePools, tag, line);
    MemoryPool* pool = MemoryRoot[root].pools;
    while (pool) {
        MemoryPool* next = pool->next;
        std::free(pool);
        pool = next;
    }
    MemoryRoot[root].pools = nullptr;
    MemoryRoot[root].PoolCount = 0;
}

void TzkWexoReleaseMemoryPool(int ageSeconds, const char* tag, int line) {
    TzkWexoReleaseIdlePools(static_cast<int64_t>(time(nullptr)) - ageSeconds, tag, line);
}

void TzkWexoReleaseIdlePools(int64_t unassignedBefore, const char* tag, int line) {
    PoolOperation operation(opRelease, tag, line, true);
    for (int root = 1; root < MemoryRootCount; ++root) {
        MemoryPool** link = &MemoryRoot[root].pools;
        while (MemoryPool* pool = *link) {
            if (pool->group == MemoryGroupNew && pool->time != 0 && int64_t{pool->time} < unassignedBefore) {
                if (DebugCategoryEnabled(DebugMemorySummary))
                    TzkWexoDebugPrint("%s: %016lX %s#%d %s\n", opRelease, Hex(pool), tag, line,
                                      pool->name ? pool->name : "");
                *link = pool->next;
                std::free(pool);
                --MemoryRoot[root].PoolCount;
            } else {
                link = &pool->next;
            }
        }
    }
}

int TzkWexoPoolCount(int root) {
    if (root < 1 || root >= MemoryRootCount)
        return 0;
    OSCriticalSection(SectionMemoryPools, "pool", __LINE__);
    int count = MemoryRoot[root].PoolCount;
    OSEndCriticalSection(SectionMemoryPools, "pool", __LINE__);
    return count;
}

void TzkWexoPoolCallocExit(const char* tag, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = FormatText(format, args);
    va_end(args);
    std::string text = "TzkWexoPoolCallocExit " + std::string(tag ? tag : "") + "#" + std::to_string(line) + "\n" + message;
    TzkWexoDebugPrint("%s", text.c_str());
    OSWriteConsoleBug(text.c_str());
    DebugLabel(tag, line, "...stopping\n");
    OSExit();
}
