/*
 * Builds XmlObject trees with setters or by parsing, writes them with GetXmlString or the stream
 * operator, and compares the text byte for byte. An object built with setters starts with a
 * default declaration, so tests that want the body alone call ClearXmlDeclaration before writing.
 * A parsed object writes a declaration only if its source text had one. Layout counts too:
 * children are indented by two blanks per level, and a tagged element ends its line with a line
 * feed.
 */
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// What a default-constructed root writes ahead of its start tag when nothing has cleared the
// declaration.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n";

// The result still holds the default declaration. It shows when the element is written as a root,
// but not once it has been added as a child.
XmlObject Element(const std::string& tag) {
    XmlObject e;
    e.SetTag(tag);
    return e;
}

TEST(XmlWriter, DeviceExample) {
    XmlObject device = Element("device");
    device.SetAttribute("name", "a");
    XmlObject test = Element("test");
    test.SetContent("x & y");
    device.AddObject(test);
    // With neither content nor children the element collapses to `<note/>`.
    device.AddObject(Element("note"));
    EXPECT_EQ(device.GetXmlString(), kDeclaration +
                                         "<device name=\"a\">\n"
                                         "  <test>x &amp; y</test>\n"
                                         "  <note/>\n"
                                         "</device>\n");
}

TEST(XmlWriter, ContentBeforeChildren) {
    XmlObject a("<a>text<b/></a>");
    // Content stays on the start tag's line. The child then forces a line break, which puts the
    // end tag on a line of its own.
    EXPECT_EQ(a.GetXmlString(), "<a>text\n  <b/>\n</a>\n");
}

TEST(XmlWriter, StreamOperatorWritesTheSameText) {
    XmlObject a("<?xml version='1.0'?><a x='1'><b>t</b></a>");
    std::ostringstream out;
    out << a;
    EXPECT_EQ(out.str(), a.GetXmlString());
    EXPECT_EQ(out.str(), "<?xml version=\"1.0\"?>\n<a x=\"1\">\n  <b>t</b>\n</a>\n");
}

TEST(XmlWriter, EscapesDifferInAttributesAndContent) {
    XmlObject e = Element("t");
    e.ClearXmlDeclaration();
    e.SetAttribute("v", "\"it's\" <&>");
    e.SetContent("\"it's\" <&>");
    // Values are written between double quotes, so an apostrophe stays as it is there, while
    // content turns it into `&apos;`.
    EXPECT_EQ(e.GetXmlString(), "<t v=\"&quot;it's&quot; &lt;&amp;&gt;\">&quot;it&apos;s&quot; &lt;&amp;&gt;</t>\n");
    std::ostringstream attribute;
    attribute << *e.FindAttribute("v");
    EXPECT_EQ(attribute.str(), "v=\"&quot;it's&quot; &lt;&amp;&gt;\"");
}

TEST(XmlWriter, NamesAndInstructionsAreWrittenAsStored) {
    XmlObject e = Element("a&b");
    e.ClearXmlDeclaration();
    e.GetInstructions() = {"<?pi <x>?>", "", "<?second?>"};
    e.SetAttributeList({XmlAttribute("", "lost"), XmlAttribute("n<", "1")});
    // The empty instruction is skipped; the nameless attribute leaves its blank.
    EXPECT_EQ(e.GetXmlString(), "<?pi <x>?>\n<?second?>\n<a&b  n<=\"1\"/>\n");
}

TEST(XmlWriter, SingleBlankContentIsWrittenButNotReadBack) {
    XmlObject e = Element("t");
    e.ClearXmlDeclaration();
    e.SetContent(" ");
    EXPECT_EQ(e.GetXmlString(), "<t> </t>\n");
    // Parsing drops content that is only a blank, so a second write would give `<t/>` instead of
    // `<t> </t>`.
    EXPECT_EQ(XmlObject(e.GetXmlString()).GetContent(), "");
}

TEST(XmlWriter, ChildWrittenOnItsOwnKeepsItsIndentation) {
    XmlObject root("<?xml version='1.0'?><r><a><b x='1'><c/></b></a></r>");
    // Points into root's tree, so root must outlive it. The element is at depth 2, hence four
    // blanks before it and six before its child.
    const XmlObject* b = root.GetObjectAt(0)->GetObjectAt(0);
    EXPECT_EQ(b->GetXmlString(), "    <b x=\"1\">\n      <c/>\n    </b>\n");
    // A copy is a root at depth 0, still without a declaration.
    EXPECT_EQ(XmlObject(*b).GetXmlString(), "<b x=\"1\">\n  <c/>\n</b>\n");
}

