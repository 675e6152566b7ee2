/*
 * Exercises the pooled allocator from outside through its allocate, release, clear and check
 * calls, and from inside by reading the block headers and links it leaves behind. A root number
 * selects a chain of pools. Each pool belongs to a group and holds an area of 32-byte-aligned
 * blocks, reached from a base block that heads the free list. The fixture keeps one root word and
 * one group word, which the first allocation fills in and teardown uses to give the pools back.
 * Later tests walk whole pools after random or multi-threaded work. The last ones run fatal misuse
 * in a child process and read the trace it leaves.
 */
#include "webserver/core/MemoryPool.h"
#include "webserver/core/MemoryPoolLayout.h"

#include "testsupport/webserver/CapturingWriter.h"
#include "webserver/os/OSFiles.h"
#include "webserver/core/PoolText.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/webserver/TextFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {

// The header sits directly in front of the data pointer, so stepping back one MemoryBlock reaches
// it. This only means something for a pointer the pool handed out, not for one into the middle of
// a block.
const MemoryBlock* Header(const void* data) { return static_cast<const MemoryBlock*>(data) - 1; }

bool AllZero(const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i])
            return false;
    return true;
}

// One owner of a root and a group, as a request or a server instance is.
class MemoryPools : public ::testing::Test {
protected:
    // Zero means that no root has been taken yet. The first successful allocation writes the
    // chosen root here, and later allocations then stay in it.
    int root = 0;
    // MemoryGroupNew asks for a fresh group. The allocation replaces it with the real group
    // number, so later calls through the same word join that group.
    int group = MemoryGroupNew;

    void* Allocate(size_t size) { return TzkWexoCallocMemory(&root, &group, 1, size, "test", __LINE__); }
    void Free(void* data) { TzkWexoFreeMemory(data, "test", __LINE__); }
    // Walks the root's chain from its head, so index 0 is the first pool. An index past the end
    // gives null, which lets callers loop until the chain runs out.
    MemoryPool* Pool(int index = 0) {
        MemoryPool* pool = MemoryRoot[root].pools;
        while (pool && index-- > 0)
            pool = pool->next;
        return pool;
    }
    // The base block holds no data. Its size field carries the pool's largest-free figure, which
    // equals the pool size when everything is free.
    uint32_t LargestFree(MemoryPool* pool) { return BaseBlock(pool)->size; }
    // A root still at zero owns nothing and is skipped. A test that releases the shared root
    // itself must set it back to zero first, or the pools would be released a second time here.
    void TearDown() override {
        if (root)
            TzkWexoFreePools(root, "test", __LINE__);
    }
};

TEST_F(MemoryPools, ZeroBytesReturnNothingAndTakeNoRoot) {
    // Either factor being zero makes the request empty. Both words must then stay untouched, so an
    // empty request costs the owner neither a root nor a group.
    EXPECT_EQ(TzkWexoCallocMemory(&root, &group, 0, 16, "test", __LINE__), nullptr);
    EXPECT_EQ(TzkWexoCallocMemory(&root, &group, 16, 0, "test", __LINE__), nullptr);
    EXPECT_EQ(root, 0);
    EXPECT_EQ(group, MemoryGroupNew);
}

// Replacing a pooled text by itself (or by a part of itself) copies before
// the old value is released.
TEST_F(MemoryPools, ReplacedTextMayBeTheOldValue) {
    char* value = TzkWexoDuplicateString("first value", &root, &group, "test", __LINE__);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(TzkWexoReplaceString(&value, value, &root, &group, "test", __LINE__), "first value");
    // The source here points into the block being replaced: "first value" plus 6 characters is
    // "value". Releasing the old block before copying would read memory already given back.
    EXPECT_STREQ(TzkWexoReplaceString(&value, value + 6, &root, &group, "test", __LINE__), "value");
    // A null source releases the old text and leaves the pointer null, so nothing stale remains
    // for the owner to use.
    EXPECT_EQ(TzkWexoReplaceString(&value, nullptr, &root, &group, "test", __LINE__), nullptr);
    EXPECT_EQ(value, nullptr);
}

