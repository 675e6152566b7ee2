// The DOM over expat: loading files (well formed, broken, split text, too
// deep, expanding too far), searching by tag name, deep trees on a small
// stack, the hierarchy rules, and the loader's stack.
#include "webserver/services/dom/DomTree.h"
#include "testsupport/webserver/ExpandingEntities.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Loads XML texts through a temporary file, or builds trees by hand, and checks the nodes, the
// search results and the code in DOM_Exception. Document owns one document node for the length of
// a scope, and Load fills it from a string. DOM_Exception belongs to the thread and is set back to
// 0 when a document is created, so a test has to read it on the thread that made the call and
// before it creates another document. Tests of depth run their work through OnSmallStack, where
// recursion over the tree would run out of stack.
struct Document {
    DomNode* node = DomCreateDocument();
    // The first argument is the document a node belongs to, the second the node to free; here they
    // are the same. Nodes that are not attached to the tree have to be freed separately.
    ~Document() { DomFreeNode(node, node); }
};

// Hands the result back through a pointer, and removes the scratch directory on return; the tree
// does not need the file any more.
void Load(Document& document, const std::string& text, bool* loaded) {
    ScratchDir scratch;
    std::string path = scratch.File("doc.xml");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // DomLoad opens the path.
    std::ofstream(path, std::ios::binary) << text;
    *loaded = DomLoad(document.node, path.c_str());
}

