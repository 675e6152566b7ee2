#include "xml/TreeMemory.h"
#include "xml/TreeMemoryCache.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A tree read from text, as most trees are made.
XmlObject Tree(int children) {
    std::string text = "<root>";
    for (int i = 0; i < children; ++i)
        text += "<device name='disk" + std::to_string(i) + "'><property name='speed' value='100'/></device>";
    return XmlObject(text + "</root>");
}

struct SizeCase {
    std::size_t first;
    std::size_t second;  // a request of the same class
};

class TreeMemoryClasses : public testing::TestWithParam<SizeCase> {};

// A freed block serves the next request of its class on the same thread.
TEST_P(TreeMemoryClasses, FreedBlockIsUsedAgain) {
    const SizeCase& c = GetParam();
    void* block = TreeMemoryAllocate(c.first);
    static_cast<char*>(block)[c.first - 1] = 1;
    TreeMemoryRelease(block, c.first);
    void* again = TreeMemoryAllocate(c.second);
    static_cast<char*>(again)[c.second - 1] = 1;
    EXPECT_EQ(again, block);
    TreeMemoryRelease(again, c.second);
}

INSTANTIATE_TEST_SUITE_P(TreeMemory, TreeMemoryClasses,
                         testing::Values(SizeCase{1, 16}, SizeCase{72, 80}, SizeCase{1000, 1008}, SizeCase{1025, 1280},
                                         SizeCase{3000, 3072}, SizeCase{(3u << 20) + 1, 3u << 20 | 512u << 10}));

// A block above the largest class goes straight back to the heap: the
// thread keeps no more than before (a null block changes nothing either).
TEST(TreeMemory, BlocksAboveTheLargestClassAreNotKept) {
    const std::size_t big = (4u << 20) + 1;
    const std::size_t keptBefore = TreeMemoryThreadKept();
    void* block = TreeMemoryAllocate(big);
    static_cast<char*>(block)[big - 1] = 1;
    TreeMemoryRelease(block, big);
    EXPECT_EQ(TreeMemoryThreadKept(), keptBefore);
    TreeMemoryRelease(nullptr, 16);
    EXPECT_EQ(TreeMemoryThreadKept(), keptBefore);
    // The largest class itself is kept.
    const std::size_t largest = 4u << 20;
    TreeMemoryRelease(TreeMemoryAllocate(largest), largest);
    EXPECT_EQ(TreeMemoryThreadKept(), keptBefore + largest);
    TreeMemoryGiveBack();
}

// Threads that each free 14 MB of blocks and live on, in turn: the first
// keeps all of it, as a lone busy thread does, but together they keep no
// more than the process's limit; a thread that gives its cache back keeps
// nothing, and threads that end leave no room held.
TEST(TreeMemory, ThreadsTogetherKeepAtMostTheProcessLimit) {
    TreeMemoryGiveBack();
    const std::size_t heldBefore = TreeMemoryProcessHeld();
    const std::size_t blockSize = 2u << 20;
    const std::size_t blocksPerThread = 7;
    const int threadCount = 4;
    std::vector<std::size_t> kept(threadCount);
    std::size_t keptAfterGiveBack = 1;
    std::mutex lock;
    std::condition_variable changed;
    int turn = 0;       // the thread that frees its blocks now
    bool over = false;  // the threads may end
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            std::vector<void*> blocks;
            for (std::size_t b = 0; b < blocksPerThread; ++b)
                blocks.push_back(TreeMemoryAllocate(blockSize));
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return turn == t; });
            for (void* block : blocks)
                TreeMemoryRelease(block, blockSize);
            kept[t] = TreeMemoryThreadKept();
            ++turn;
            changed.notify_all();
            changed.wait(hold, [&] { return over; });
            if (t == 0) {
                TreeMemoryGiveBack();
                keptAfterGiveBack = TreeMemoryThreadKept();
            }
        });
    std::size_t heldTogether = 0;
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return turn == threadCount; });
        heldTogether = TreeMemoryProcessHeld();
        over = true;
        changed.notify_all();
    }
    for (std::thread& thread : threads)
        thread.join();
    std::size_t sum = 0;
    for (std::size_t bytes : kept)
        sum += bytes;
    EXPECT_EQ(heldBefore, 0u);
    EXPECT_EQ(kept[0], blockSize * blocksPerThread);
    EXPECT_GE(heldTogether, sum);
    EXPECT_LE(heldTogether, kTreeMemoryProcessLimit);
    EXPECT_LT(kept[threadCount - 1], blockSize * blocksPerThread);
    EXPECT_EQ(keptAfterGiveBack, 0u);
    // Threads that end give their room back.
    EXPECT_EQ(TreeMemoryProcessHeld(), heldBefore);
}