TEST_F(MemoryPools, BlocksAreRoundedTo32BytesAndZeroed) {
    const struct {
        size_t asked;
        // The size stored in the header is the request rounded up to a multiple of 32, without the
        // header: 33 becomes 64 and 100 becomes 128.
        uint32_t block;
    } cases[] = {{1, 32}, {32, 32}, {33, 64}, {100, 128}};
    for (const auto& c : cases) {
        void* data = Allocate(c.asked);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(Header(data)->size, c.block) << c.asked;
        EXPECT_EQ(std::memcmp(Header(data)->signature, "used", 4), 0);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
        // Checks the rounded size, not just the bytes asked for, so the padding at the end of a
        // block must be zero too.
        EXPECT_TRUE(AllZero(data, c.block));
    }
    EXPECT_NE(root, 0);
    EXPECT_NE(group, MemoryGroupNew);
    // All four small requests came through the same root and group words, so they must share one
    // pool.
    EXPECT_EQ(TzkWexoPoolCount(root), 1);
}

TEST_F(MemoryPools, FreeBlockIsSplitOnlyWhenMoreThan64BytesAreLeft) {
    // The hole is 192 bytes, then 224. Taking 128 leaves 64, which is handed out with the block,
    // or 96, which becomes a 32-byte header and a free block of 64.
    for (uint32_t extra : {64u, 96u}) {
        SCOPED_TRACE(extra);
        const uint32_t wanted = 128;
        void* hole = Allocate(wanted + extra);
        // A used block behind the hole keeps it from merging with the free rest of the pool, so
        // its size stays exactly what this round needs.
        void* guard = Allocate(32);
        Free(hole);
        // The header in front is left intact, so the free list still works. The dirt shows that
        // allocation itself must zero the block and cannot rely on what was done at release.
        std::memset(hole, 0xAB, wanted + extra);  // dirt in the free block's data

        void* data = Allocate(wanted);
        ASSERT_EQ(data, hole);
        if (extra == 64) {
            EXPECT_EQ(Header(data)->size, wanted + extra);
            // Without a split the caller owns all 192 bytes, so the 64 beyond the request must be
            // cleared as well.
            EXPECT_TRUE(AllZero(data, wanted + extra));
        } else {
            EXPECT_EQ(Header(data)->size, wanted);
            // The remainder's header starts right where the shortened block's data ends, 128 bytes
            // after the data pointer.
            const MemoryBlock* rest = reinterpret_cast<const MemoryBlock*>(static_cast<char*>(data) + wanted);
            EXPECT_EQ(std::memcmp(rest->signature, "free", 4), 0);
            EXPECT_EQ(rest->size, 64u);
            EXPECT_TRUE(AllZero(data, wanted));
        }
        Free(data);
        Free(guard);
    }
}

TEST_F(MemoryPools, PoolSizeFollowsTheLargestRequest) {
    const struct {
        size_t asked;
        // A pool has at least 65536 bytes, and a request of exactly that size still fits. One byte
        // more rounds up to 65568, and the expected 131104 is that plus another 65536.
        uint32_t poolSize;
    } cases[] = {{100, 65536}, {65536, 65536}, {65537, 131104}};
    for (const auto& c : cases) {
        // Each case needs a root and group of its own, because an existing pool with room could
        // otherwise serve the request and hide the size chosen for a new one.
        int ownRoot = 0, ownGroup = MemoryGroupNew;
        void* data = TzkWexoCallocMemory(&ownRoot, &ownGroup, 1, c.asked, "test", __LINE__);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(MemoryRoot[ownRoot].pools->size, c.poolSize) << c.asked;
        TzkWexoFreePools(ownRoot, "test", __LINE__);
    }
}