TEST(DomLoad, TwoTopLevelElementsFailWithTheParserCodeAndKeepTheTreeBefore) {
    Document document;
    // Starts as true so that the false below must have come from the load.
    bool loaded = true;
    Load(document, "<A x=\"1\"><B/></A><C/>", &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(DOM_Exception, DomXmlParseErr);
    ASSERT_NE(document.node->DocumentElement, nullptr);
    EXPECT_STREQ(document.node->DocumentElement->Name, "A");
    EXPECT_STREQ(document.node->DocumentElement->FirstChild->Name, "B");
    // The document keeps A alone; the second top-level element was refused and not attached.
    EXPECT_EQ(document.node->ChildNodes->Length, 1u);
}

TEST(DomLoad, MissingFileOrArgumentsGiveTheirCodes) {
    Document document;
    EXPECT_FALSE(DomLoad(document.node, "/nonexistent/doc.xml"));
    EXPECT_EQ(DOM_Exception, DomSystemErr);
    // Creating a document clears the code left by the failed load, as the next line checks.
    Document other;
    EXPECT_EQ(DOM_Exception, 0);
    EXPECT_FALSE(DomLoad(nullptr, "x"));
    EXPECT_EQ(DOM_Exception, DomNullPointerErr);
}

TEST(DomLoad, TagNameSearchIncludesTheDocumentElementAndGoesDepthFirst) {
    Document document;
    bool loaded = false;
    Load(document,
         "<?pi data?><PROPERTY NAME=\"top\"><!-- note --><X><PROPERTY NAME=\"a\"><PROPERTY NAME=\"b\"/></PROPERTY>"
         "</X><PROPERTY NAME=\"c\"/></PROPERTY>",
         &loaded);
    ASSERT_TRUE(loaded);
    // Starts from the document node, so the top element itself is part of the result.
    DomNodeList* list = DomGetElementsByTagName(document.node, "PROPERTY");
    ASSERT_NE(list, nullptr);
    std::string names;
    for (unsigned i = 0; i < list->Length; ++i) {
        char* name = DomGetAttribute(DomItem(list, i), "NAME");
        names += std::string(name) + " ";
        // DomGetAttribute returns an allocated copy which the caller frees, and this holds for the
        // empty string of a missing attribute too.
        std::free(name);
    }
    EXPECT_EQ(names, "top a b c ");
    // The list has the items 0 to 3; an index past the end gives null.
    EXPECT_EQ(DomItem(list, 4), nullptr);
    // Frees the list but not the nodes in it, which the checks below still use.
    DomFreeNodeList(list);
    // Attribute names are compared with case: the element has NAME, so "name" is missing and gives
    // an empty string, not null.
    char* none = DomGetAttribute(document.node->DocumentElement, "name");
    EXPECT_STREQ(none, "");
    std::free(none);
    EXPECT_EQ(document.node->FirstChild->Type, DomProcessingInstructionNode);
    EXPECT_EQ(document.node->DocumentElement->FirstChild->Type, DomCommentNode);
}

TEST(DomLoad, ValueTextDeliveredInPiecesIsReadWhole) {
    // The parser may hand over one text in several calls, at entity references or between buffers.
    // The second value has 8190 + 1 + 9000 = 17191 characters; its null in place of an expected
    // text means that the text is built in the loop.
    struct Case {
        const char* name;
        std::string value;
        const char* expected;
    } cases[] = {
        {"entity references", "a&amp;b&lt;c&#65;d", "a&b<cAd"},
        {"across reads", std::string(8190, 'x') + "&quot;" + std::string(9000, 'y'), nullptr},
    };
    for (const Case& c : cases) {
        Document document;
        bool loaded = false;
        Load(document, "<PROPERTY NAME=\"p\"><VALUE>" + c.value + "</VALUE></PROPERTY>", &loaded);
        ASSERT_TRUE(loaded) << c.name;
        const char* value = GetPropertyValue(document.node->DocumentElement);
        ASSERT_NE(value, nullptr) << c.name;
        std::string expected = c.expected ? c.expected : std::string(8190, 'x') + "\"" + std::string(9000, 'y');
        EXPECT_EQ(value, expected) << c.name;
        // However many pieces arrived, VALUE must hold one text node: a reader that takes the
        // first child alone would otherwise lose the rest.
        EXPECT_EQ(document.node->DocumentElement->FirstChild->ChildNodes->Length, 1u) << c.name;
    }
}

// An element's attributes are appended without a search (their time is
// bench/dom_attributes_bench's): 100,000 of them load whole and in their
// order; the parser still refuses one named twice.
TEST(DomLoad, ManyAttributesLoadInTheirOrder) {
    constexpr int Count = 100000;
    std::string text = "<MESSAGE ID=\"1\"";
    for (int n = 0; n < Count; ++n)
        text += " a" + std::to_string(n) + "=\"x" + std::to_string(n) + "\"";
    text += "/>";
    Document document;
    bool loaded = false;
    Load(document, text, &loaded);
    ASSERT_TRUE(loaded);
    DomNode* message = document.node->DocumentElement;
    // One more than Count, for the ID that stands in front of the numbered attributes.
    ASSERT_EQ(message->Attributes->Length, static_cast<unsigned>(Count + 1));
    EXPECT_STREQ(message->Attributes->First->Node->Name, "ID");
    EXPECT_STREQ(message->Attributes->Last->Node->Name, "a99999");
    EXPECT_STREQ(message->Attributes->Last->Node->Value, "x99999");
    char* id = DomGetAttribute(message, "ID");
    EXPECT_STREQ(id, "1");
    std::free(id);

    // Appending without a search means the tree does not notice a repeated name itself; this load
    // checks that the parser does.
    Document twice;
    Load(twice, "<MESSAGE ID=\"1\" a=\"1\" a=\"2\"/>", &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(DOM_Exception, DomXmlParseErr);
}

// CPU time of the calling thread, so time spent waiting or in other threads does not count.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The least CPU time of this thread that loading the file takes, over a
// few runs, so that other processes on a loaded machine add little to it.
double LeastLoadSeconds(const std::string& path) {
    // Larger than any real run, so the first measurement replaces it.
    double least = 1e9;
    for (int run = 0; run < 3; ++run) {
        // Each run gets a fresh document, and creating and freeing it lie outside the measured
        // span.
        DomNode* document = DomCreateDocument();
        double start = ThreadSeconds();
        bool loaded = DomLoad(document, path.c_str());
        least = std::min(least, ThreadSeconds() - start);
        DomFreeNode(document, document);
        EXPECT_TRUE(loaded);
    }
    return least;
}

// A start tag of many long attributes loads in about the time of a file of
// the same size whose attributes stand in as many elements: the file is not
// fed to the parser in blocks, each of which would make it scan the
// unfinished tag again (fed in blocks of 8 KiB, the one tag took about a
// hundred times as long; read whole, about twice, as the parser keeps the
// tag's values until its end). Both files are the same size and make as
// many nodes, so caches, page faults and a loaded machine weigh on both
// alike; the margin of sixteen leaves room for the rest.
TEST(DomLoad, AStartTagOfManyAttributesLoadsInLinearTime) {
    ScratchDir scratch;
    // 2048 attributes of 4000 characters each make files of a little over 8 MB.
    const int count = 2048;
    const std::string value(4000, 'v');
    std::string oneTag = "<MESSAGE ID=\"1\"";
    std::string elements = "<MESSAGE ID=\"1\">";
    for (int a = 0; a < count; ++a) {
        // The same attribute text goes into both files; the second adds just the few characters of
        // its element tags.
        std::string attribute = " a" + std::to_string(a) + "=\"" + value + "\"";
        oneTag += attribute;
        elements += "<e" + attribute + "/>";
    }
    oneTag += "/>";
    elements += "</MESSAGE>";
    const std::string tagPath = scratch.File("tag.xml");
    const std::string elementsPath = scratch.File("elements.xml");
    std::ofstream(tagPath, std::ios::binary) << oneTag;
    std::ofstream(elementsPath, std::ios::binary) << elements;
    double tagSeconds = LeastLoadSeconds(tagPath);
    double elementSeconds = LeastLoadSeconds(elementsPath);
    std::printf("one tag: %.6f s, elements: %.6f s\n", tagSeconds, elementSeconds);
    EXPECT_LT(tagSeconds, 16 * elementSeconds) << tagSeconds << " s for one tag, " << elementSeconds << " s for "
                                              << count << " elements";
}

// Runs the work on a thread with a stack as small as a request thread's.
void OnSmallStack(void (*work)(void*), void* argument) {
    // pthread_create passes a single pointer, so the function and its argument travel together in
    // this struct.
    struct Call {
        void (*work)(void*);
        void* argument;
    } call = {work, argument};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 128 KiB, far below the usual default, so a function that recurses once per level of a deep
    // tree would overflow.
    pthread_attr_setstacksize(&attributes, 128 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* c) -> void* {
                      static_cast<Call*>(c)->work(static_cast<Call*>(c)->argument);
                      return nullptr;
                  },
                  &call),
              0);
    pthread_attr_destroy(&attributes);
    // The thread uses call, which lies on this function's stack, so the join must come before the
    // return. It also lets callers read the results without a lock.
    pthread_join(thread, nullptr);
}

