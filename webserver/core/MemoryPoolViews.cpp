// Debug views of the pools: the debug listing and the two debug page views.
// They copy what they show under critical section 0, each pool under its
// own lock, and write afterwards, so that no writer runs while the pools
// are locked.
#include "webserver/core/MemoryPool.h"

#include "webserver/core/DebugLog.h"
#include "webserver/core/MemoryPoolLayout.h"
#include "webserver/os/OSCriticalSections.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

// One block as copied while its pool was read. The addresses are plain numbers kept for printing
// and the strings are own copies, so a view stays readable after the block has changed or gone.
struct BlockView {
    unsigned long block, data, previous, next;
    int size;
    char signature[5];
    std::string source;
    int line;
    uint32_t time;
};

// One pool with its blocks in address order. largestFree is the size word of the base block;
// firstFree is the address its next link leads to, or 0 when the free list is empty.
struct PoolView {
    unsigned long pool, base, firstFree;
    int size, largestFree;
    int32_t group;
    std::string name, source;
    bool hasSource;
    int line;
    uint32_t time;
    std::vector<BlockView> blocks;
};

// Reads one root; the caller holds section 0, and each pool is read under
// its lock when `lockPools` says so. A damaged pool is shown as far as its
// blocks can be followed.
std::vector<PoolView> ReadRoot(int root, bool lockPools) {
    std::vector<PoolView> views;
    // The lock in hold is dropped at the end of each pass, before next is read, so two pools'
    // locks are never held together. The link itself changes only under section 0.
    for (MemoryPool* pool = MemoryRoot[root].pools; pool; pool = pool->next) {
        std::optional<PoolLock> hold;
        if (lockPools)
            hold.emplace(pool);
        MemoryBlock* base = BaseBlock(pool);
        PoolView view;
        view.pool = Hex(pool);
        view.base = Hex(base);
        view.firstFree = base->next ? Hex(LinkTarget(base, base->next, true)) : 0;
        view.size = static_cast<int>(pool->size);
        view.largestFree = static_cast<int>(base->size);
        view.group = pool->group;
        view.name = pool->name ? pool->name : "";
        view.hasSource = pool->source != nullptr;
        view.source = pool->source ? pool->source : "";
        view.line = pool->line;
        view.time = pool->time;
        char* end = AreaEnd(pool);
        // Blocks lie without gaps, so the next header is 32 bytes plus the data size further on.
        // With a pool size of 160 the area is 192 bytes long: blocks of 64 and 64 start at 0 and
        // 96, and the step to 192 leaves no room for a header, which ends the walk.
        for (MemoryBlock* block = FirstBlock(pool); reinterpret_cast<char*>(block) + BlockHeaderSize <= end;
             block = LinkTarget(block, BlockHeaderSize + block->size, true)) {
            BlockView b;
            b.block = Hex(block);
            b.data = Hex(BlockData(block));
            b.previous = block->previous ? Hex(LinkTarget(block, block->previous, false)) : 0;
            b.next = block->next ? Hex(LinkTarget(block, block->next, true)) : 0;
            b.size = static_cast<int>(block->size);
            std::memcpy(b.signature, block->signature, 4);
            b.signature[4] = '\0';
            b.source = block->source ? block->source : "";
            b.line = block->line;
            b.time = block->time;
            view.blocks.push_back(b);
            // A size beyond the area's end means damage. The block has already been added, so it
            // is still shown, but the walk stops here: a size of 0xFFFFFFE0 plus 32 would wrap to
            // 0 in 32 bits and visit the same block for ever.
            if (block->size > static_cast<uint32_t>(end - reinterpret_cast<char*>(block)))
                break;
        }
        views.push_back(std::move(view));
    }
    return views;
}

// Section 0 and the pools' locks around a read, unless this thread is
// inside a pool operation (which may hold them already: a pool failure
// dumps the pools).
std::vector<PoolView> SnapshotRoot(int root) {
    if (InPoolOperation())
        return ReadRoot(root, false);
    OSCriticalSection(SectionMemoryPools, "pool", __LINE__);
    std::vector<PoolView> views = ReadRoot(root, true);
    OSEndCriticalSection(SectionMemoryPools, "pool", __LINE__);
    return views;
}

