// The DOM over expat: loading files (well formed, broken, split text),
// searching by tag name, the hierarchy rules, and the loader's stack.
#include "DomTree.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

struct Document {
    DomNode* node = DomCreateDocument();
    ~Document() { DomFreeNode(node, node); }
};

void Load(Document& document, const std::string& text, bool* loaded) {
    ScratchDir scratch;
    std::string path = scratch.File("doc.xml");
    std::ofstream(path, std::ios::binary) << text;
    *loaded = DomLoad(document.node, path.c_str());
}

TEST(DomLoad, TwoTopLevelElementsFailWithTheParserCodeAndKeepTheTreeBefore) {
    Document document;
    bool loaded = true;
    Load(document, "<A x=\"1\"><B/></A><C/>", &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(DOM_Exception, DomXmlParseErr);
    ASSERT_NE(document.node->DocumentElement, nullptr);
    EXPECT_STREQ(document.node->DocumentElement->Name, "A");
    EXPECT_STREQ(document.node->DocumentElement->FirstChild->Name, "B");
    EXPECT_EQ(document.node->ChildNodes->Length, 1u);
}

TEST(DomLoad, MissingFileOrArgumentsGiveTheirCodes) {
    Document document;
    EXPECT_FALSE(DomLoad(document.node, "/nonexistent/doc.xml"));
    EXPECT_EQ(DOM_Exception, DomSystemErr);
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
    DomNodeList* list = DomGetElementsByTagName(document.node, "PROPERTY");
    ASSERT_NE(list, nullptr);
    std::string names;
    for (unsigned i = 0; i < list->Length; ++i) {
        char* name = DomGetAttribute(DomItem(list, i), "NAME");
        names += std::string(name) + " ";
        std::free(name);
    }
    EXPECT_EQ(names, "top a b c ");
    EXPECT_EQ(DomItem(list, 4), nullptr);
    DomFreeNodeList(list);
    char* none = DomGetAttribute(document.node->DocumentElement, "name");
    EXPECT_STREQ(none, "");
    std::free(none);
    EXPECT_EQ(document.node->FirstChild->Type, DomProcessingInstructionNode);
    EXPECT_EQ(document.node->DocumentElement->FirstChild->Type, DomCommentNode);
}

TEST(DomLoad, ValueTextDeliveredInPiecesIsReadWhole) {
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
        EXPECT_EQ(document.node->DocumentElement->FirstChild->ChildNodes->Length, 1u) << c.name;
    }
}

TEST(DomTree, AppendChildKeepsTheHierarchy) {
    Document document, other;
    DomNode* d = document.node;
    DomNode* a = DomAppendChild(d, DomCreateElement(d, "A"));
    DomNode* b = DomAppendChild(a, DomCreateElement(d, "B"));
    DomNode* text = DomAppendChild(b, DomCreateTextNode(d, "t"));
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
        Document reset;
        EXPECT_EQ(DomAppendChild(c.parent, c.child), nullptr) << c.name;
        EXPECT_EQ(DOM_Exception, c.code) << c.name;
    }
    // Appending a child again moves it to the end.
    DomNode* c = DomAppendChild(a, DomCreateElement(d, "C"));
    EXPECT_EQ(DomAppendChild(a, b), b);
    EXPECT_EQ(a->FirstChild, c);
    EXPECT_EQ(a->LastChild, b);
    EXPECT_EQ(a->ChildNodes->Length, 2u);
    EXPECT_EQ(DomRemoveChild(d, a), a);
    EXPECT_EQ(d->DocumentElement, nullptr);
    EXPECT_EQ(DomRemoveChild(d, a), nullptr);
    DomFreeNode(d, a);
    DomFreeNode(d, second);
    DomFreeNode(other.node, foreign);
}

TEST(DomStack, GrowsByDoublingAndShrinksToHalfBelowAQuarter) {
    stack* s = stack_new(0x7FFFFFFF);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size, 32);
    int pointers[300];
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
    while (s->sp > 126)
        stack_pop(s);
    EXPECT_EQ(s->size, 256);
    while (s->sp > 0)
        stack_pop(s);
    EXPECT_EQ(s->size, 64);
    EXPECT_EQ(stack_pop(s), nullptr);
    stack_free(s, nullptr);

    stack* small = stack_new(3);
    EXPECT_EQ(small->size, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stack_push(small, &pointers[i]), 1);
    EXPECT_EQ(stack_push(small, &pointers[3]), 0);
    EXPECT_EQ(stack_top(small), &pointers[2]);
    stack_free(small, nullptr);
}

TEST(DomException, IsKeptPerThread) {
    Document document;
    DomAppendChild(nullptr, nullptr);
    ASSERT_EQ(DOM_Exception, DomNullPointerErr);
    uint16_t seen = 99;
    std::thread([&seen] { seen = DOM_Exception; }).join();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(DOM_Exception, DomNullPointerErr);
}

}  // namespace
