/*
 * Checks how elements are selected: by filter terms on one element, by paths that step through
 * children and parents, and by the two combined. Each test builds a small tree in memory and
 * compares the outcome with literal results. Paths narrow step by step, a bracketed filter applies
 * to its own step, and the separate filter argument applies to the elements the whole path ends
 * at.
 */
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(XmlFilter, TermsTable) {
    XmlObject element(
        "<e a='One' name='mySysInfo' empty=''>"
        "<n>mySysInfo</n><m>a</m><m>b</m>"
        "<property name='speed' caption='Speed' value='Fast100'/>"
        "<property name='blank' caption='Blank' value=''/>"
        "</e>");
    // In these terms `@` looks at an attribute, `$` at a property and no sign at a child's
    // content; `#` asks for a part of the value, `!` negates and `*` asks whether the thing
    // exists. Terms in one filter must all hold. A missing attribute compares as empty, so `@x=''`
    // holds though there is no x. Whole values compare without regard to case, but a part of a
    // child's content does not: `#n='Sys'` holds and `#n='SYS'` fails.
    struct Case {
        const char* filter;
        bool holds;
    } cases[] = {
        {"", true},
        {"@a='one'", true},
        {"@a='two'", false},
        {"@x=''", true},
        {"@!x=''", false},
        {"@*x='1'", false},
        {"@*a=''", true},
        {"@#name='SYS'", true},
        {"@#name=''", true},
        {"@#name='xyz'", false},
        {"@!a='ONE'", false},
        {"@!a='two'", true},
        {"n='MYSYSINFO'", true},
        {"#n='SYS'", false},
        {"#n='Sys'", true},
        {"!n='Sys'", false},
        {"!z='a'", true},
        {"!m='a'", true},  // the second m does not contain "a"
        {"*m=''", true},
        {"*z=''", false},
        {"$speed='fast100'", true},
        {"$speed='slow'", false},
        {"$#speed='FAST'", true},
        {"$!speed='fast100'", false},
        {"$*blank=''", true},
        {"$*none=''", false},
        {"@a='1' @A='one'", true},  // a repeated name replaces the earlier term
        {"@a='one' n='x'", false},
        {"@a=\"&apos;\"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(element.MatchesFilter(c.filter), c.holds) << c.filter;
}

TEST(XmlFilter, ContentFilterAndErrors) {
    XmlObject element("<e>abc</e>");
    // Text without a name and `=` is compared with the element's own content, here with regard to
    // case.
    EXPECT_TRUE(element.MatchesFilter("abc"));
    EXPECT_FALSE(element.MatchesFilter("ABC"));
    EXPECT_THROW(element.MatchesFilter("@a=1"), std::runtime_error);
}

TEST(XmlFilter, PropertyValuesWithApostrophesCompareDirectly) {
    XmlObject element;
    element.AddProperty("owner", "Owner", std::string("O'Brien"), xafPhysical);
    EXPECT_TRUE(element.MatchesFilter("$owner=\"O'Brien\""));
    // `'b` is found inside `O'Brien` because `$#` ignores case.
    EXPECT_TRUE(element.MatchesFilter("$#owner=\"'b\""));
    EXPECT_FALSE(element.MatchesFilter("$owner=\"O'Neil\""));
}

TEST(XmlPath, Steps) {
    // The third child is spelled `B` on purpose: steps match tags without regard to case, so `b/c`
    // also yields 4.
    XmlObject root("<r><b x='1'><c i='1'/><c i='2'/></b><b x='2'><c i='3'/></b><B x='1'><c i='4'/></B></r>");
    auto ids = [](const std::vector<XmlObject*>& found) {
        std::string out;
        for (const XmlObject* e : found)
            out += e->GetAttributeValue("i", e->GetTag());
        return out;
    };
    EXPECT_EQ(ids(root.FindMatchingObjects("b/c", "")), "1234");
    EXPECT_EQ(ids(root.FindMatchingObjects("b[@x='1']/c", "")), "124");
    EXPECT_EQ(ids(root.FindMatchingObjects("b/c", "@i='3'")), "3");
    EXPECT_EQ(ids(root.FindMatchingObjects("b/c/..", "@x='2'")), "b");
    EXPECT_EQ(root.FindMatchingObjects("b/..", "").size(), 3u);  // the root, once per b
    EXPECT_EQ(root.FindMatchingObjects("b/..", "")[0], &root);
    // A root has no parent, so the step up finds nothing rather than failing.
    EXPECT_TRUE(root.FindMatchingObjects("..", "").empty());
    EXPECT_EQ(root.FindMatchingObjects(".", "")[0], &root);
    EXPECT_EQ(root.GetObjectAt(0)->FindMatchingObjects("..", "")[0], &root);
    EXPECT_TRUE(root.FindMatchingObjects("", "").empty());
    EXPECT_TRUE(root.FindMatchingObjects("/b", "").empty());
    EXPECT_EQ(root.FindFirstMatch("b/c", "@i='2'"), root.GetObjectAt(0)->GetObjectAt(1));
    EXPECT_EQ(root.FindFirstMatch("z", ""), nullptr);
}

TEST(XmlPath, Values) {
    XmlObject root("<r><b x='1'><c>text</c><e></e></b><b x='2'/></r>");
    // Two b elements have an x; the value comes from the first.
    EXPECT_EQ(root.GetXpathValue("b/@x", "d"), "1");
    EXPECT_EQ(root.GetXpathValue("b/@y", "d"), "d");
    EXPECT_EQ(root.GetXpathValue("z/@x", "d"), "d");
    EXPECT_EQ(root.GetXpathValue("b/c", "d"), "text");
    // An element that exists but is empty gives an empty string; the default is for paths that
    // match nothing.
    EXPECT_EQ(root.GetXpathValue("b/e", "d"), "");
    EXPECT_EQ(root.GetXpathValue("b/z", "d"), "d");
    EXPECT_EQ(root.GetXpathValue("b[@x='2']/@x", "d"), "2");
    EXPECT_EQ(root.GetObjectAt(0)->GetXpathValue("c", "d"), "text");
}

TEST(XmlPath, PropertyLookup) {
    XmlObject device;
    device.AddProperty("speed", "Speed", 100, xafPhysical);
    // A property is stored as a child tagged `property`, so ordinary paths and filters reach it.
    XmlObject* found = device.FindFirstMatch("property", "@name='speed'");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetAttributeValue("value", ""), "100");
}

}  // namespace