TEST_F(MemoryPools, NeighboursMergeInEitherOrder) {
    for (bool firstThenSecond : {true, false}) {
        SCOPED_TRACE(firstThenSecond);
        void* a = Allocate(64);
        void* b = Allocate(64);
        // Keeps the merged pair apart from the free remainder of the pool until it is released
        // further down.
        void* guard = Allocate(64);
        Free(firstThenSecond ? a : b);
        Free(firstThenSecond ? b : a);
        EXPECT_EQ(std::memcmp(Header(a)->signature, "free", 4), 0);
        // The two data areas join, and the second block's 32-byte header turns into data as well,
        // which gives 160 bytes.
        EXPECT_EQ(Header(a)->size, 64u + 64u + 32u);
        // The merged block heads the free list.
        MemoryBlock* base = BaseBlock(Pool());
        // Links are stored as distances from the block that holds them, not as pointers.
        // LinkTarget turns one back into an address, forwards when its last argument is true.
        EXPECT_EQ(LinkTarget(base, base->next, true), Header(a));
        Free(guard);
        // Everything free again: one block of the whole pool.
        EXPECT_EQ(LargestFree(Pool()), Pool()->size);
        EXPECT_EQ(Header(a)->size, Pool()->size);
    }
}

TEST_F(MemoryPools, ClearedGroupsPoolIsReusedByTheNextGroup) {
    void* first = Allocate(200);
    Allocate(300);
    // Kept aside because the group word is reset below, and the next group must get a different
    // number even though it reuses the same pool.
    int cleared = group;
    TzkWexoClearPool(root, cleared, "test", __LINE__);
    MemoryPool* pool = Pool();
    EXPECT_EQ(pool->group, MemoryGroupNew);
    EXPECT_STREQ(pool->name, "Free Pool");
    EXPECT_EQ(LargestFree(pool), pool->size);

    group = MemoryGroupNew;
    void* again = Allocate(200);
    EXPECT_EQ(again, first);
    EXPECT_EQ(Pool(), pool);
    EXPECT_NE(group, cleared);
    EXPECT_EQ(TzkWexoPoolCount(root), 1);
}

TEST_F(MemoryPools, NewGroupsNeverShareMemory) {
    int firstGroup = MemoryGroupNew, secondGroup = MemoryGroupNew;
    char* a = static_cast<char*>(TzkWexoCallocMemory(&root, &firstGroup, 1, 64, "test", __LINE__));
    char* b = static_cast<char*>(TzkWexoCallocMemory(&root, &secondGroup, 1, 64, "test", __LINE__));
    ASSERT_NE(firstGroup, secondGroup);
    EXPECT_NE(firstGroup, 0);
    EXPECT_EQ(TzkWexoPoolCount(root), 2);
    std::memset(b, 'x', 64);
    TzkWexoClearPool(root, firstGroup, "test", __LINE__);
    // The first group's block is no longer valid after the clear, while the second group's block
    // and its contents must survive in the same root.
    EXPECT_FALSE(TzkWexoCheckMemory(a, "test", __LINE__));
    EXPECT_TRUE(TzkWexoCheckMemory(b, "test", __LINE__));
    EXPECT_EQ(b[0], 'x');
    EXPECT_EQ(b[63], 'x');
}

TEST_F(MemoryPools, SharedGroupIsKeptAndZeroIsNeverClearedAsAWhole) {
    // Zero is a group number in its own right here, unlike MemoryGroupNew, so the allocation
    // leaves the word as it is.
    int shared = 0;
    void* data = TzkWexoCallocMemory(&root, &shared, 1, 64, "test", __LINE__);
    EXPECT_EQ(shared, 0);
    // Neither zero nor MemoryGroupNew may clear anything, so the block allocated in group zero
    // must still check as valid afterwards.
    TzkWexoClearPool(root, 0, "test", __LINE__);
    TzkWexoClearPool(root, MemoryGroupNew, "test", __LINE__);
    EXPECT_TRUE(TzkWexoCheckMemory(data, "test", __LINE__));
}

TEST_F(MemoryPools, RootWordZeroTakesTheLowestFreeSlot) {
    int other = 0, otherGroup = MemoryGroupNew;
    Allocate(10);
    TzkWexoCallocMemory(&other, &otherGroup, 1, 10, "test", __LINE__);
    EXPECT_GT(other, root);
    int mine = root;
    TzkWexoFreePools(root, "test", __LINE__);
    // The fixture's root was just released and its number is about to be taken by another owner.
    // Zeroing the word keeps teardown from releasing it again.
    root = 0;
    EXPECT_EQ(TzkWexoPoolCount(mine), 0);
    int third = 0, thirdGroup = MemoryGroupNew;
    TzkWexoCallocMemory(&third, &thirdGroup, 1, 10, "test", __LINE__);
    EXPECT_EQ(third, mine);
    TzkWexoFreePools(third, "test", __LINE__);
    TzkWexoFreePools(other, "test", __LINE__);
}