// Outside a pool operation, roots 1 to 49 are copied under one hold of section 0, so no pool is
// linked or unlinked between two roots. Index 0 stays empty, which lets callers index by root
// number.
std::vector<std::vector<PoolView>> SnapshotAll() {
    std::vector<std::vector<PoolView>> roots(MemoryRootCount);
    bool locked = !InPoolOperation();
    if (locked)
        OSCriticalSection(SectionMemoryPools, "pool", __LINE__);
    for (int root = 1; root < MemoryRootCount; ++root)
        roots[root] = ReadRoot(root, locked);
    if (locked)
        OSEndCriticalSection(SectionMemoryPools, "pool", __LINE__);
    return roots;
}

// Formats seconds since 1970 in local time with a 12-hour clock; the result is empty when the
// conversion fails.
std::string TimeText(uint32_t seconds) {
    time_t value = static_cast<time_t>(seconds);
    struct tm local;
    char text[64];
    if (!localtime_r(&value, &local) || !strftime(text, sizeof text, "%B %d, %Y %I:%M:%S %p", &local))
        return "";
    return text;
}

// Writes a line per pool, then a line for each of its free blocks only, and the sums last. free
// adds up the largest free block of each pool, so a pool with free blocks of 96 and 32 counts as
// 96.
void PrintRoot(const std::vector<PoolView>& pools) {
    const char* op = "TzkWexoDumpPools";
    int total = 0, free = 0;
    for (const PoolView& pool : pools) {
        TzkWexoDebugPrint("%s: %016lX/%5d %s(%016lX) %s#%d base %016lX/%5d %016lX\n", op, pool.pool, pool.size,
                          pool.name.c_str(), GroupHex(pool.group), pool.hasSource ? pool.source.c_str() : "unknown",
                          pool.line, pool.base, pool.largestFree, pool.firstFree);
        for (const BlockView& block : pool.blocks)
            if (std::strcmp(block.signature, "free") == 0)
                TzkWexoDebugPrint("%s: %016lX [%016lX %016lX/%5d'%4.4s'] %016lX\n", op, block.previous, block.block,
                                  block.data, block.size, block.signature, block.next);
        total += pool.size;
        free += pool.largestFree;
    }
    TzkWexoDebugPrint("%s: number %d total %d free %d\n", op, static_cast<int>(pools.size()), total, free);
}

void DumpRoot(int root, bool locked) {
    const char* op = "TzkWexoDumpPools";
    if (root < 1 || root >= MemoryRootCount) {
        TzkWexoDebugPrint("%s: invalid root %d\n", op, root);
        // An invalid number falls back to slot 0, which holds no pools, so the array is not read
        // out of bounds and the listing still ends with a line of zero sums.
        root = 0;
    } else {
        TzkWexoDebugPrint("%s: root %d\n", op, root);
    }
    PrintRoot(locked ? SnapshotRoot(root) : ReadRoot(root, false));
}

}  // namespace

void TzkWexoDumpPools(int root) { DumpRoot(root, true); }

// Takes neither section 0 nor the pools' locks, so the caller has to keep the chain from changing
// meanwhile.
void DumpPoolsUnlocked(int root) { DumpRoot(root, false); }

void TzkWexoDumpAllPools() {
    std::vector<std::vector<PoolView>> roots = SnapshotAll();
    for (int root = 1; root < MemoryRootCount; ++root) {
        if (roots[root].empty())
            continue;
        TzkWexoDebugPrint("%s: root %d\n", "TzkWexoDumpPools", root);
        PrintRoot(roots[root]);
    }
}

