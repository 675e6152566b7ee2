#include "xml/TreeMemory.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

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

TEST(TreeMemory, BlocksAboveTheLargestClassAreNotKept) {
    const std::size_t big = (4u << 20) + 1;
    void* block = TreeMemoryAllocate(big);
    static_cast<char*>(block)[big - 1] = 1;
    TreeMemoryRelease(block, big);
    TreeMemoryRelease(nullptr, 16);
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