// The instance's own records (a shared group) go to the group's own pools
// while they have room, from any thread, not to a pool that a request gave
// back earlier in the chain: that pool returns to the system, and a small
// block kept for long holds no pool of its own.
TEST_F(MemoryPools, ASharedGroupKeepsToItsOwnPoolsWhileTheyHaveRoom) {
    int shared = 7;
    Allocate(1000);  // a request's pool, first in the chain
    void* own = TzkWexoCallocMemory(&root, &shared, 1, 64, "test", __LINE__);
    ASSERT_EQ(TzkWexoPoolCount(root), 2);
    MemoryPool* ownPool = Pool(1);
    TzkWexoClearPool(root, group, "test", __LINE__);  // the request ends
    void* later = nullptr;
    // Joining at once makes the allocation sequential. Only the calling thread differs, which
    // shows that the choice of pool does not depend on it.
    std::thread([&] { later = TzkWexoCallocMemory(&root, &shared, 1, 64, "test", __LINE__); }).join();
    const char* area = reinterpret_cast<const char*>(BaseBlock(ownPool));
    EXPECT_GT(static_cast<const char*>(later), area);
    EXPECT_LT(static_cast<const char*>(later), area + PoolOverhead + ownPool->size);
    // This call takes a point in time, not an age. One second ahead of now lets the pool cleared a
    // moment ago count as idle already.
    TzkWexoReleaseIdlePools(time(nullptr) + 1, "test", __LINE__);
    EXPECT_EQ(TzkWexoPoolCount(root), 1);
    EXPECT_EQ(Pool(0), ownPool);
    EXPECT_TRUE(TzkWexoCheckMemory(own, "test", __LINE__));
    EXPECT_TRUE(TzkWexoCheckMemory(later, "test", __LINE__));
}

TEST_F(MemoryPools, IdlePoolReleaseCanRemoveTheFirstPool) {
    int firstGroup = MemoryGroupNew, secondGroup = MemoryGroupNew;
    TzkWexoCallocMemory(&root, &firstGroup, 1, 1000, "test", __LINE__);
    void* kept = TzkWexoCallocMemory(&root, &secondGroup, 1, 1000, "test", __LINE__);
    ASSERT_EQ(TzkWexoPoolCount(root), 2);
    MemoryPool* second = Pool(1);
    TzkWexoClearPool(root, firstGroup, "test", __LINE__);

    TzkWexoReleaseMemoryPool(60, "test", __LINE__);  // too young
    EXPECT_EQ(TzkWexoPoolCount(root), 2);
    // Backdates the cleared pool by 120 seconds, so it passes the 60-second limit without the test
    // having to wait.
    Pool(0)->time -= 120;
    TzkWexoReleaseMemoryPool(60, "test", __LINE__);
    EXPECT_EQ(TzkWexoPoolCount(root), 1);
    // The removed pool headed the chain, so the root must now start at the second one. The
    // allocation that follows shows the chain is still usable.
    EXPECT_EQ(Pool(0), second);
    EXPECT_TRUE(TzkWexoCheckMemory(kept, "test", __LINE__));
    EXPECT_NE(TzkWexoCallocMemory(&root, &secondGroup, 1, 100, "test", __LINE__), nullptr);
}