// Follows the last child of each level in a loop and counts the elements; a text at the bottom is
// passed over, so <a><a>t</a></a> gives 2. It measures trees nested along their last child, and
// gives 0 for null.
int DepthOf(DomNode* element) {
    int depth = 0;
    for (; element; element = element->LastChild)
        if (element->Type == DomElementNode)
            ++depth;
    return depth;
}

TEST(DomLoad, NestingDeeperThanTheLimitFailsWithTheParserCode) {
    // The limit itself still loads and one more fails. The far deeper cases show that the load
    // stops at the limit and does not use stack in step with the input.
    struct Case {
        int depth;
        bool loads;
    } cases[] = {{DomDepthMost, true}, {DomDepthMost + 1, false}, {2000, false}, {200000, false}};
    for (const Case& c : cases) {
        // Carries the case in and the results out, as a lambda passed as a plain function pointer
        // cannot capture.
        struct Run {
            const Case* c;
            bool loaded = false;
            uint16_t code = 0;
            int depth = 0;
        } run{&c};
        OnSmallStack(
            [](void* r) {
                Run* run = static_cast<Run*>(r);
                std::string text = "<?xml version=\"1.0\"?>";
                for (int n = 0; n < run->c->depth; ++n)
                    text += "<a>";
                text += "t";
                for (int n = 0; n < run->c->depth; ++n)
                    text += "</a>";
                Document document;
                Load(document, text, &run->loaded);
                // Read here because the code is kept per thread; the main thread would not see it.
                run->code = DOM_Exception;
                run->depth = DepthOf(document.node->DocumentElement);
            },
            &run);
        EXPECT_EQ(run.loaded, c.loads) << c.depth;
        EXPECT_EQ(run.code, c.loads ? 0 : DomXmlParseErr) << c.depth;
        // Holds for failed loads too: the tree kept from before the error does not go past the
        // limit.
        EXPECT_LE(run.depth, DomDepthMost) << c.depth;
    }
}