TEST(XmlWriter, DeclarationOnlyOnRootsThatHaveOne) {
    XmlObject cleared = Element("a");
    cleared.ClearXmlDeclaration();
    EXPECT_EQ(cleared.GetXmlString(), "<a/>\n");
    EXPECT_EQ(XmlObject("<a/>").GetXmlString(), "<a/>\n");
    // The value holds a double quote, legal between single quotes. The writer delimits with double
    // quotes and so must write it as `&quot;`.
    XmlObject own("<?xml version='1.0' encoding='x\"y'?><a/>");
    EXPECT_EQ(own.GetXmlString(), "<?xml version=\"1.0\" encoding=\"x&quot;y\"?>\n<a/>\n");
}

TEST(XmlWriter, TaglessElementWritesItsChildrenInTurn) {
    XmlObject holder;
    holder.ClearXmlDeclaration();
    holder.SetAttribute("n", "1");
    holder.AddObject(XmlObject("<d1 x='1'/>"));
    holder.AddObject(XmlObject("<d2>t</d2>"));
    // Without a tag no angle brackets are written, but the blank before the attribute remains and
    // the children are still indented as depth 1.
    EXPECT_EQ(holder.GetXmlString(), " n=\"1\"\n  <d1 x=\"1\"/>\n  <d2>t</d2>\n");
    XmlObject bare;
    bare.ClearXmlDeclaration();
    bare.SetContent("a<b");
    // With no tag and no children, not even a line feed follows the content.
    EXPECT_EQ(bare.GetXmlString(), "a&lt;b");
}

TEST(XmlWriter, EveryLineEndsWithALineFeedOnly) {
    XmlObject e("<?xml version='1.0'?>\r\n<a>\r\n<b>x</b>\r\n<c/>\r\n</a>\r\n");
    std::string text = e.GetXmlString();
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

// parse -> write -> parse gives the same tree, so the second write is the
// first one byte for byte.
TEST(XmlWriter, RoundTripIsStable) {
    // The sources mix quote styles, comments and spacing that the writer doesn't reproduce, so the
    // first write is compared with the second, not with the source.
    const char* documents[] = {
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
        "<?xml-stylesheet href='s.xsl'?>\n"
        "<survey date='2024-01-02'>\n"
        "  <category name=\"memory\" caption='Memory &amp; cache'>\n"
        "    <device name=\"dimm0\"><property name='size' caption='Size' value='8192'/>\n"
        "      <property name='vendor' caption=\"Vendor's &quot;id&quot;\" value='&lt;none&gt;'/>\n"
        "    </device>\n"
        "    <!-- a comment -->\n"
        "    <note>  leading blanks &amp; &apos;quotes&apos;</note>\n"
        "  </category>\n"
        "  <empty></empty>\n"
        "  <mixed>text<b/></mixed>\n"
        "  <jp n='\x83\x65\x83\x58\x83\x67'>\x93\xfa\x96\x7b</jp>\n"
        "</survey>\n",
        "<a x='1'/>",
        "<a>\n\n  deep\ttext\n\n</a>",
    };
    for (const char* document : documents) {
        XmlObject first(document);
        std::string written = first.GetXmlString();
        XmlObject second(written);
        EXPECT_EQ(second.GetXmlString(), written) << document;
    }
}

}  // namespace

// Texts longer than the writer's buffer, and texts that outgrow the room
// set aside for escapes, come out whole, to a string and to a stream.
TEST(XmlWriter, LongTextsAndManyEscapes) {
    // Escaping multiplies the length: the five characters `<&>"'` become 25 in content and 20 in
    // an attribute, where the apostrophe stays single.
    struct Case {
        const char* value;
        int children;
    } cases[] = {{"plain text", 3000}, {"<&>\"'<&>\"'", 3000}, {"&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&", 50}};
    for (const Case& c : cases) {
        XmlObject root;
        root.SetTag("root");
        XmlObject child;
        child.SetTag("item");
        child.SetAttribute("value", c.value);
        child.SetContent(c.value);
        for (int i = 0; i < c.children; ++i)
            root.AddObject(child);
        std::string text = root.GetXmlString();
        std::ostringstream out;
        out << root;
        EXPECT_EQ(out.str(), text) << c.value;
        XmlObject back(text);
        // ASSERT leaves the test on a wrong count, before the last index is used to reach a child
        // that may not exist.
        ASSERT_EQ(back.GetNumberOfObjects(), static_cast<unsigned>(c.children)) << c.value;
        EXPECT_EQ(back.GetObjectAt(static_cast<unsigned>(c.children) - 1)->GetAttributeValue("value", ""), c.value);
        EXPECT_EQ(back.GetObjectAt(0)->GetContent(), c.value);
    }
}