TEST_F(MemoryPools, CheckAndFreeAndClear) {
    char* data = static_cast<char*>(Allocate(100));
    int onHeap = 0;
    EXPECT_TRUE(TzkWexoCheckMemory(data, "test", __LINE__));
    // An address inside a live block is refused: the 32 bytes in front of it are zeroed data, not
    // a header marked as used.
    EXPECT_FALSE(TzkWexoCheckMemory(data + 32, "test", __LINE__));
    EXPECT_FALSE(TzkWexoCheckMemory(&onHeap, "test", __LINE__));
    EXPECT_FALSE(TzkWexoCheckMemory(nullptr, "test", __LINE__));

    FreeAndClear(&data, "test", __LINE__);
    EXPECT_EQ(data, nullptr);
    FreeAndClear(&data, "test", __LINE__);         // nothing to release
    TzkWexoFreeMemory(nullptr, "test", __LINE__);  // reported, not fatal
}

TEST_F(MemoryPools, NamedGroupLendsItsNameToItsNewPools) {
    Allocate(60000);
    TzkWexoNamePool(root, group, "Request", "test", __LINE__);
    EXPECT_STREQ(Pool()->name, "Request");
    // The first 60000 bytes leave 5504 of the 65536 once another header is taken off, so this
    // request has to open a new pool.
    Allocate(60000);  // does not fit: a second pool of the same group
    ASSERT_EQ(TzkWexoPoolCount(root), 2);
    EXPECT_STREQ(Pool(1)->name, "Request");
}

TEST_F(MemoryPools, DebugViewsListRootsPoolsAndBlocks) {
    void* data = Allocate(100);
    TzkWexoNamePool(root, group, "Viewed", "test", __LINE__);

    CapturedPage().clear();
    // The query counts roots from zero while the page prints them from one, so root 1 is asked for
    // as "Root=0&".
    std::string query = "Root=" + std::to_string(root - 1) + "&";
    DebugPoolForm(nullptr, query.c_str(), CapturingWriter);
    const std::string& page = CapturedPage();
    EXPECT_NE(page.find("Memory Root " + std::to_string(root) + "\r\n"), std::string::npos);
    EXPECT_NE(page.find("Name <b>Viewed</b> Size <b>65536</b> bytes"), std::string::npos);
    char link[128];
    // The link carries the block's rounded size, so the request for 100 bytes shows up as 128.
    std::snprintf(link, sizeof link, "dbgdump.htm?Address=%016lX&Size=128'", Hex(data));
    EXPECT_NE(page.find(link), std::string::npos) << page;
    EXPECT_EQ(page.find("Total Memory in all pools"), std::string::npos);

    CapturedPage().clear();
    DumpMemoryObjects(nullptr, CapturingWriter);
    EXPECT_NE(CapturedPage().find("\"Viewed\");\r\n"), std::string::npos);
    EXPECT_NE(CapturedPage().find("MemoryRootCount = "), std::string::npos);
}

// The layout rules of one pool: blocks tile the area, previous links point
// at the physical neighbour, the free list holds exactly the free blocks in
// address order, no two free blocks touch, and the largest-free figure is at
// least the largest free block.
::testing::AssertionResult PoolIsSound(MemoryPool* pool) {
    MemoryBlock* base = BaseBlock(pool);
    std::vector<MemoryBlock*> freeBlocks;
    uint64_t total = 0;
    uint32_t largest = 0;
    // The first block's previous link leads to the base block, so the walk starts with that as the
    // expected neighbour.
    MemoryBlock* previous = base;
    bool previousFree = false;
    char* end = AreaEnd(pool);
    int count = 0;
    for (MemoryBlock* block = FirstBlock(pool); reinterpret_cast<char*>(block) < end;
         block = LinkTarget(block, BlockHeaderSize + block->size, true)) {
        bool isFree = HasSignature(block, "free");
        if (!isFree && !HasSignature(block, "used"))
            return ::testing::AssertionFailure() << "bad signature at block " << count;
        if (LinkTarget(block, block->previous, false) != previous)
            return ::testing::AssertionFailure() << "previous link of block " << count;
        if (block->size % 32 != 0)
            return ::testing::AssertionFailure() << "size of block " << count;
        if (isFree && previousFree)
            return ::testing::AssertionFailure() << "unmerged free neighbours at block " << count;
        if (isFree) {
            freeBlocks.push_back(block);
            largest = std::max(largest, block->size);
        }
        // The pool size excludes the first block's header but includes the later ones. Blocks of
        // 128 and 65376 add up to 128 + 65376 + 32 = 65536.
        total += block->size + (count ? 32 : 0);
        previous = block;
        previousFree = isFree;
        ++count;
    }
    if (total != pool->size)
        return ::testing::AssertionFailure() << "blocks add up to " << total << " in a pool of " << pool->size;
    std::vector<MemoryBlock*> listed;
    // A next link of zero ends the free list. The base block is only the head and is not listed
    // itself.
    for (MemoryBlock* block = base; block->next;) {
        block = LinkTarget(block, block->next, true);
        listed.push_back(block);
    }
    // Comparing the vectors checks membership and order together, since the physical walk
    // collected the free blocks by ascending address.
    if (listed != freeBlocks)
        return ::testing::AssertionFailure() << "free list does not match the free blocks";
    if (base->size < largest)
        return ::testing::AssertionFailure() << "largest free " << base->size << " below " << largest;
    return ::testing::AssertionSuccess();
}