TEST(DomTree, DeepTreesAreSearchedAndFreedOnASmallStack) {
    OnSmallStack(
        [](void*) {
            Document document;
            DomNode* d = document.node;
            DomNode* at = d;
            // Builds 6000 nested elements, A for even n and B for odd, 3000 of each. The loader
            // would refuse this depth, but a tree built by hand may have it. Each element gets its
            // text first and the next element after it.
            for (int n = 0; n < 6000; ++n) {
                at = DomAppendChild(at, DomCreateElement(d, n % 2 ? "B" : "A"));
                DomAppendChild(at, DomCreateTextNode(d, "t"));
            }
            DomNodeList* list = DomGetElementsByTagName(d, "B");
            EXPECT_EQ(list ? list->Length : 0u, 3000u);
            DomFreeNodeList(list);
            // The top A's first child is its text, and the sibling after that is the first B.
            // Below it lie the A elements of n = 2, 4 up to 5998, which makes 2999: all but the
            // top one.
            list = DomGetElementsUnder(d->DocumentElement->FirstChild->NextSibling, "A");
            EXPECT_EQ(list ? list->Length : 0u, 2999u);
            DomFreeNodeList(list);
        },
        nullptr);
}

TEST(DomLoad, EntitiesExpandingFarBeyondTheFileFailAndManySmallPiecesAreKept) {
    // Each level ten of the one below: about 4 MB of text from 1 KB.
    std::string entities = ExpandingEntities(4);
    Document expanded;
    bool loaded = true;
    // The text in the file is small, so the failure has to come from what the entities expand to.
    Load(expanded, "<!DOCTYPE d [" + entities + "]><d>&e4;</d>", &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(DOM_Exception, DomXmlParseErr);

    // 300,000 references of one character each make one text.
    std::string references;
    // Alternates &lt; and &amp;, so a lost or swapped piece shows in the comparison. Each
    // reference is longer than the character it stands for, so many references alone must not
    // count as expansion.
    for (int n = 0; n < 300000; ++n)
        references += n % 2 ? "&amp;" : "&lt;";
    Document pieces;
    Load(pieces, "<PROPERTY NAME=\"p\"><VALUE>" + references + "</VALUE></PROPERTY>", &loaded);
    ASSERT_TRUE(loaded);
    const char* value = GetPropertyValue(pieces.node->DocumentElement);
    ASSERT_NE(value, nullptr);
    std::string expected;
    for (int n = 0; n < 300000; ++n)
        expected += n % 2 ? '&' : '<';
    EXPECT_EQ(value, expected);
}

TEST(DomTree, AppendChildKeepsTheHierarchy) {
    Document document, other;
    DomNode* d = document.node;
    DomNode* a = DomAppendChild(d, DomCreateElement(d, "A"));
    DomNode* b = DomAppendChild(a, DomCreateElement(d, "B"));
    DomNode* text = DomAppendChild(b, DomCreateTextNode(d, "t"));
    // This node and the next stay unattached, because the calls they are used in are refused; the
    // end of the test frees them.
    DomNode* second = DomCreateElement(d, "S");
    DomNode* foreign = DomCreateElement(other.node, "F");
    struct Case {
        const char* name;
        DomNode* parent;
        DomNode* child;
        uint16_t code;
    } cases[] = {
        {"no child", a, nullptr, DomNullPointerErr},
        {"other document", a, foreign, DomWrongDocumentErr},
        {"under text", text, second, DomHierarchyRequestErr},
        {"itself", a, a, DomHierarchyRequestErr},
        {"an ancestor", b, a, DomHierarchyRequestErr},
        {"second document element", d, second, DomHierarchyRequestErr},
    };
    for (const Case& c : cases) {
        // Created for its side effect: it clears DOM_Exception, so the code checked below belongs
        // to this case and not to the one before.
        Document reset;
        EXPECT_EQ(DomAppendChild(c.parent, c.child), nullptr) << c.name;
        EXPECT_EQ(DOM_Exception, c.code) << c.name;
    }
    // Appending a child again moves it to the end.
    DomNode* c = DomAppendChild(a, DomCreateElement(d, "C"));
    // b stood before c and now follows it. The length stays 2, as the node is taken from its old
    // place and not entered twice.
    EXPECT_EQ(DomAppendChild(a, b), b);
    EXPECT_EQ(a->FirstChild, c);
    EXPECT_EQ(a->LastChild, b);
    EXPECT_EQ(a->ChildNodes->Length, 2u);
    // Removing the top element hands it back and clears DocumentElement; a second removal finds it
    // is no child and gives null.
    EXPECT_EQ(DomRemoveChild(d, a), a);
    EXPECT_EQ(d->DocumentElement, nullptr);
    EXPECT_EQ(DomRemoveChild(d, a), nullptr);
    // After its removal a is no longer reached from the document, so it has to be freed by hand,
    // like the two nodes that were never attached. Each goes with the document that created it,
    // while that document still exists.
    DomFreeNode(d, a);
    DomFreeNode(d, second);
    DomFreeNode(other.node, foreign);
}

TEST(DomStack, GrowsByDoublingAndShrinksToHalfBelowAQuarter) {
    // The argument is the most entries the stack may hold, not its first size, which is 32.
    stack* s = stack_new(0x7FFFFFFF);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size, 32);
    int pointers[300];
    // Push number 33 (i = 32) finds 32 places full and doubles to 64, number 65 doubles to 128,
    // and 300 entries end in 512.
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(stack_push(s, &pointers[i]), 1);
        if (i == 32) {
            EXPECT_EQ(s->size, 64);
        }
        if (i == 64) {
            EXPECT_EQ(s->size, 128);
        }
    }
    EXPECT_EQ(s->size, 512);
    // A quarter of 512 is 128; going below that halves the size to 256. At 126 entries the stack
    // is still above 64, the quarter of 256, so it halves just once.
    while (s->sp > 126)
        stack_pop(s);
    EXPECT_EQ(s->size, 256);
    while (s->sp > 0)
        stack_pop(s);
    // Emptying it halves the size further but ends at 64, not at the initial 32.
    EXPECT_EQ(s->size, 64);
    EXPECT_EQ(stack_pop(s), nullptr);
    stack_free(s, nullptr);

    // A limit below 32 is also the first size, so there is no room to grow.
    stack* small = stack_new(3);
    EXPECT_EQ(small->size, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stack_push(small, &pointers[i]), 1);
    // At the limit a push is refused with 0 and the entries stay as they were, with the third
    // still on top.
    EXPECT_EQ(stack_push(small, &pointers[3]), 0);
    EXPECT_EQ(stack_top(small), &pointers[2]);
    stack_free(small, nullptr);
}

TEST(DomException, IsKeptPerThread) {
    Document document;
    // Fails on purpose to leave a code on this thread.
    DomAppendChild(nullptr, nullptr);
    ASSERT_EQ(DOM_Exception, DomNullPointerErr);
    // 99 is neither of the codes expected here, so the 0 below must have been read by the new
    // thread, which starts without an error.
    uint16_t seen = 99;
    std::thread([&seen] { seen = DOM_Exception; }).join();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(DOM_Exception, DomNullPointerErr);
}

}  // namespace