// Takes a snapshot of all roots even when the query selects one, and filters while writing. When a
// key is repeated, the last readable value counts.
void DebugPoolForm(EXTENSION_CONTROL_BLOCK* ecb, const char* query, TagWriter writer) {
    int selectedRoot = 0;
    unsigned long selectedPool = 0;
    bool poolSelected = false;
    if (query) {
        std::string text(query);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find_first_of("&\r\n", start);
            if (end == std::string::npos)
                end = text.size();
            std::string key = text.substr(start, end - start);
            int number = 0;
            void* address = nullptr;
            // The query counts roots from 0: Root=0 selects root 1 and Root=5 selects root 6.
            // Root=-1 gives 0, which shows all roots, as if the key were absent.
            if (std::sscanf(key.c_str(), "Root=%d", &number) == 1)
                selectedRoot = number + 1;
            else if (std::sscanf(key.c_str(), "Pool=%p", &address) == 1) {
                // The address is only compared with those in the snapshot. The separate flag lets
                // an address of 0 filter as well, where it matches no pool.
                selectedPool = Hex(address);
                poolSelected = true;
            }
            start = end + 1;
        }
    }
    std::vector<std::vector<PoolView>> roots = SnapshotAll();
    for (int root = 1; root < MemoryRootCount; ++root) {
        const std::vector<PoolView>& pools = roots[root];
        if (pools.empty())
            continue;
        if (selectedRoot != 0 && selectedRoot != root)
            continue;
        writer(ecb, "Memory Root %d\r\n", root);
        int total = 0, free = 0;
        for (size_t index = 0; index < pools.size(); ++index) {
            const PoolView& pool = pools[index];
            // The sums are taken before the filter, so they cover the whole root even when one
            // pool is shown.
            total += pool.size;
            free += pool.largestFree;
            if (poolSelected && pool.pool != selectedPool)
                continue;
            writer(ecb,
                   "\r\n  Pool[%2d] is %016lX group %016lX\r\n  Name <b>%s</b> Size <b>%5d</b> bytes\r\n  Source "
                   "<b>%s#%d</b> accessed the pool on <b>%s</b>\r\n  Largest free block in pool is <b>%5d</b> "
                   "bytes\r\n",
                   static_cast<int>(index), pool.pool, GroupHex(pool.group), pool.name.c_str(), pool.size,
                   pool.hasSource ? pool.source.c_str() : "unknown", pool.line, TimeText(pool.time).c_str(),
                   pool.largestFree);
            for (const BlockView& block : pool.blocks) {
                std::string when = block.time ? TimeText(block.time) : "[unknown]";
                if (std::strcmp(block.signature, "used") == 0)
                    writer(ecb,
                           "      %4.4s <a href='dbgdump.htm?Address=%016lX&Size=%d'   title='Block = %016lX Data = "
                           "%016lX'>%5d</a> bytes <b>%12s#%-5d</b> %s\r\n",
                           block.signature, block.data, block.size, block.block, block.data, block.size,
                           block.source.c_str(), block.line, when.c_str());
                else
                    writer(ecb,
                           "      <b>%4.4s</b> <b title='Block = %016lX Data = %016lX'>%5d</b> bytes <b>%12s#%-5d</b> "
                           "%s\r\n",
                           block.signature, block.block, block.data, block.size, block.source.c_str(), block.line,
                           when.c_str());
            }
        }
        // Written once per root with that root's sums, and left out when a single root was chosen.
        if (selectedRoot == 0)
            writer(ecb, "\r\n  Total Memory in all pools = %d\r\n  Total Free Memory in all pools = %d\r\n\n", total,
                   free);
    }
}

// Writes script statements that fill the arrays MemoryPool and MemoryRoot. Pools are numbered
// across all roots, and roots are renumbered from 0 with empty ones left out, so the arrays have
// no gaps: if only roots 1 and 3 hold pools, they become 0 and 1.
void DumpMemoryObjects(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer) {
    std::vector<std::vector<PoolView>> roots = SnapshotAll();
    int rootNumber = 0;
    int poolNumber = 0;
    for (int root = 1; root < MemoryRootCount; ++root) {
        const std::vector<PoolView>& pools = roots[root];
        if (pools.empty())
            continue;
        int total = 0, free = 0;
        for (const PoolView& pool : pools) {
            writer(ecb,
                   "MemoryPool[%d] = new "
                   "ObjectMemoryPool(\r\n%d,\r\n\"%016lX\",\r\n\"%016lX\",\r\n%d,\r\n%d,\r\n\"%s\");\r\n",
                   poolNumber++, rootNumber, pool.pool, GroupHex(pool.group), pool.size, pool.largestFree,
                   pool.name.c_str());
            total += pool.size;
            free += pool.largestFree;
        }
        writer(ecb, "MemoryRoot[%d] = new ObjectMemoryRoot(\r\n%d,\r\n%d);\r\n", rootNumber, total, free);
        ++rootNumber;
    }
    writer(ecb, "\r\nMemoryRootCount = %d;\r\nMemoryPoolCount = %d;\r\n\r\n", rootNumber, poolNumber);
}
