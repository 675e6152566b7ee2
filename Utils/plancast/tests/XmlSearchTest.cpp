// Paths and predicates over one fixture: every step and test form, the
// first/next iteration, values at the end of a path and deletion.
#include "testsupport/CaseName.h"
#include "Utils/plancast/lib/XmlDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace xml;

namespace {

// Parses one small document and checks what path searches, path values and path deletions give on
// it. Each test builds its own PathFixture, so a deletion or a running iteration in one test
// cannot reach another. Search results are compared as joined labels, which makes order and
// duplicates part of the expectation. The fixture sets near misses side by side: ids 2 and 12 tell
// equality from containment, and d2 holds speed 10 before speed 1000 to show which property
// decides.
const char* const fixture =
    "<root id='r'>"
    "<a id='1' x='1' y='2'>v<b id='b1'>x</b>tail</a>"
    "<b id='b0'>top</b>"
    "<a id='2'><b id='b2'>y</b><b id='b3'>x</b></a>"
    "<a id='12'>w</a>"
    "<device id='d1'><property name='speed' value='1000'/></device>"
    "<device id='d2'><property name='speed' value='10'/><property name='speed' value='1000'/></device>"
    "<device id='d3'/>"
    "<c id='c'><d id='d'><e id='e'/></d></c>"
    "</root>";

// Each element by its id, or by its text when it has none.
std::string Labels(const std::vector<XmlElement*>& elements) {
    std::string text;
    for (const XmlElement* e : elements)
        text += (text.empty() ? "" : ",") + e->GetAttributeValue("id", "text:" + e->GetTextValue());
    return text;
}

// Owns the tree that the found element pointers refer to, so it must outlive every pointer or
// reference taken from it.
class PathFixture {
public:
    PathFixture() { document.Parse(std::string(fixture), true); }
    // Takes the first match; at(0) throws std::out_of_range when the path finds nothing, so a
    // mistyped path fails the test rather than yielding a bad reference.
    XmlElement& Child(const std::string& path) { return *document.FindElements(path).at(0); }
    XmlDocument document;
};

struct PathCase {
    const char* from;  // path from the root to the element searched from
    // An empty step before another step restarts at the root, so c//b finds b0. An empty last step
    // selects unnamed text elements: a/ gives the text tail after b1, not v, which is the
    // element's own text.
    const char* path;
    // Labels joined by commas, empty for no match. Duplicates stay: a/.. climbs from three
    // elements and yields r,r,r.
    const char* found;
};

class Paths : public testing::TestWithParam<PathCase> {};

TEST_P(Paths, FindTheElementsInOrder) {
    PathFixture f;
    const PathCase& c = GetParam();
    // Both branches are lvalues, so this binds to the tree itself and copies nothing. An empty
    // from means the document.
    XmlElement& from = *c.from ? f.Child(c.from) : f.document;
    EXPECT_EQ(Labels(from.FindElements(c.path)), c.found);
}

// In predicates # tests containment, ! a difference and * mere presence; @ reads attributes, $
// property elements and a bare name child elements. A missing item counts as different: a[@!x='1']
// gives 2 and 12, which have no x. The element with id 2 has b values y and x and passes both
// b='x' and !b='x'. For $ the first property of that name decides, so d2 compares as 10. Of two
// tests on @id the later one holds.
INSTANTIATE_TEST_SUITE_P(
    PlancastXml, Paths,
    testing::Values(
        PathCase{"", "a", "1,2,12"}, PathCase{"", "*", "1,b0,2,12,d1,d2,d3,c"}, PathCase{"", "x", ""},
        PathCase{"", "A", ""}, PathCase{"", "a[@id='2']", "2"}, PathCase{"", "a[@#id='2']", "2,12"},
        PathCase{"", "*[@*x='']", "1"}, PathCase{"", "a[@*id='']", "1,2,12"}, PathCase{"", "a[@!id='2']", "1,12"},
        PathCase{"", "a[@!x='1']", "2,12"}, PathCase{"", "a[@x='1' @y='2']", "1"}, PathCase{"", "a[@x='1'@y='2']", "1"},
        PathCase{"", "a[@x='1' @y='3']", ""}, PathCase{"", "a[@id=\"1\" @id='2']", "2"},
        PathCase{"", "a[@id='&lt;']", ""}, PathCase{"", "a[b='x']", "1,2"}, PathCase{"", "a[!b='x']", "2,12"},
        PathCase{"", "a[*b='']", "1,2"}, PathCase{"", "a[#b='y']", "2"}, PathCase{"", "a[#b='']", "1,2"},
        PathCase{"", "a[v]", "1"}, PathCase{"", "a[w]", "12"}, PathCase{"", "a[]", "1,2,12"},
        PathCase{"", "a/b[.='x']", "b1,b3"}, PathCase{"", "device[$speed='1000']", "d1"},
        PathCase{"", "device[$#speed='100']", "d1"}, PathCase{"", "device[$!speed='1000']", "d2,d3"},
        PathCase{"", "device[$*speed='']", "d1,d2"}, PathCase{"", "device[property/@x='1']", ""},
        PathCase{"", "a/b", "b1,b2,b3"}, PathCase{"", "*/b", "b1,b2,b3"}, PathCase{"", "a[@id='1']junk", "1"},
        PathCase{"", "b[x", ""}, PathCase{"", "a]x[", ""}, PathCase{"", ".", "r"}, PathCase{"", "..", ""},
        PathCase{"", "a/..", "r,r,r"}, PathCase{"", "a[@id='1']/..[@id='r']", "r"}, PathCase{"", "c/d/e", "e"},
        PathCase{"", "c//b", "b0"}, PathCase{"", "a/", "text:tail"}, PathCase{"", "", ""},
        PathCase{"c/d/e", "/b", "b0"}, PathCase{"c/d/e", "///a[@id='12']", "12"}, PathCase{"c/d/e", "..", "d"},
        PathCase{"c/d/e", "../..", "c"}, PathCase{"c/d/e", "/", ""}, PathCase{"a", "", "text:tail"}),
    [](const testing::TestParamInfo<PathCase>& info) {
        // gtest needs unique test names without punctuation, and from and path alone can differ
        // just in blanks, as " a" and "a " do, so the index goes in too.
        return CaseName(info.index, std::string(info.param.from) + " " + info.param.path);
    });

// The results and the position belong to the element searched from. Past the end the answer stays
// null, and a first search without a match leaves nothing to continue.
TEST(PlancastXmlSearch, FirstAndNextIterateAndEnd) {
    PathFixture f;
    XmlElement& root = f.document;
    EXPECT_EQ(root.FindFirstElement("a")->GetAttributeValue("id", ""), "1");
    EXPECT_EQ(root.FindNextElement()->GetAttributeValue("id", ""), "2");
    EXPECT_EQ(root.FindNextElement()->GetAttributeValue("id", ""), "12");
    EXPECT_EQ(root.FindNextElement(), nullptr);
    EXPECT_EQ(root.FindNextElement(), nullptr);
    EXPECT_EQ(root.FindFirstElement("zz"), nullptr);
    EXPECT_EQ(root.FindNextElement(), nullptr);

    // A value read with a path restarts the element's result list.
    ASSERT_NE(root.FindFirstElement("a"), nullptr);
    EXPECT_EQ(root.GetXpathValue("c/@id", ""), "c");
    EXPECT_EQ(root.FindNextElement(), nullptr);
    // A copy starts without results.
    ASSERT_NE(root.FindFirstElement("a"), nullptr);
    XmlElement copy(root);
    EXPECT_EQ(copy.FindNextElement(), nullptr);
}

// The default means not found, not empty: c/d exists without text and gives "", while x gives d.
// Among several matches the first is read.
TEST(PlancastXmlSearch, XpathValues) {
    PathFixture f;
    const XmlElement& root = f.document;
    EXPECT_EQ(root.GetXpathValue("a/@id", "d"), "1");
    EXPECT_EQ(root.GetXpathValue("@id", "d"), "r");
    EXPECT_EQ(root.GetXpathValue("@missing", "d"), "d");
    EXPECT_EQ(root.GetXpathValue("missing/@x", "d"), "d");
    EXPECT_EQ(root.GetXpathValue("a/@missing", "d"), "d");
    EXPECT_EQ(root.GetXpathValue("a", "d"), "v");
    EXPECT_EQ(root.GetXpathValue("a/b", "d"), "x");
    EXPECT_EQ(root.GetXpathValue("c/d", "d"), "");
    EXPECT_EQ(root.GetXpathValue("x", "d"), "d");
    EXPECT_EQ(root.GetXpathValue("device[@id='d2']/property/@value", ""), "10");
    EXPECT_EQ(f.Child("c/d/e").GetXpathValue("/a[@id='12']", "d"), "d");
    EXPECT_EQ(f.Child("c/d/e").GetXpathValue("/b/@id", "d"), "b0");
    EXPECT_EQ(f.Child("c/d/e").GetXpathValue("/b", "d"), "d");
}

// The predicate is parsed while a candidate is tested, so a missing closing quote, missing quotes,
// a numeric reference or mismatched quotes raise only once an element has reached that step.
TEST(PlancastXmlSearch, MalformedPredicateRaisesWhenACandidateIsTested) {
    PathFixture f;
    const XmlElement& root = f.document;
    EXPECT_THROW(root.FindElements("a[@id='1]"), XmlParsingError);
    EXPECT_THROW(root.FindElements("a[@id=1]"), XmlParsingError);
    EXPECT_THROW(root.FindElements("a[@id='&#49;']"), XmlParsingError);
    EXPECT_THROW(root.FindFirstElement("*/b[x='1\"]"), XmlParsingError);
    EXPECT_THROW(root.MatchesXpathPredicate("@x='1"), XmlParsingError);
    // No candidate of that name: the predicate is never read.
    EXPECT_TRUE(root.FindElements("zz[@id='1]").empty());
    EXPECT_TRUE(root.FindElements("zz/a[@id='1]").empty());
    EXPECT_TRUE(root.MatchesXpathPredicate(""));
    EXPECT_TRUE(root.MatchesXpathPredicate("@id='r'"));
}

// A path may lead out of the subtree, but only elements below the caller are removed: /b and ..
// called on c leave b0 and the root in place.
TEST(PlancastXmlSearch, DeleteElementsStaysInsideTheSubtree) {
    PathFixture f;
    XmlElement& c = f.Child("c");
    c.DeleteElements("/b");
    c.DeleteElements("..");
    EXPECT_EQ(Labels(f.document.FindElements("b")), "b0");
    EXPECT_EQ(Labels(f.document.FindElements("c")), "c");
    f.Child("c/d").DeleteElements("../../a/b");
    EXPECT_EQ(Labels(f.document.FindElements("a/b")), "b1,b2,b3");

    f.document.DeleteElements("a/b[.='x']");
    EXPECT_EQ(Labels(f.document.FindElements("a/b")), "b2");
    f.document.DeleteElements("*/..");
    f.document.DeleteElements("a");
    EXPECT_EQ(Labels(f.document.FindElements("*")), "b0,d1,d2,d3,c");
    // The empty step returns to the root and finds c again, which lies below the document and is
    // removed. The reference c dangles from here on.
    f.document.DeleteElements("c//c");
    EXPECT_EQ(Labels(f.document.FindElements("*")), "b0,d1,d2,d3");
}

}  // namespace
