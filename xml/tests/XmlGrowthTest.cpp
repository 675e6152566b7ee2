// Reading, writing, finding and streaming trees cost the same per
// attribute and per element however many an element holds or however deep
// the tree goes: eight times the work takes well under thirty-two times as
// long (a cost that grows with the square would take sixty-four times).
// Each size is timed by the CPU time of this thread, the least of several
// runs, so that other processes on a loaded machine add little to it; each
// smaller size takes some milliseconds, so that a moment's noise is small
// beside it, and the margin of four over a linear cost leaves room for what
// a loaded machine still adds (a larger tree's caches shared with another
// process).
#include "xml/Persistent.h"
#include "xml/XmlObject.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

namespace {

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The least CPU time of the work over a few runs; the set-up of each run
// (`prepare`) is not counted.
double LeastSeconds(const std::function<std::function<void()>()>& prepare) {
    double least = 1e9;
    for (int run = 0; run < 7; ++run) {
        std::function<void()> work = prepare();
        double start = ThreadSeconds();
        work();
        least = std::min(least, ThreadSeconds() - start);
    }
    return least;
}

std::string ManyAttributes(std::size_t count) {
    std::string text = "<e";
    for (std::size_t i = 0; i < count; ++i)
        text += " attribute" + std::to_string(i) + "=\"value " + std::to_string(i) + "\"";
    return text + "/>";
}

std::string ManyChildren(std::size_t count) {
    std::string text = "<e>";
    for (std::size_t i = 0; i < count; ++i)
        text += "<c n=\"" + std::to_string(i) + "\">text</c>";
    return text + "</e>";
}

std::string Nested(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += "<d a=\"1\">";
    for (std::size_t i = 0; i < depth; ++i)
        text += "</d>";
    return text;
}

struct GrowthCase {
    const char* what;
    std::size_t size;  // the smaller size; the larger is eight times it
    // The work for a size, made ready to run.
    std::function<std::function<void()>(std::size_t)> prepare;
};

// Parsing the text; the tree is destroyed outside the timed part.
std::function<std::function<void()>(std::size_t)> Parsing(std::string (*text)(std::size_t)) {
    return [text](std::size_t size) {
        auto source = std::make_shared<std::string>(text(size));
        auto tree = std::make_shared<XmlObject>();
        return [source, tree] { tree->Parse(source->c_str()); };
    };
}

std::function<std::function<void()>(std::size_t)> Writing(std::string (*text)(std::size_t)) {
    return [text](std::size_t size) {
        auto tree = std::make_shared<XmlObject>(text(size));
        return [tree] { EXPECT_FALSE(tree->GetXmlString().empty()); };
    };
}

TEST(XmlGrowth, EightTimesTheWorkTakesLessThanThirtyTwoTimesAsLong) {
    ScratchDir dir;
    const std::string streamFile = dir.File("tree.bin");
    const GrowthCase cases[] = {
        {"parse attributes of one element", 4000, Parsing(ManyAttributes)},
        {"parse children of one element", 4000, Parsing(ManyChildren)},
        {"parse nested elements", 100, Parsing(Nested)},
        {"write attributes of one element", 16000, Writing(ManyAttributes)},
        {"write children of one element", 16000, Writing(ManyChildren)},
        {"find every child by path and filter", 16000,
         [](std::size_t size) {
             auto tree = std::make_shared<XmlObject>(ManyChildren(size));
             return [tree, size] {
                 EXPECT_EQ(tree->FindMatchingObjects("c", "").size(), size);
                 EXPECT_NE(tree->FindFirstMatch("c[@n='7']", ""), nullptr);
             };
         }},
        {"read nested elements from an object stream", 100,
         [&streamFile](std::size_t size) {
             XmlObject tree(Nested(size));
             {
                 optstream out(streamFile.c_str());
                 out << static_cast<const Persistent&>(tree);
             }
             auto read = std::make_shared<XmlObject>();
             return [read, &streamFile] {
                 iptstream in(streamFile.c_str());
                 in >> static_cast<Persistent&>(*read);
             };
         }},
    };
    for (const GrowthCase& c : cases) {
        double small = LeastSeconds([&] { return c.prepare(c.size); });
        double large = LeastSeconds([&] { return c.prepare(8 * c.size); });
        std::printf("%s: %.6f s for %zu, %.6f s for %zu\n", c.what, small, c.size, large, 8 * c.size);
        EXPECT_LT(large, 32 * small) << c.what << ": " << small << " s for " << c.size << ", " << large << " s for "
                                     << 8 * c.size;
    }
}

// The names of a long start tag are found through an index: a name met
// again, in any case, still replaces the value in the first one's place,
// with values cut and converted as any.
TEST(XmlGrowth, ALongStartTagKeepsTheLastValueOfEachName) {
    std::string text = "<e";
    for (int i = 0; i < 100; ++i)
        text += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    text += " N7=\"last\" n99=\"a &amp; b\" n50=\"x\" N50=\"y\"/>";
    XmlObject element(text);
    ASSERT_EQ(element.GetNumberOfAttributes(), 100u);
    EXPECT_EQ(element.GetAttributeAt(7)->GetName(), "n7");
    EXPECT_EQ(element.GetAttributeAt(7)->GetValue(), "last");
    EXPECT_EQ(element.GetAttributeAt(99)->GetValue(), "a & b");
    EXPECT_EQ(element.GetAttributeAt(50)->GetValue(), "y");
    EXPECT_EQ(element.GetAttributeValue("N98"), "98");
}

// A tree read back from an object stream has its links and depths as the
// tree written: each element its parent, its depth one below it.
TEST(XmlGrowth, ATreeReadFromAStreamIsLinkedAtEveryDepth) {
    ScratchDir dir;
    const std::string file = dir.File("tree.bin");
    XmlObject tree(Nested(5));
    tree.GetObjectAt(0)->AddObject(NewElement("side"));
    {
        optstream out(file.c_str());
        out << static_cast<const Persistent&>(tree);
    }
    XmlObject read;
    iptstream in(file.c_str());
    in >> static_cast<Persistent&>(read);
    EXPECT_EQ(read.GetXmlString(), tree.GetXmlString());
    int depth = 0;
    for (const XmlObject* element = &read; element->GetNumberOfObjects() > 0; ++depth) {
        const XmlObject* child = element->GetObjectAt(0);
        EXPECT_EQ(child->GetParentObject(), element);
        EXPECT_EQ(child->GetDepth(), depth + 1);
        EXPECT_TRUE(child->GetXmlDeclaration().empty());
        element = child;
    }
    EXPECT_EQ(depth, 4);
}

}  // namespace