TEST_F(MemoryPools, RandomAllocationsAndReleasesKeepThePoolSound) {
    // A fixed seed repeats the same sequence of steps on a given C library, so a failing step
    // number can be reproduced.
    srand(12345);
    std::vector<unsigned char*> live;
    for (int step = 0; step < 3000; ++step) {
        // An empty list forces an allocation, which also keeps the modulo below from dividing by
        // zero. Otherwise about two steps in three allocate, up to 300 live blocks.
        bool allocate = live.empty() || (live.size() < 300 && rand() % 3 != 0);
        if (allocate) {
            size_t size = 1 + static_cast<size_t>(rand() % 400);
            auto* data = static_cast<unsigned char*>(Allocate(size));
            ASSERT_TRUE(AllZero(data, size));
            // Filling each block leaves dirt behind for when it is released, so the zero check
            // above also covers reused memory.
            std::memset(data, 0x5A, size);
            live.push_back(data);
        } else {
            size_t index = static_cast<size_t>(rand()) % live.size();
            Free(live[index]);
            live.erase(live.begin() + static_cast<long>(index));
        }
        for (MemoryPool* pool = Pool(); pool; pool = pool->next)
            ASSERT_TRUE(PoolIsSound(pool)) << "step " << step;
    }
    for (unsigned char* data : live)
        Free(data);
    for (MemoryPool* pool = Pool(); pool; pool = pool->next) {
        ASSERT_TRUE(PoolIsSound(pool));
        // With every block released, merging must have brought each pool back to a single free
        // block of its full size.
        EXPECT_EQ(LargestFree(pool), pool->size);
    }
}

