/*
 * Checks the in-memory element tree: links between parents and children, copying, attributes,
 * properties, content and tag comparison. Children are held by value, side by side, while each one
 * points back to its parent, so adding, inserting, deleting and copying must all repair those
 * pointers and the depths. ExpectLinked walks a whole tree to verify this and is called after each
 * kind of change. The remaining tests pin down where case is ignored, how values are turned into
 * text and what happens to missing or illegal ones.
 */
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <gtest/gtest.h>

namespace {

// Returned by value as a root of its own, with the default declaration that AddObject must strip
// from the stored copy.
XmlObject Element(const std::string& tag) {
    XmlObject e;
    e.SetTag(tag);
    return e;
}

// Every descendant's parent link and depth agree with where it is held.
void ExpectLinked(const XmlObject& e) {
    for (unsigned i = 0; i < e.GetNumberOfObjects(); ++i) {
        const XmlObject* child = e.GetObjectAt(i);
        EXPECT_EQ(child->GetParentObject(), &e) << child->GetTag();
        EXPECT_EQ(child->GetDepth(), e.GetDepth() + 1) << child->GetTag();
        EXPECT_TRUE(child->GetXmlDeclaration().empty()) << child->GetTag();
        // Going down matters: when an element moves, it is its children whose parent pointers go
        // stale.
        ExpectLinked(*child);
    }
}

TEST(XmlObject, DefaultElementIsEmptyButHasDeclaration) {
    XmlObject e;
    // The declaration does not count as content, so an element with one is still empty.
    EXPECT_TRUE(e.IsEmpty());
    ASSERT_EQ(e.GetXmlDeclaration().size(), 2u);
    EXPECT_EQ(e.GetXmlDeclaration()[0].GetName(), "version");
    EXPECT_EQ(e.GetXmlDeclaration()[0].GetValue(), "1.0");
    EXPECT_EQ(e.GetXmlDeclaration()[1].GetName(), "encoding");
    EXPECT_EQ(e.GetXmlDeclaration()[1].GetValue(), "Shift_JIS");
    EXPECT_EQ(e.GetParentObject(), nullptr);
    EXPECT_EQ(e.GetDepth(), 0);
}

TEST(XmlObject, AddedChildIsLinkedAndLosesDeclaration) {
    XmlObject root = Element("root");
    XmlObject child = Element("child");
    child.AddObject(Element("grandchild"));
    // AddObject stores a copy and returns a pointer to it; later changes must go through that
    // pointer, not through `child`.
    XmlObject* stored = root.AddObject(child);
    EXPECT_EQ(stored->GetParentObject(), &root);
    EXPECT_EQ(stored->GetDepth(), 1);
    EXPECT_TRUE(stored->GetXmlDeclaration().empty());
    // The grandchild was at depth 1 under `child`; adding shifts the depths of the whole subtree.
    EXPECT_EQ(stored->GetObjectAt(0)->GetDepth(), 2);
    ExpectLinked(root);
    // The original is untouched: still a root with its declaration.
    EXPECT_EQ(child.GetParentObject(), nullptr);
    EXPECT_EQ(child.GetXmlDeclaration().size(), 2u);
}

TEST(XmlObject, ManyAddsKeepEveryLinkValid) {
    XmlObject root = Element("root");
    for (int i = 0; i < 200; ++i) {
        XmlObject child = Element("c" + std::to_string(i));
        // The leaf is what makes the test bite: its parent is the stored child, which changes
        // address whenever the storage grows.
        child.AddObject(Element("leaf"));
        root.AddObject(child);
    }
    XmlObject* middle = root.GetObjectAt(100);
    // Inserts in front of the given element, so c100 moves from index 100 to 101. The elements are
    // fetched again by index afterwards, since `middle` need not point at c100 any longer.
    root.AddObjectAt(middle, Element("inserted"));
    EXPECT_EQ(root.GetObjectAt(100)->GetTag(), "inserted");
    EXPECT_EQ(root.GetObjectAt(101)->GetTag(), "c100");
    // The end position is a valid place to insert and appends.
    root.AddObjectAt(root.EndObjects(), Element("last"));
    EXPECT_EQ(root.GetObjectAt(root.GetNumberOfObjects() - 1)->GetTag(), "last");
    ExpectLinked(root);
}

TEST(XmlObject, AddingAChildOfItselfCopiesIt) {
    XmlObject root = Element("root");
    root.AddObject(Element("a"));
    // The argument lives in the very storage that is about to change, so it has to be copied
    // before the elements move.
    root.AddObject(*root.GetObjectAt(0));
    root.AddObjectAt(root.BeginObjects(), *root.GetObjectAt(1));
    ASSERT_EQ(root.GetNumberOfObjects(), 3u);
    ExpectLinked(root);
}

TEST(XmlObject, DeletingFirstChildRelinksTheRest) {
    XmlObject root = Element("root");
    for (const char* tag : {"a", "b", "c"}) {
        XmlObject child = Element(tag);
        child.AddObject(Element(std::string(tag) + "1"));
        root.AddObject(child);
    }
    // The elements behind the deleted one move down a place, and the children they hold must then
    // point at the new addresses.
    root.DeleteObject(root.GetObjectAt(0));
    ASSERT_EQ(root.GetNumberOfObjects(), 2u);
    EXPECT_EQ(root.GetObjectAt(0)->GetTag(), "b");
    EXPECT_EQ(root.GetObjectAt(1)->GetTag(), "c");
    ExpectLinked(root);

    root.AddObject(Element("B"));
    // Removes each child of that tag without regard to case: of b, c and B, c alone remains.
    root.RemoveObjects("b");
    ASSERT_EQ(root.GetNumberOfObjects(), 1u);
    EXPECT_EQ(root.GetObjectAt(0)->GetTag(), "c");
    ExpectLinked(root);
}

TEST(XmlObject, CopyIsADeepRoot) {
    XmlObject root = Element("root");
    XmlObject* child = root.AddObject(Element("child"));
    child->AddObject(Element("leaf"))->SetAttribute("x", "1");

    // The source sits at depth 1 under `root`; the copy starts over as a root at depth 0, with the
    // depths below it counted anew.
    XmlObject copy(*child);
    EXPECT_EQ(copy.GetParentObject(), nullptr);
    EXPECT_EQ(copy.GetDepth(), 0);
    ExpectLinked(copy);
    // Changing the copy's leaf must not show in the original, which proves that children are
    // copied and not shared.
    copy.GetObjectAt(0)->SetAttribute("x", "2");
    EXPECT_EQ(child->GetObjectAt(0)->GetAttributeValue("x"), "1");

    XmlObject assigned = Element("other");
    assigned = *child;
    EXPECT_EQ(assigned.GetTag(), "child");
    EXPECT_EQ(assigned.GetParentObject(), nullptr);
    EXPECT_EQ(assigned.GetDepth(), 0);
    ExpectLinked(assigned);
    assigned = assigned;  // self-assignment changes nothing
    EXPECT_EQ(assigned.GetNumberOfObjects(), 1u);

    XmlObject viaPointer;
    EXPECT_EQ(viaPointer.CopyFromPointer(child), child);
    EXPECT_EQ(viaPointer.GetTag(), "child");
    ExpectLinked(viaPointer);
    XmlAttribute notAnElement;
    // An object of another type is refused with null, and the target keeps what it had.
    EXPECT_EQ(viaPointer.CopyFromPointer(&notAnElement), nullptr);
    EXPECT_EQ(viaPointer.GetTag(), "child");
}

TEST(XmlObject, AttributeCaseRules) {
    XmlObject e;
    e.SetAttribute("first", "0");
    e.SetAttribute("Name", "a");
    // Matches `Name` despite the case: the value is replaced, while the first spelling and the
    // position stay.
    e.SetAttribute("NAME", "b");
    ASSERT_EQ(e.GetNumberOfAttributes(), 2u);
    EXPECT_EQ(e.GetAttributeAt(1)->GetName(), "Name");
    EXPECT_EQ(e.GetAttributeAt(1)->GetValue(), "b");
    EXPECT_EQ(e.GetAttributeValue("name", "none"), "b");
    EXPECT_EQ(e.GetAttributeValue("missing", "none"), "none");
    EXPECT_EQ(e.CompareAttributeValue("NaMe", "B"), 0);
    // A missing attribute compares as -1, not as an empty value.
    EXPECT_EQ(e.CompareAttributeValue("missing", "x"), -1);

    // A list set as a whole is taken as it is, so names that differ in case alone can stand side
    // by side; deleting by name then removes both.
    e.SetAttributeList({XmlAttribute("a", "1"), XmlAttribute("A", "2")});
    EXPECT_EQ(e.GetNumberOfAttributes(), 2u);
    e.DeleteAttribute("a");
    EXPECT_EQ(e.GetNumberOfAttributes(), 0u);

    e.SetAttribute("empty", "");
    // An attribute that is present but empty hides the default.
    EXPECT_EQ(e.GetAttributeValue("empty", "default"), "");
}

TEST(XmlObject, AttributeValuesAreCutAtTheFirstIllegalByte) {
    // The stored value ends before the first illegal byte: 0x01, 0x0b and 0xff cut it, while tab,
    // line feed, carriage return and the bytes 0x80, 0x9f and 0xfe pass. The literals are joined
    // from two parts because a hex escape takes in all hex digits that follow, so `\x01cd` would
    // be one escape.
    struct Case {
        std::string value;
        std::string stored;
    } cases[] = {
        {std::string("ab\x01") + "cd", "ab"}, {std::string("\x01") + "ab", ""},   {std::string("ab\xff") + "cd", "ab"},
        {"\x80\x9f\xfe", "\x80\x9f\xfe"},     {"tab\tnl\ncr\r", "tab\tnl\ncr\r"}, {std::string("a\x0b") + "b", "a"},
    };
    for (const Case& c : cases) {
        XmlObject e;
        e.SetAttribute("x", c.value);
        EXPECT_EQ(e.GetAttributeValue("x"), c.stored);
    }
    // The declaration and attribute lists set as given are not cut.
    XmlObject e;
    e.SetXmlAttribute("x", std::string("a\x01") + "b");
    EXPECT_EQ(e.GetXmlAttributeValue("X"), std::string("a\x01") + "b");
}

TEST(XmlObject, NumberTexts) {
    XmlObject e;
    EXPECT_EQ(e.SetAttribute("i", -42)->GetValue(), "-42");
    EXPECT_EQ(e.SetAttribute("l", 1234567890123L)->GetValue(), "1234567890123");
    EXPECT_EQ(e.SetAttribute("half", 0.5)->GetValue(), "0.5");
    // Floating-point texts have at most six significant digits and switch to an exponent for large
    // values: 1e7 becomes `1e+07` and a third `0.333333`.
    EXPECT_EQ(e.SetAttribute("big", 1e7)->GetValue(), "1e+07");
    EXPECT_EQ(e.SetAttribute("third", 1.0 / 3)->GetValue(), "0.333333");

    XmlAttribute a("n", "");
    a.SetValue(255, 16);
    EXPECT_EQ(a.GetValue(), "ff");
    a.SetValue(8, 8);
    EXPECT_EQ(a.GetValue(), "10");
    // Base 2 is not carried out; the number comes out in decimal.
    a.SetValue(255, 2);
    EXPECT_EQ(a.GetValue(), "255");
    a.SetValue(2.5);
    EXPECT_EQ(a.GetValue(), "2.5");
}

TEST(XmlObject, Properties) {
    XmlObject e;
    e.AddProperty("speed", "Speed", std::string(""), xafPhysical);
    // Adds a second child instead of replacing the first, so the flag's attribute is on index 1
    // and index 0 keeps its three. The first value is empty, and GetProperty still finds the 5
    // under the other spelling.
    e.AddProperty("SPEED", "Speed", 5, xafLogical);
    // The character is written as its number, 65, not as the letter A.
    e.AddProperty("ch", "Char", static_cast<unsigned char>(65), xafTechnical);
    e.AddProperty("f", "Float", 1.5f, xafHexData);
    EXPECT_EQ(e.GetProperty("speed"), "5");
    EXPECT_EQ(e.GetProperty("ch"), "65");
    EXPECT_EQ(e.GetProperty("none"), "");

    const XmlObject* first = e.GetObjectAt(0);
    EXPECT_EQ(first->GetTag(), "property");
    ASSERT_EQ(first->GetNumberOfAttributes(), 3u);
    EXPECT_EQ(first->GetAttributeAt(0)->GetName(), "name");
    EXPECT_EQ(first->GetAttributeAt(1)->GetName(), "caption");
    EXPECT_EQ(first->GetAttributeAt(2)->GetName(), "value");
    EXPECT_EQ(e.GetObjectAt(1)->GetAttributeValue("logical"), "1");
    EXPECT_EQ(e.GetObjectAt(2)->GetAttributeValue("techDetail"), "1");
    EXPECT_EQ(e.GetObjectAt(3)->GetAttributeValue("hexData"), "1");
}

TEST(XmlObject, FlagAttributes) {
    struct Case {
        int flag;
        // Null means that the flag adds no attribute, as for the unknown flag 99.
        const char* attribute;
    } cases[] = {{xafPhysical, nullptr},       {xafLogical, "logical"}, {xafSysMgmt, nullptr},
                 {xafTechnical, "techDetail"}, {xafHexData, "hexData"}, {99, nullptr}};
    for (const Case& c : cases) {
        XmlObject e;
        e.AddFlagAttrs(c.flag);
        if (c.attribute) {
            ASSERT_EQ(e.GetNumberOfAttributes(), 1u) << c.flag;
            EXPECT_EQ(e.GetAttributeAt(0)->GetName(), c.attribute);
            EXPECT_EQ(e.GetAttributeAt(0)->GetValue(), "1");
        } else {
            EXPECT_EQ(e.GetNumberOfAttributes(), 0u) << c.flag;
        }
    }
}

TEST(XmlObject, ContentTagsAndLookups) {
    XmlObject e = Element("Device");
    e.SetContent("mid");
    e.AddContent("pre-", XmlObject::Prepend);
    e.AddContent("-post", XmlObject::Append);
    // A mode outside the enumeration leaves the content as it was.
    e.AddContent("ignored", static_cast<XmlObject::InsertionMode>(7));
    EXPECT_EQ(e.GetContent(), "pre-mid-post");
    EXPECT_EQ(e.CompareTag("DEVICE"), 0);
    EXPECT_NE(e.CompareTag("Dev"), 0);
    // Equality looks at the tag and ignores case; the content `e` has by now makes no difference.
    EXPECT_TRUE(e == Element("device"));
    // By byte value `B` comes before `a`, so this holds only if case is ignored.
    EXPECT_TRUE(Element("a") < Element("B"));

    e.AddObject(Element("test"));
    e.AddObject(Element("other"));
    e.AddObject(Element("TEST"));
    auto found = e.FindObjects("Test");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], e.GetObjectAt(0));
    EXPECT_EQ(found[1], e.GetObjectAt(2));

    e.Clear();
    EXPECT_TRUE(e.IsEmpty());
    // Clearing goes further than a fresh start: a new element has the default declaration, a
    // cleared one has none.
    EXPECT_TRUE(e.GetXmlDeclaration().empty());
}

}  // namespace