// A thread that gives its cache back keeps neither blocks nor strings, and
// keeps memory again from the next tree it drops.
TEST(TreeMemory, GiveBackFreesWhatTheThreadKeeps) {
    std::thread([] {
        const std::size_t heldBefore = TreeMemoryProcessHeld();
        {
            XmlObject tree("<e a='" + std::string(100, 'x') + "'/>");
            Tree(500);
        }
        const std::size_t kept = TreeMemoryThreadKept();
        EXPECT_GT(kept, 0u);
        EXPECT_GE(TreeMemoryProcessHeld(), heldBefore + kept);
        TreeMemoryGiveBack();
        EXPECT_EQ(TreeMemoryThreadKept(), 0u);
        EXPECT_EQ(TreeMemoryProcessHeld(), heldBefore);
        Tree(500);
        EXPECT_GT(TreeMemoryThreadKept(), 0u);
    }).join();
}

// Trees built on one thread and dropped on others, by threads that end
// with blocks in their caches: the sanitizers report any block that is lost
// or freed twice.
TEST(TreeMemory, TreesMoveBetweenThreadsThatEnd) {
    std::vector<XmlObject> built(4);
    std::vector<std::thread> builders;
    for (std::size_t i = 0; i < built.size(); ++i)
        builders.emplace_back([&built, i] {
            for (int round = 0; round < 3; ++round)
                built[i] = Tree(200 + static_cast<int>(i));
        });
    for (std::thread& thread : builders)
        thread.join();
    std::vector<std::thread> droppers;
    for (XmlObject& tree : built)
        droppers.emplace_back([&tree] {
            XmlObject copy(tree);
            tree = XmlObject();
            EXPECT_EQ(copy.GetNumberOfObjects() >= 200u, true);
        });
    for (std::thread& thread : droppers)
        thread.join();
    for (std::size_t i = 0; i < built.size(); ++i)
        EXPECT_EQ(built[i].GetNumberOfObjects(), 0u);
}

// An element that outlives the thread's cache (destroyed among the thread's
// last objects) gives its memory straight back.
TEST(TreeMemory, ElementsDestroyedAtThreadEndAreFreed) {
    std::thread([] {
        thread_local XmlObject late = Tree(50);
        Tree(50);  // fills the cache
        EXPECT_EQ(late.GetNumberOfObjects(), 50u);
    }).join();
}

// A long attribute value of a dropped tree gives its memory to the next
// long value of its class read on the same thread; values too long for
// any class are not kept. Either way the new tree holds its own text.
TEST(TreeMemory, LongStringsOfADroppedTreeServeTheNext) {
    struct LengthCase {
        std::size_t length;
        bool kept;
    };
    const LengthCase cases[] = {{16, true}, {23, true}, {24, true}, {40, true}, {135, true}, {151, false}};
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.length);
        const void* first = nullptr;
        {
            XmlObject tree("<e a='" + std::string(c.length, 'x') + "'/>");
            first = tree.GetAttributeAt(0)->GetValue().data();
        }
        const std::string value(c.length, 'y');
        XmlObject tree("<e a='" + value + "'/>");
        EXPECT_EQ(tree.GetAttributeAt(0)->GetValue(), value);
        if (c.kept) {
            EXPECT_EQ(tree.GetAttributeAt(0)->GetValue().data(), first);
        }
    }
}

// Long names, values and contents, read, set and copied, of trees dropped
// in any order and by threads that end with them in their reserve: each
// tree keeps its own text, and the sanitizers report any string lost or
// freed twice.
TEST(TreeMemory, LongStringsMoveBetweenTreesAndThreads) {
    auto longTree = [](int children, char fill) {
        std::string text = "<root>";
        for (int i = 0; i < children; ++i) {
            const std::string n = std::to_string(i);
            text += "<device name='" + std::string(16 + i % 140, fill) + n + "' caption='a &amp; b " +
                    std::string(static_cast<std::size_t>(i % 40), fill) + "'>" + std::string(20 + i % 30, fill) +
                    "</device>";
        }
        return XmlObject(text + "</root>");
    };
    auto check = [](const XmlObject& tree, char fill) {
        for (unsigned i = 0; i < tree.GetNumberOfObjects(); ++i) {
            const XmlObject* device = tree.GetObjectAt(i);
            EXPECT_EQ(device->GetAttributeValue("name"), std::string(16 + i % 140, fill) + std::to_string(i));
            EXPECT_EQ(device->GetAttributeValue("caption"), "a & b " + std::string(i % 40, fill));
            EXPECT_EQ(device->GetContent(), std::string(20 + i % 30, fill));
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const char fill = static_cast<char>('a' + t);
            XmlObject kept = longTree(300, fill);
            for (int round = 0; round < 3; ++round) {
                XmlObject copy(kept);
                copy.GetObjectAt(0)->SetContent(std::string(60, 'z'));
                kept = longTree(300 - round, fill);
                check(kept, fill);
            }
            check(longTree(50, fill), fill);
            thread_local XmlObject late = longTree(20, fill);
            EXPECT_EQ(late.GetNumberOfObjects(), 20u);
        });
    for (std::thread& thread : threads)
        thread.join();
}

}  // namespace