TEST_F(MemoryPools, OwnersOnManyThreadsKeepTheirOwnMemory) {
    // The root word must be set before the threads start. If it were still zero, they would all be
    // taking a root through the same shared word.
    Allocate(1);  // takes the shared root
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this, t, &failures] {
            for (int round = 0; round < 50; ++round) {
                // A fresh group each round gives every thread pools that no other owner allocates
                // from, and the clear at the end of the round returns them for reuse.
                int ownGroup = MemoryGroupNew;
                std::vector<unsigned char*> blocks;
                for (int i = 0; i < 40; ++i) {
                    size_t size = 16 + static_cast<size_t>((i * 37 + t) % 700);
                    auto* data =
                        static_cast<unsigned char*>(TzkWexoCallocMemory(&root, &ownGroup, 1, size, "test", __LINE__));
                    // The mark is never zero, so a block that another thread cleared or was handed
                    // as fresh memory shows up as a mismatch.
                    std::memset(data, t + 1, size);
                    blocks.push_back(data);
                    if (i % 5 == 4)
                        TzkWexoFreeMemory(blocks[i - 2], "test", __LINE__), blocks[i - 2] = nullptr;
                }
                for (unsigned char* data : blocks)
                    if (data && data[0] != t + 1)
                        ++failures[t];
                TzkWexoClearPool(root, ownGroup, "test", __LINE__);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(failures[t], 0) << t;
}

// Clearing a group leaves the pool's area as a new pool's: one free block
// header and zeros, whatever was allocated, written and released before.
TEST_F(MemoryPools, ClearedPoolIsZeroBehindItsOneFreeBlock) {
    const struct {
        int blocks;
        // With 3, blocks 37 and 36 go one after the other while 38 stays live, so the clear meets
        // merged holes between used blocks. With 2, every block is already released.
        int releaseEvery;  // 0: none released
    } cases[] = {{1, 0}, {40, 0}, {40, 2}, {40, 3}, {200, 5}};
    for (const auto& c : cases) {
        group = MemoryGroupNew;
        std::vector<unsigned char*> blocks;
        for (int n = 0; n < c.blocks; ++n) {
            size_t size = 1 + static_cast<size_t>((n * 53) % 300);
            auto* data = static_cast<unsigned char*>(Allocate(size));
            std::memset(data, 0xA5, size);
            blocks.push_back(data);
        }
        // Releases in both orders, so that blocks merge forwards and back.
        if (c.releaseEvery)
            for (int n = c.blocks - 1; n >= 0; --n)
                if (n % c.releaseEvery == 0 || n % c.releaseEvery == 1)
                    Free(blocks[static_cast<size_t>(n)]);
        TzkWexoClearPool(root, group, "test", __LINE__);
        for (MemoryPool* pool = Pool(); pool; pool = pool->next) {
            MemoryBlock* first = FirstBlock(pool);
            ASSERT_TRUE(HasSignature(first, "free")) << c.blocks;
            EXPECT_EQ(first->size, pool->size);
            // The only free block is also the last in the list, so its next link must be zero.
            EXPECT_EQ(first->next, 0u);
            EXPECT_TRUE(AllZero(BlockData(first), pool->size)) << c.blocks << " " << c.releaseEvery;
        }
    }
}

// Idle pools go back to the system while other threads allocate, release
// and clear in the same root: nobody loses memory it holds or touches a
// pool that is gone (the sanitizer build sees the latter).
TEST_F(MemoryPools, IdlePoolsGoWhileOtherOwnersWork) {
    Allocate(1);  // takes the shared root
    // Atomic because the main thread polls it while the workers are still running.
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    std::vector<int> failures(6, 0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([this, t, &failures, &finished] {
            for (int round = 0; round < 100; ++round) {
                int ownGroup = MemoryGroupNew;
                std::vector<unsigned char*> blocks;
                for (int i = 0; i < 30; ++i) {
                    // Sizes run from 16 to 3015 bytes and shift with the thread and the round, so
                    // the owners fill their pools differently each time.
                    size_t size = 16 + static_cast<size_t>((i * 131 + t * 17 + round) % 3000);
                    auto* data =
                        static_cast<unsigned char*>(TzkWexoCallocMemory(&root, &ownGroup, 1, size, "test", __LINE__));
                    std::memset(data, t + 1, size);
                    blocks.push_back(data);
                    if (i % 4 == 3)
                        TzkWexoFreeMemory(blocks[i - 1], "test", __LINE__), blocks[i - 1] = nullptr;
                }
                for (unsigned char* data : blocks)
                    if (data && (data[0] != t + 1 || !TzkWexoCheckMemory(data, "test", __LINE__)))
                        ++failures[t];
                TzkWexoClearPool(root, ownGroup, "test", __LINE__);
            }
            ++finished;
        });
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (finished < 6 && std::chrono::steady_clock::now() < end) {
        // A limit 10 seconds ahead makes pools cleared just now count as idle, so releases keep
        // overlapping with the workers' allocations.
        TzkWexoReleaseIdlePools(static_cast<int64_t>(time(nullptr)) + 10, "test", __LINE__);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // An expectation rather than an assertion, because returning here would destroy threads that
    // are not joined yet, and that terminates the program.
    EXPECT_EQ(finished, 6) << "the threads did not finish";
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(failures[t], 0) << t;
    for (MemoryPool* pool = Pool(); pool; pool = pool->next)
        EXPECT_TRUE(PoolIsSound(pool));
}

// Pool failures end the process with status 1 and leave their message in the
// console trace file of the base directory.
class MemoryPoolDeathTest : public MemoryPools {
protected:
    // Each test gets its own directory, so the trace it reads holds only messages from its own
    // child processes.
    ScratchDir scratch;
    void SetUp() override { OSSetBaseDirectory(scratch.path.c_str()); }
    void TearDown() override {
        // The pools go first, while the base directory still points at the scratch directory, so a
        // failure during the release would be traced there.
        MemoryPools::TearDown();
        OSSetBaseDirectory(nullptr);
    }
    std::string ConsoleBug() { return ReadTextFile(scratch.File("console.bug")); }
};

TEST_F(MemoryPoolDeathTest, DoubleReleaseEndsTheProcess) {
    void* data = Allocate(64);
    Allocate(64);
    Free(data);
    // The statement runs in a child process. Its exit leaves this process and its pools as they
    // were, and only the trace file on disk carries the message back.
    EXPECT_EXIT(Free(data), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(ConsoleBug().find("TzkWexoFreeMemoryEx: already free"), std::string::npos) << ConsoleBug();
}

TEST_F(MemoryPoolDeathTest, DamagedSignatureEndsTheProcess) {
    void* data = Allocate(64);
    std::memcpy(const_cast<MemoryBlock*>(Header(data))->signature, "junk", 4);
    EXPECT_EXIT(Free(data), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(ConsoleBug().find("signature"), std::string::npos) << ConsoleBug();
    // The damage was done in this process, not just in the child, so it must be undone before
    // teardown releases the pool. The free list test restores its link for the same reason.
    std::memcpy(const_cast<MemoryBlock*>(Header(data))->signature, "used", 4);
}

TEST_F(MemoryPoolDeathTest, BrokenFreeListEndsTheProcess) {
    Allocate(64);
    MemoryBlock* base = BaseBlock(Pool());
    uint32_t saved = base->next;
    // The link is damaged before the child starts, so the child inherits it and meets it when its
    // allocation searches the free list.
    base->next = 48;  // not a block boundary
    EXPECT_EXIT(Allocate(64), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(ConsoleBug().find("bad link"), std::string::npos) << ConsoleBug();
    base->next = saved;
}

TEST_F(MemoryPoolDeathTest, ImpossibleAllocationsEndTheProcess) {
    const struct {
        size_t count, size;
        int root;
        const char* message;
    } cases[] = {
        {SIZE_MAX / 2, 4, 0, "fail"},
        {1, 0x80000000u, 0, "fail"},
        {1, 16, 50, "root 50 out of range"},
        {1, 16, -3, "root -3 out of range"},
    };
    for (const auto& c : cases) {
        int ownRoot = c.root, ownGroup = MemoryGroupNew;
        EXPECT_EXIT(TzkWexoCallocMemory(&ownRoot, &ownGroup, c.count, c.size, "test", __LINE__),
                    ::testing::ExitedWithCode(1), "");
        EXPECT_NE(ConsoleBug().find(c.message), std::string::npos) << ConsoleBug();
        // Removes the trace so that the next case cannot pass on a message left by the one before
        // it.
        std::remove(scratch.File("console.bug").c_str());
    }
}

TEST_F(MemoryPoolDeathTest, NoFreeRootEndsTheProcess) {
    // No root is given back inside the loop, so the supply must run out within MemoryRootCount
    // takes. Only the child's table fills up.
    auto takeEveryRoot = [] {
        for (int i = 0; i < MemoryRootCount; ++i) {
            int ownRoot = 0, ownGroup = MemoryGroupNew;
            TzkWexoCallocMemory(&ownRoot, &ownGroup, 1, 16, "test", __LINE__);
        }
    };
    EXPECT_EXIT(takeEveryRoot(), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(ConsoleBug().find("no roots available"), std::string::npos) << ConsoleBug();
}

TEST_F(MemoryPoolDeathTest, ReleasingForeignMemoryEndsTheProcess) {
    Allocate(16);
    static char notPooled[64];
    // The offset keeps the 32 bytes where a header would be inside the array, so looking for one
    // reads valid memory.
    EXPECT_EXIT(Free(notPooled + 32), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(ConsoleBug().find("is not pool memory"), std::string::npos) << ConsoleBug();
}

}  // namespace
