// The compare of two survey documents: the marks on the newer tree and the
// alignment of both trees child by child.
#include "platform/jvrcommon/documents/CompareObjects.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each child's tag, name and mark, in order, as "tag:name=mark" joined by
// blanks; nested lists in brackets.
std::string Shape(const XmlObject& element) {
    // Turns a tree into one line of text, so that structure, order and marks are checked in a
    // single comparison. Values and text content are left out; a change in them shows through the
    // mark.
    std::string text = element.GetTag();
    // Placeholders have a tag but no name, so they appear as "property=removed" and can be told
    // from a real child.
    if (!element.GetAttributeValue(xmldef::name).empty())
        text += ":" + element.GetAttributeValue(xmldef::name);
    // Asks for the attribute itself, so that an element without a mark differs from one whose mark
    // is empty.
    if (const XmlAttribute* mark = element.FindAttribute(xmldef::compareResult))
        text += "=" + mark->GetValue();
    if (element.GetNumberOfObjects() > 0) {
        text += "[";
        // Children are separated by one blank, with none before the first, and each brings its own
        // nested list.
        for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
            text += (child == element.BeginObjects() ? "" : " ") + Shape(*child);
        text += "]";
    }
    return text;
}

TEST(CompareObjects, MarksAndAlignment) {
    // A parent gets nestedChanges when something below it differs. It gets advancedNestedChanges
    // when the differences lie solely in children marked techDetail or hexData, or in children
    // that are advancedNestedChanges themselves. In the techDetail case the structure t is
    // nestedChanges because its property changed, while category a and the root above it are
    // advancedNestedChanges. One plain change beside a technical one is enough for nestedChanges.
    struct Case {
        const char* what;
        const char* older;
        const char* newer;
        // The newer tree after the compare: it carries the marks, and a placeholder marked removed
        // wherever the older tree has a child that it lacks.
        const char* newerShape;
        // The older tree after the compare: it gains nameless placeholders for added children but
        // no marks. The marks in the last case come from its input text.
        const char* olderShape;
    } cases[] = {
        {"equal trees", "<s><category name='a'><property name='p' value='1'/></category></s>",
         "<s><category name='a'><property name='p' value='1'/></category></s>",
         "s=same[category:a=same[property:p=same]]", "s[category:a[property:p]]"},
        {"a changed value",
         "<s><category name='a'><property name='p' value='1'/><property name='q' value='2'/></category></s>",
         "<s><category name='a'><property name='p' value='9'/><property name='q' value='2'/></category></s>",
         "s=nestedChanges[category:a=nestedChanges[property:p=changed property:q=same]]",
         "s[category:a[property:p property:q]]"},
        {"changed text content", "<s><device name='d'>old</device></s>", "<s><device name='d'>new</device></s>",
         "s=nestedChanges[device:d=changed]", "s[device:d]"},
        {"a missing child gets a placeholder on the newer side",
         "<s><property name='p'/><property name='q'/><property name='r'/></s>",
         "<s><property name='p'/><property name='r'/></s>",
         "s=nestedChanges[property:p=same property=removed property:r=same]", "s[property:p property:q property:r]"},
        {"an extra child gets a placeholder on the older side", "<s><property name='p'/><property name='r'/></s>",
         "<s><property name='p'/><property name='q'/><property name='r'/></s>",
         "s=nestedChanges[property:p=same property:q=added property:r=same]", "s[property:p property property:r]"},
        {"a change only below technical detail",
         "<s><category name='a'><structure name='t' techDetail='1'><property name='x' value='1'/></structure>"
         "<property name='p' value='1'/></category></s>",
         "<s><category name='a'><structure name='t' techDetail='1'><property name='x' value='2'/></structure>"
         "<property name='p' value='1'/></category></s>",
         "s=advancedNestedChanges[category:a=advancedNestedChanges[structure:t=nestedChanges[property:x=changed] "
         "property:p=same]]",
         "s[category:a[structure:t[property:x] property:p]]"},
        {"a hex-data element that changed itself", "<s><property name='h' hexData='1' value='00'/></s>",
         "<s><property name='h' hexData='1' value='01'/></s>", "s=advancedNestedChanges[property:h=changed]",
         "s[property:h]"},
        {"technical and plain changes together are plain",
         "<s><property name='h' hexData='1' value='00'/><property name='p' value='1'/></s>",
         "<s><property name='h' hexData='1' value='01'/><property name='p' value='2'/></s>",
         "s=nestedChanges[property:h=changed property:p=changed]", "s[property:h property:p]"},
        {"a deep change marks every level up",
         "<s><category name='a'><device name='d'><structure name='x'><property name='p' value='1'/></structure>"
         "</device></category></s>",
         "<s><category name='a'><device name='d'><structure name='x'><property name='p' value='2'/></structure>"
         "</device></category></s>",
         "s=nestedChanges[category:a=nestedChanges[device:d=nestedChanges[structure:x=nestedChanges["
         "property:p=changed]]]]",
         "s[category:a[device:d[structure:x[property:p]]]]"},
        {"same name, other tag: one removed, one added", "<s><device name='x'/></s>", "<s><property name='x'/></s>",
         "s=nestedChanges[device=removed property:x=added]", "s[device:x property]"},
        {"crossed order keeps both orders", "<s><property name='a'/><property name='b'/></s>",
         "<s><property name='b'/><property name='a'/></s>",
         "s=nestedChanges[property:b=added property:a=same property=removed]", "s[property property:a property:b]"},
        {"old marks play no part", "<s compareResult='changed'><property name='p' compareResult='added'/></s>",
         "<s><property name='p' compareResult='removed'/></s>", "s=same[property:p=same]",
         "s=changed[property:p=added]"},
    };
    for (const Case& c : cases) {
        // Parsed afresh for each case, because the compare changes both trees.
        XmlObject older(c.older), newer(c.newer);
        // In the crossed case, older a, b against newer b, a, just one child can be paired without
        // breaking an order. Child a is paired, and b appears once as added and once as removed,
        // which gives three rows on both sides.
        CompareObjects(older, newer);
        EXPECT_EQ(Shape(newer), c.newerShape) << c.what;
        EXPECT_EQ(Shape(older), c.olderShape) << c.what;
        // Equal counts are what lets a reader walk both trees by index and find matching children
        // side by side.
        ASSERT_EQ(older.GetNumberOfObjects(), newer.GetNumberOfObjects()) << c.what;
        for (unsigned i = 0; i < newer.GetNumberOfObjects(); ++i) {
            // Inserting placeholders may move the children in memory, so each one, placeholder or
            // not, must still point to this root and lie one level below it.
            EXPECT_EQ(newer.GetObjectAt(i)->GetParentObject(), &newer) << c.what;
            EXPECT_EQ(newer.GetObjectAt(i)->GetDepth(), 1) << c.what;
        }
    }
}

}  // namespace
