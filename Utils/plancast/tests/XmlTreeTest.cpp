// plancast's XML tree: attributes, copies and their parent links, entity
// conversion and the exact text a tree renders to.
#include "testsupport/CaseName.h"
#include "Utils/plancast/lib/Strprintf.h"
#include "Utils/plancast/lib/XmlDocument.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace xml;

namespace {

// Builds trees by hand or by parsing and checks their attributes, links, rendering and lifetime.
// Most expectations compare rendered text, or the attribute list joined in its stored order, so a
// lost or moved node shows up as a text difference. Nested objects are owned by their parent and
// adding one stores a copy, which is why the tests fetch the stored node again before they extend
// it. The later tests parse, copy and drop trees of many sizes, partly across threads, to check
// that strings and nodes survive reuse of memory.
std::string Attributes(const XmlTagObject& tag) {
    std::string text;
    for (auto a = tag.BeginAttributes(); a != tag.EndAttributes(); ++a)
        text += (text.empty() ? "" : "|") + a->GetName() + "=" + a->GetValue();
    return text;
}

// Gives null when the nested object is a comment, CDATA section or processing instruction. The
// index is not checked, so it must be below the number of nested objects.
XmlElement* NestedElement(XmlElement& element, std::size_t index) {
    return dynamic_cast<XmlElement*>(element.BeginNestedObjects()[static_cast<long>(index)]);
}

// Setting a name again replaces its value in place, so a stays ahead of b. The literal "3" must
// reach a text overload: as a pointer it would otherwise convert to bool and be stored as 1.
// Floating values get six decimals.
TEST(XmlTagObject, SetAttributeKeepsPositionAndFormatsValues) {
    XmlElement e("e", "");
    e.SetAttribute("a", "1");
    e.SetAttribute("b", std::string("2"));
    e.SetAttribute("a", "3");
    EXPECT_EQ(Attributes(e), "a=3|b=2");
    e.SetAttribute("t", true);
    e.SetAttribute("f", false);
    e.SetAttribute("i", -4);
    e.SetAttribute("u", 4u);
    e.SetAttribute("l", -5L);
    e.SetAttribute("ul", 5UL);
    e.SetAttribute("fl", 1.5f);
    e.SetAttribute("d", 2.25);
    e.SetAttribute("ld", 0.5L);
    EXPECT_EQ(Attributes(e), "a=3|b=2|t=1|f=0|i=-4|u=4|l=-5|ul=5|fl=1.500000|d=2.250000|ld=0.500000");
    EXPECT_EQ(e.GetAttributeValue("missing", "dflt"), "dflt");
    e.DeleteAttribute("missing");
    e.DeleteAttribute("b");
    EXPECT_FALSE(e.HasAttribute("b"));
    // Eleven names were set and b was deleted; deleting the unknown name changed nothing.
    EXPECT_EQ(e.GetNumberOfAttributes(), 10u);
}

// The lengths, 100003 narrow and 50003 wide characters, go far beyond a small fixed buffer, so a
// truncated result would fail here.
TEST(Strprintf, FormatsTextOfAnyLength) {
    std::string longText(100000, 'x');
    EXPECT_EQ(strprintf("<%s>%d", longText.c_str(), 7), "<" + longText + ">7");
    EXPECT_EQ(strprintf("%s", ""), "");
    std::wstring wideText(50000, L'y');
    EXPECT_EQ(wstrprintf(L"[%ls]%d", wideText.c_str(), 3), L"[" + wideText + L"]3");
    EXPECT_EQ(pStrprintf("%u", 9u), "9");
}

struct EntityCase {
    const char* text;
    const char* converted;
};

class EntitiesToChars : public testing::TestWithParam<EntityCase> {};

// Converted text is not scanned again: &amp;lt; becomes &lt; and stops there. Numeric and unknown
// references stay as written, as does an & without its closing semicolon, and a byte above 127
// passes through unchanged.
TEST_P(EntitiesToChars, ResolvesTheFiveReferencesInOnePass) {
    EXPECT_EQ(ConvertEntitiesToChars(GetParam().text), GetParam().converted);
}

INSTANTIATE_TEST_SUITE_P(XmlTree, EntitiesToChars,
                         testing::Values(EntityCase{"&lt;&gt;", "<>"}, EntityCase{"&amp;lt;", "&lt;"},
                                         EntityCase{"&#65;", "&#65;"}, EntityCase{"&x;", "&x;"},
                                         EntityCase{"a&apos;b&quot;c&", "a'b\"c&"}, EntityCase{"&amp&amp;", "&amp&"},
                                         EntityCase{"\xe9&lt;", "\xe9<"}),
                         [](const testing::TestParamInfo<EntityCase>& info) {
                             return CaseName(info.index, info.param.text);
                         });

TEST(XmlTree, CharsToEntitiesEscapesTheFiveCharacters) {
    EXPECT_EQ(ConvertCharsToEntities("<a href='x'>\"&\"</a>\xfe"),
              "&lt;a href=&apos;x&apos;&gt;&quot;&amp;&quot;&lt;/a&gt;\xfe");
}

// Children go on lines of their own, two spaces deeper per level, while an element with text alone
// stays on one line. Blank text is kept, so two spaces do not collapse to the short form.
TEST(XmlRender, RendersTheElementForms) {
    XmlElement a("a", "");
    a.SetAttribute("x", "1&2");
    a.AddNestedObject(XmlElement("b", ""));
    a.AddNestedObject(XmlElement("c", ""));
    EXPECT_EQ(a.ToString(), "<a x=\"1&amp;2\">\n  <b/>\n  <c/>\n</a>\n");
    EXPECT_EQ(XmlElement("n", "v").ToString(), "<n>v</n>\n");
    EXPECT_EQ(XmlElement("n", "\n").ToString(), "<n>\n\n</n>\n");
    EXPECT_EQ(XmlElement("a", "  ").ToString(), "<a>  </a>\n");
    EXPECT_EQ(XmlElement("t", "<'&\">").ToString(), "<t>&lt;&apos;&amp;&quot;&gt;</t>\n");

    XmlElement mixed("m", "one");
    mixed.AddNestedObject(XmlElement("b", ""));
    // An element without a name stands for text between children: it renders its escaped text
    // without tags. Comments and CDATA sections render raw.
    mixed.AddNestedObject(XmlElement("", "two & three"));
    mixed.AddNestedObject(XmlComment("<raw & text>"));
    mixed.AddNestedObject(XmlCDATA("<x>&"));
    XmlProcessingInstruction pi("pi");
    pi.SetAttribute("k", "v'");
    mixed.AddNestedObject(pi);
    // This instruction has no name and leaves no output at all; the single blank line in the
    // expected text comes from the unnamed element added after it.
    mixed.AddNestedObject(XmlProcessingInstruction(""));
    XmlElement unnamed("", "");
    unnamed.SetAttribute("", "dropped");
    mixed.AddNestedObject(unnamed);
    EXPECT_EQ(mixed.ToString(),
              "<m>one\n"
              "  <b/>\n"
              "  two &amp; three\n"
              "  <!--<raw & text>-->\n"
              "  <![CDATA[<x>&]]>\n"
              "  <?pi k=\"v&apos;\"?>\n"
              "  \n"
              "</m>\n");
    // A subtree renders from its own level: nested ones keep their indentation.
    EXPECT_EQ((*mixed.BeginNestedObjects())->ToString(), "  <b/>\n");
    // Streaming gives the same text as ToString, with its final line break.
    std::ostringstream out;
    out << XmlElement("n", "v");
    EXPECT_EQ(out.str(), "<n>v</n>\n");
}

// Without a declaration attribute no declaration line appears. Prefix objects come before the root
// in the order they were added.
TEST(XmlRender, DocumentPutsVersionFirstAndOmitsAnEmptyDeclaration) {
    XmlDocument document("f.xml");
    document.SetTagname("root");
    document.AddPrefixComment(XmlComment(" c "));
    document.AddPrefixProcessingInstruction(XmlProcessingInstruction("style"));
    EXPECT_EQ(document.ToString(), "<!-- c -->\n<?style ?>\n<root/>\n");

    // Setting only the encoding is enough to bring in a version of 1.0, since a declaration cannot
    // go without one. It shows through a const document too.
    document.SetXmlDeclarationAttribute("encoding", "Shift_JIS");
    const XmlDocument& constant = document;
    EXPECT_EQ(constant.ToString(), "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<!-- c -->\n<?style ?>\n<root/>\n");
    EXPECT_EQ(document.GetXmlDeclarationAttributeValue("version", ""), "1.0");

    XmlDocument second;
    second.SetTagname("r");
    second.SetXmlDeclarationAttribute("standalone", "yes");
    // Set after standalone, yet rendered before it: version leads regardless of the order of
    // calls.
    second.SetXmlDeclarationAttribute("version", "1.1");
    EXPECT_EQ(second.ToString(), "<?xml version=\"1.1\" standalone=\"yes\"?>\n<r/>\n");

    // Inside a tree a document renders as its root element only.
    XmlElement holder("h", "");
    // The declaration of second would be illegal in the middle of a document, so it must not
    // appear below h.
    holder.AddNestedObject(second);
    EXPECT_EQ(holder.ToString(), "<h>\n  <r/>\n</h>\n");
}

// The tree is three levels deep so that links below the direct children are checked as well; a
// copy that fixed only the first level would leave c pointing into the source.
TEST(XmlTree, CopiesAreDeepAndPointIntoThemselves) {
    XmlElement root("root", "");
    root.AddNestedObject(XmlElement("a", ""));
    XmlElement* a = NestedElement(root, 0);
    a->AddNestedObject(XmlElement("b", "t"));
    NestedElement(*a, 0)->AddNestedObject(XmlElement("c", ""));

    // The copied element becomes a root of its own, so its parent is null and its level 0, even
    // though a sits one level down.
    XmlElement copy(*a);
    EXPECT_EQ(copy.GetParentElement(), nullptr);
    EXPECT_EQ(copy.GetNestingLevel(), 0);
    XmlElement* b = NestedElement(copy, 0);
    EXPECT_EQ(b->GetParentElement(), &copy);
    EXPECT_EQ(NestedElement(*b, 0)->GetParentElement(), b);
    EXPECT_EQ(NestedElement(*b, 0)->GetRootElement(), &copy);
    EXPECT_NE(b, NestedElement(*a, 0));
    EXPECT_EQ(a->GetParentElement(), &root);
    EXPECT_EQ(copy.ToString(), "<a>\n  <b>t\n    <c/>\n  </b>\n</a>\n");

    // The argument of AddNestedObject keeps its own parent.
    XmlElement other("o", "");
    other.AddNestedObject(*b);
    EXPECT_EQ(b->GetParentElement(), &copy);
    EXPECT_EQ(NestedElement(other, 0)->GetParentElement(), &other);
    EXPECT_NE(NestedElement(other, 0), b);
}

// Covers what assignment does to the target's place in a tree, and the case where source and
// target overlap.
TEST(XmlTree, AssignmentReplacesAndDropsTheParent) {
    XmlElement root("root", "");
    root.AddNestedObject(XmlElement("a", ""));
    XmlElement* a = NestedElement(root, 0);
    XmlElement source("s", "text");
    source.SetAttribute("k", "v");
    source.AddNestedObject(XmlElement("child", ""));
    *a = source;
    // Only the link upward is cleared: root still holds and owns a, so its count stays 1.
    EXPECT_EQ(a->GetParentElement(), nullptr);
    EXPECT_EQ(root.GetNumberOfNestedObjects(), 1u);
    EXPECT_EQ(a->GetTagname(), "s");
    EXPECT_EQ(Attributes(*a), "k=v");
    EXPECT_EQ(NestedElement(*a, 0)->GetParentElement(), a);

    // Assigning an element its own descendant.
    XmlElement outer("outer", "");
    outer.AddNestedObject(XmlElement("inner", "i"));
    NestedElement(outer, 0)->AddNestedObject(XmlElement("leaf", ""));
    // The source is owned by the target. Its contents must be taken over before the old children
    // are freed, or the assignment would read deleted nodes.
    outer = *NestedElement(outer, 0);
    EXPECT_EQ(outer.ToString(), "<inner>i\n  <leaf/>\n</inner>\n");
    EXPECT_EQ(NestedElement(outer, 0)->GetParentElement(), &outer);

    XmlComment comment("c");
    comment = XmlComment("d");
    EXPECT_EQ(comment.GetText(), "d");
}

// Parses both a declaration and a comment ahead of the root; only the comment counts as a prefix
// object.
TEST(XmlTree, DocumentCopyKeepsDeclarationAndPrefix) {
    XmlDocument document("name.xml");
    document.Parse(std::string("<?xml version='1.0'?><!--p--><r a='1'><s/></r>"), true);
    XmlDocument copy(document);
    EXPECT_EQ(copy.GetFilename(), "name.xml");
    EXPECT_EQ(copy.ToString(), document.ToString());
    EXPECT_EQ(copy.GetNumberOfPrefixObjects(), 1u);
    // The copy parses on its own.
    copy.Parse(std::string("<x/>"), true);
    // Parsing again replaces the declaration and the prefix along with the root, and the source
    // document does not change.
    EXPECT_EQ(copy.ToString(), "<x/>\n");
    EXPECT_EQ(document.GetTagname(), "r");
    XmlDocument assigned;
    assigned = document;
    EXPECT_EQ(assigned.ToString(), document.ToString());
    assigned.Parse(std::string("<y/>"), true);
    EXPECT_EQ(assigned.GetTagname(), "y");
}

TEST(XmlTree, FindAndDeleteOnlyInsideTheSubtree) {
    XmlElement root("root", "");
    root.AddNestedObject(XmlElement("a", ""));
    root.AddNestedObject(XmlElement("b", ""));
    XmlElement* a = NestedElement(root, 0);
    XmlElement* b = NestedElement(root, 1);
    a->AddNestedObject(XmlElement("deep", ""));
    // The search goes by pointer through the caller's descendants. b is a sibling of a, so nothing
    // is found and nothing is deleted.
    EXPECT_FALSE(a->FindAndDelete(b));
    EXPECT_EQ(root.GetNumberOfNestedObjects(), 2u);
    EXPECT_TRUE(root.FindAndDelete(NestedElement(*a, 0)));
    EXPECT_EQ(a->GetNumberOfNestedObjects(), 0u);
    // Returns the position after the deleted object, here b. The pointer a is invalid from now on.
    auto next = root.DeleteNestedObject(root.BeginNestedObjects());
    EXPECT_EQ(*next, b);
    EXPECT_EQ(root.ToString(), "<root>\n  <b/>\n</root>\n");
    // The second argument is the position to insert before, so first lands ahead of b.
    root.AddNestedObject(XmlElement("first", ""), root.BeginNestedObjects());
    EXPECT_EQ(root.ToString(), "<root>\n  <first/>\n  <b/>\n</root>\n");
    // Clear drops the tag name as well as the children; an element with neither name nor text
    // renders as a bare line break.
    root.Clear();
    EXPECT_EQ(root.ToString(), "\n");
}

// Trees are read and copied by several threads at once; their nodes are
// deleted by other threads, also after the thread that made them ended.
TEST(XmlTree, NodesPassBetweenThreads) {
    std::string many;
    // Value lengths run from 0 to 133 in steps of 7, so short and long strings mix within one
    // element.
    for (int n = 0; n < 20; ++n)
        many += " m" + std::to_string(n) + "=\"" + std::string(static_cast<std::size_t>(n * 7), 'v') + "\"";
    const std::string text = "<a><b x=\"1\" long=\"" + std::string(40, 'l') + "&amp;\"" + many + "/><c>" +
                             std::string(300, 't') + "</c><!-- n --><![CDATA[d]]><?p q=\"r\"?></a>";
    XmlDocument expected;
    expected.Parse(text, true);
    // Converted to a plain element as the threads do, so both sides of the comparison are copied
    // the same way.
    const std::string expectedText = XmlElement(expected).ToString();
    // Sized before the threads start and not resized while they run, so the captured slot
    // references stay valid.
    std::vector<std::unique_ptr<XmlElement>> made(4);
    std::vector<std::thread> threads;
    for (std::unique_ptr<XmlElement>& slot : made)
        threads.emplace_back([&slot, &text] {
            // Each thread writes its own slot and shares only the constant text, so no lock is
            // needed. Each reset frees the copy of the round before.
            for (int round = 0; round < 200; ++round) {
                XmlDocument document;
                document.Parse(text, true);
                slot.reset(new XmlElement(document));
            }
        });
    // The slots may be read only after all threads have ended, and a std::thread destroyed without
    // a join would end the program.
    for (std::thread& thread : threads)
        thread.join();
    for (const std::unique_ptr<XmlElement>& slot : made)
        EXPECT_EQ(slot->ToString(), expectedText);
    // Frees every tree on a thread that made none of them, after their makers are gone.
    std::thread([&made] { made.clear(); }).join();
    // Parses once more to show that the nodes freed elsewhere did not harm later trees on this
    // thread.
    for (int round = 0; round < 3; ++round) {
        XmlDocument again;
        again.Parse(text, true);
        EXPECT_EQ(XmlElement(again).ToString(), expectedText);
    }
}

// Values and texts of every length, read while trees with other lengths
// are dropped before them: each reads back exactly as written, its
// references converted.
TEST(XmlTree, LongStringsOfDroppedTreesServeTheNextTrees) {
    const std::size_t lengths[] = {15, 16, 29, 30, 31, 61, 62, 63, 127, 1000, 4094, 4095, 9000};
    std::vector<std::size_t> order(std::begin(lengths), std::end(lengths));
    // Lengths rise and then fall, so a string is asked for both after shorter and after longer
    // ones were dropped.
    order.insert(order.end(), std::rbegin(lengths), std::rend(lengths));
    std::vector<std::unique_ptr<XmlDocument>> alive;
    for (int round = 0; round < 3; ++round)
        for (std::size_t length : order) {
            SCOPED_TRACE("length " + std::to_string(length));
            // The letter depends on the length, 15 giving p and 16 giving q, so characters left
            // over from a neighbouring length would be noticed.
            const std::string value(length, static_cast<char>('a' + length % 26));
            // An odd length holds a reference that becomes one character.
            const std::string written = length % 2 ? "&amp;" + value.substr(1) : value;
            // At length 15 the written form has 19 characters, &amp; and 14 letters, and reads
            // back as 15. Even lengths are written and read unchanged.
            const std::string read = length % 2 ? "&" + value.substr(1) : value;
            auto document = std::make_unique<XmlDocument>();
            document->Parse("<r v=\"" + written + "\" w=\"" + written + written + "\">" + written + "<e>" + written +
                                "</e><e/>" + written + "</r>",
                            true);
            EXPECT_EQ(document->GetAttributeValue("v", ""), read);
            EXPECT_EQ(document->GetAttributeValue("w", ""), read + read);
            EXPECT_EQ(document->GetTextValue(), read);
            // The two e elements and the text behind them, which becomes an unnamed element at
            // index 2. The check is fatal because the next lines index into the list.
            ASSERT_EQ(document->GetNumberOfNestedObjects(), 3u);
            EXPECT_EQ(NestedElement(*document, 0)->GetTextValue(), read);
            EXPECT_EQ(NestedElement(*document, 2)->GetTextValue(), read);
            // Two trees stay alive while the older ones go.
            alive.push_back(std::move(document));
            // Drops the oldest tree, so its strings are released while the two newest are still in
            // use.
            if (alive.size() > 2)
                alive.erase(alive.begin());
        }
}

// Attribute lists of every size, grown, copied, assigned and shrunk.
TEST(XmlTree, AttributeListsOfAnySizeKeepTheirOrder) {
    for (int count : {0, 1, 4, 5, 16, 17, 70}) {
        SCOPED_TRACE("attributes " + std::to_string(count));
        std::string text = "<a";
        std::string expected;
        for (int n = 0; n < count; ++n) {
            // Each value has its own length and number, such as xx2 for n2, so swapped or mixed
            // entries cannot compare equal.
            const std::string value = std::string(static_cast<std::size_t>(n), 'x') + std::to_string(n);
            text += " n" + std::to_string(n) + "=\"" + value + "\"";
            expected += (expected.empty() ? "" : "|") + ("n" + std::to_string(n)) + "=" + value;
        }
        XmlDocument document;
        document.Parse(text + "/>", true);
        EXPECT_EQ(Attributes(document), expected);
        XmlElement copy(document);
        XmlElement assigned("z", "");
        assigned = copy;
        // Removes the even numbers, which is one more than half for an odd count: of 17 attributes
        // 9 go and 8 stay, matching 17 / 2. The assigned element must keep its full list.
        for (int n = 0; n < count; n += 2)
            copy.DeleteAttribute("n" + std::to_string(n));
        EXPECT_EQ(copy.GetNumberOfAttributes(), static_cast<std::size_t>(count / 2));
        EXPECT_EQ(Attributes(assigned), expected);
        assigned.SetAttribute("added", std::string(50, 'y'));
        EXPECT_EQ(assigned.GetAttributeValue("added", ""), std::string(50, 'y'));
    }
}

// A tree that lives as long as its thread is dropped after the thread's
// memory of kept strings is gone: its own strings are freed then.
TEST(XmlTree, ATreeDroppedAsItsThreadEndsIsFreed) {
    const std::string text = "<a v=\"" + std::string(100, 'v') + "\"><b>" + std::string(500, 't') + "</b></a>";
    std::string seen;
    std::thread([&text, &seen] {
        // Constructed before the first parse on this thread. Thread-local objects are destroyed in
        // reverse order of construction, so whatever the parse sets up for the thread afterwards
        // is gone before late is.
        thread_local XmlDocument late;
        late.Parse(text, true);
        {
            // Dropped while the thread still runs, so its strings are given back before the
            // thread's end, unlike those of late.
            XmlDocument early;
            early.Parse(text, true);
        }
        // Copied out because late dies with the thread; the join makes the value readable here.
        seen = late.GetAttributeValue("v", "");
    }).join();
    EXPECT_EQ(seen, std::string(100, 'v'));
}

}  // namespace
