#include "xml/DebugOutput.h"
#include "testsupport/CaseName.h"
#include "xml/XmlObject.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using testing::HasSubstr;
using testing::StartsWith;

namespace {

const std::string kDefaultDeclaration = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n";

std::string Attributes(const XmlObject& e) {
    std::string text;
    for (const XmlAttribute* a = e.BeginAttributes(); a != e.EndAttributes(); ++a)
        text += (text.empty() ? "" : "|") + a->GetName() + "=" + a->GetValue();
    return text;
}

std::string ChildTags(const XmlObject& e) {
    std::string text;
    for (const XmlObject* c = e.BeginObjects(); c != e.EndObjects(); ++c)
        text += (text.empty() ? "" : ",") + c->GetTag();
    return text;
}

struct ParseCase {
    const char* text;
    const char* tag;
    const char* content;
    const char* attributes;  // name=value|name=value
    const char* children;    // tag,tag
    const char* rest;        // what follows the element
};

class ParseAccepts : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseAccepts, ReadsTheElement) {
    const ParseCase& c = GetParam();
    XmlObject e;
    const char* rest = e.Parse(c.text, nullptr, false, false);
    EXPECT_EQ(e.GetTag(), c.tag);
    EXPECT_EQ(e.GetContent(), c.content);
    EXPECT_EQ(Attributes(e), c.attributes);
    EXPECT_EQ(ChildTags(e), c.children);
    EXPECT_STREQ(rest, c.rest);
}

INSTANTIATE_TEST_SUITE_P(
    XmlParser, ParseAccepts,
    testing::Values(ParseCase{"<a>hello</a>", "a", "hello", "", "", ""},
                    // Leading white space of the content is kept, trailing removed.
                    ParseCase{"<a>\n  hello\n</a>", "a", "\n  hello", "", "", ""},
                    // The content is taken once, at the first '<' after text.
                    ParseCase{"<a>x<b/>y</a>", "a", "x", "", "b", ""},
                    ParseCase{"<a>x<!--c-->y</a>", "a", "x<!--c-->y", "", "", ""},
                    ParseCase{"<a> <b/>t</a>", "a", " <b/>t", "", "b", ""},
                    ParseCase{"<a> <b/> </a>", "a", "", "", "b", ""},
                    ParseCase{"<a><!-- <b> --></a>", "a", "", "", "", ""},
                    ParseCase{"<!-- <!-- nested --> still comment --><a/>", "a", "", "", "", ""},
                    // Duplicate names without regard to case keep the first spelling.
                    ParseCase{"<a x='1' X=\"2\"/>", "a", "", "x=2", "", ""},
                    ParseCase{"<a x=\"&lt;&amp;lt;\"/>", "a", "", "x=<&lt;", "", ""},
                    ParseCase{"<a q='say \"hi\"' r=\"it's\"/>", "a", "", "q=say \"hi\"|r=it's", "", ""},
                    ParseCase{"<a x = \"1\"\n\ty='2'  />", "a", "", "x=1|y=2", "", ""},
                    // A '>' ends the start tag even inside a quoted value.
                    ParseCase{"<a x=\"1>2\"/>", "a", "", "", "", ""}, ParseCase{"<a x/>", "a", "", "", "", ""},
                    ParseCase{"<a x='1' y>t</a>", "a", "t", "x=1", "", ""},
                    // End tags are not compared with start tags.
                    ParseCase{"<a></b>", "a", "", "", "", ""},
                    ParseCase{"<a><b></c><d>t</d></a>", "a", "", "", "b,d", ""},
                    ParseCase{"< a >t</a>", "a", "t", "", "", ""}, ParseCase{"<a>t/>rest", "a", "", "", "", "rest"},
                    ParseCase{"<a>&quot;&apos;&gt;&#65;&unknown;&AMP;</a>", "a", "\"'>&#65;&unknown;&AMP;", "", "", ""},
                    ParseCase{"<a>&amp;lt;</a>", "a", "&lt;", "", "", ""},
                    ParseCase{"  \n<a/>  tail <b/>", "a", "", "", "", "  tail <b/>"},
                    // Shift_JIS bytes pass through untouched, in names, values and text.
                    ParseCase{"<\x83\x65 n='\x83\x65\x83\x58\x83\x67'>\x93\xfa\x96\x7b</\x83\x65>", "\x83\x65",
                              "\x93\xfa\x96\x7b", "n=\x83\x65\x83\x58\x83\x67", "", ""},
                    // Values are cut at an illegal byte, as SetAttribute cuts them.
                    ParseCase{"<a x='ab\x01"
                              "cd'/>",
                              "a", "", "x=ab", "", ""},
                    // A stray "-->" outside a comment is passed over.
                    ParseCase{"<a>x-->y</a>", "a", "x-->y", "", "", ""}),
    [](const testing::TestParamInfo<ParseCase>& info) { return CaseName(info.index, info.param.text); });

TEST(XmlParser, EmptyAndNullTextChangeNothing) {
    XmlObject e;
    const char* empty = "";
    EXPECT_EQ(e.Parse(empty), empty);
    EXPECT_EQ(e.Parse(nullptr), nullptr);
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_EQ(e.GetXmlDeclaration().size(), 2u);
}

TEST(XmlParser, ChildrenAreLinkedWithoutDeclarations) {
    XmlObject e("<?xml version='1.0'?><a><b><?xml version='2'?><c/></b><b/></a>");
    ASSERT_EQ(ChildTags(e), "b,b");
    const XmlObject* b = e.GetObjectAt(0);
    EXPECT_EQ(b->GetParentObject(), &e);
    EXPECT_EQ(b->GetDepth(), 1);
    EXPECT_TRUE(b->GetXmlDeclaration().empty());
    const XmlObject* c = b->GetObjectAt(0);
    EXPECT_EQ(c->GetParentObject(), b);
    EXPECT_EQ(c->GetDepth(), 2);
    EXPECT_TRUE(c->GetXmlDeclaration().empty());
    ASSERT_EQ(e.GetXmlDeclaration().size(), 1u);
}

TEST(XmlParser, DeclarationAndInstructions) {
    XmlObject declared("<?xml version='1.0'?><a/>");
    ASSERT_EQ(declared.GetXmlDeclaration().size(), 1u);
    EXPECT_EQ(declared.GetXmlAttributeValue("version"), "1.0");

    XmlObject upper("<?XML version='1.0' encoding=\"UTF-8\"?>\n<a/>");
    EXPECT_EQ(upper.GetXmlAttributeValue("encoding"), "UTF-8");
    EXPECT_TRUE(upper.GetInstructions().empty());

    // Without a blank after "xml" it is an ordinary instruction.
    XmlObject plain("<?xml?><a/>");
    EXPECT_TRUE(plain.GetXmlDeclaration().empty());
    EXPECT_EQ(plain.GetInstructions(), std::vector<std::string>{"<?xml?>"});

    XmlObject pis("<?pi data?>\n<?other x='1'?><a><?child?><b/></a>");
    EXPECT_EQ(pis.GetInstructions(), (std::vector<std::string>{"<?pi data?>", "<?other x='1'?>"}));
    // An instruction in front of a child belongs to that child.
    EXPECT_EQ(pis.GetObjectAt(0)->GetInstructions(), std::vector<std::string>{"<?child?>"});

    // Parse keeps what is there: a default element keeps its declaration
    // unless the text carries one, and instructions are appended.
    XmlObject kept;
    kept.Parse("<a/>");
    EXPECT_EQ(kept.GetXmlDeclaration().size(), 2u);
    XmlObject replaced;
    replaced.Parse("<?xml encoding='EUC-JP' ?><a/>");
    ASSERT_EQ(replaced.GetXmlDeclaration().size(), 1u);
    EXPECT_EQ(replaced.GetXmlAttributeValue("encoding"), "EUC-JP");
}

TEST(XmlParser, HeaderOnlyStoresTagAndAttributesOnly) {
    XmlObject e;
    const char* text = "<?pi?><a x='1'><b y='2'>t<c/></b>text</a>tail";
    const char* rest = e.Parse(text, nullptr, false, true);
    EXPECT_STREQ(rest, "tail");
    EXPECT_EQ(e.GetTag(), "a");
    EXPECT_EQ(Attributes(e), "x=1");
    EXPECT_EQ(e.GetNumberOfObjects(), 0u);
    EXPECT_EQ(e.GetContent(), "");
    EXPECT_EQ(e.GetInstructions(), std::vector<std::string>{"<?pi?>"});
}

TEST(XmlParser, HeaderOnlyDoesNotReadNestedAttributes) {
    // A malformed attribute below the top level goes unnoticed.
    XmlObject e;
    EXPECT_NO_THROW(e.Parse("<a><b 1x=y/></a>", nullptr, false, true));
    EXPECT_THROW(XmlObject("<a><b 1x=y/></a>"), std::runtime_error);
}

TEST(XmlParser, AnyAttributeNameAcceptsPunctuation) {
    XmlObject e;
    e.Parse("<a .x='1' 1y=\"2\" @z='3'/>", nullptr, true, false);
    EXPECT_EQ(Attributes(e), ".x=1|1y=2|@z=3");
}

TEST(XmlParser, ResultPointsPastEachDocument) {
    const char* text = "<a>1</a><b>2</b>";
    XmlObject first;
    const char* next = first.Parse(text);
    XmlObject second;
    EXPECT_STREQ(second.Parse(next), "");
    EXPECT_EQ(first.GetContent(), "1");
    EXPECT_EQ(second.GetTag(), "b");
}

struct ErrorCase {
    const char* text;
    int line;
    int position;
    std::string message;  // everything after "(line N, position M) "
};

class ParseRefuses : public testing::TestWithParam<ErrorCase> {};

// Elements are read with XmlObject(text), so the top-level element has no
// declaration; a nested element is reported as a fresh default element.
TEST_P(ParseRefuses, ReportsLinePositionAndMessage) {
    const ErrorCase& c = GetParam();
    try {
        XmlObject e{std::string(c.text)};
        FAIL() << "accepted: " << c.text;
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), "XML Parsing Error (line " + std::to_string(c.line) + ", position " +
                                    std::to_string(c.position) + ") " + c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    XmlParser, ParseRefuses,
    testing::Values(
        ErrorCase{"abc", 1, 1, "Left angle bracket character expected"}, ErrorCase{"  ", 1, 2, "Missing end tag: "},
        ErrorCase{"<abc", 1, 4, "Missing end tag: "}, ErrorCase{"<a x='1'", 1, 8, "Missing end tag: a<a x=\"1\"/>\n"},
        ErrorCase{"<?pi", 1, 1, "Missing end tag: <?"}, ErrorCase{"<1a/>", 1, 5, "Invalid tag name"},
        ErrorCase{"<>", 1, 2, "Invalid tag name"}, ErrorCase{"<_a x='1'/>", 1, 4, "Invalid tag name: _a"},
        ErrorCase{"<!DOCTYPE a><a/>", 1, 10, "Invalid tag name: !DOCTYPE"},
        ErrorCase{"<a><![CDATA[x]]></a>", 1, 17, "Invalid tag name" + kDefaultDeclaration},
        ErrorCase{"<a 1x='1'/>", 1, 6, "Invalid attribute name: 1x<a/>\n"},
        ErrorCase{"<a x 1/>", 1, 6, "Equal chracter expected: 1 attribute value: x tag value: a<a/>\n"},
        ErrorCase{"<a x=1/>", 1, 6, "Single or double quote expected: 1 attribute: x tag value: a\n\n\n<a/>\n"},
        ErrorCase{"<a></a", 1, 4, "Missing Right Angle Bracket Character<a/>\n"},
        // "</a>" closes b; the text then ends inside a.
        ErrorCase{"<a><b></a>", 1, 8, "Missing end tag: a<a>\n  <b/>\n</a>\n"},
        // An instruction without an element after it makes the end tag a
        // start tag.
        ErrorCase{"<a><?pi?></a>", 1, 9, "Invalid tag name" + kDefaultDeclaration + "<?pi?>\n"},
        ErrorCase{"<a>\n  <b>\n    <c x=y/>", 3, 12,
                  "Single or double quote expected: y attribute: x tag value: c\n\n\n" + kDefaultDeclaration +
                      "<c/>\n"},
        // Runs of blanks, line feeds and comments are counted byte by byte.
        ErrorCase{"<a>\n\n  <!-- x\n y -->\n  <b x='1'\n     y=2/>", 6, 9,
                  "Single or double quote expected: 2 attribute: y tag value: b\n\n\n" + kDefaultDeclaration +
                      "<b x=\"1\"/>\n"},
        // "<!--" counts five positions, "-->" four.
        ErrorCase{"<!--x-->z", 1, 11, "Left angle bracket character expected"},
        // Bytes of an end tag are not counted.
        ErrorCase{"<a><b></b\n>z", 1, 9, "Missing end tag: a<a>\n  <b/>\n</a>\n"},
        // The declaration is read by a parse of its own.
        ErrorCase{"\n<?xml 1='x'?><a/>", 1, 7, "Invalid attribute name: 1" + kDefaultDeclaration + "<xml/>\n"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return CaseName(info.index, info.param.text); });

TEST(XmlParser, ErrorOnDefaultElementShowsItsDeclaration) {
    XmlObject e;
    try {
        e.Parse("<a x='1'><b/></a");
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "XML Parsing Error (line 1, position 15) "
                  "Missing Right Angle Bracket Character" +
                      kDefaultDeclaration + "<a x=\"1\">\n  <b/>\n</a>\n");
    }
}

TEST(XmlParser, ElementKeepsWhatWasCompleteBeforeAnError) {
    XmlObject e;
    e.SetTag("old");
    EXPECT_THROW(e.Parse("<a x='1'><b/><c><d 1='x'/></c></a>"), std::runtime_error);
    EXPECT_EQ(e.GetTag(), "a");
    EXPECT_EQ(Attributes(e), "x=1");
    ASSERT_EQ(ChildTags(e), "b");
    EXPECT_EQ(e.GetObjectAt(0)->GetParentObject(), &e);
    // The element stays usable.
    e.AddObject(XmlObject("<z/>"));
    EXPECT_EQ(ChildTags(e), "b,z");
}

std::string Nested(int levels, const char* inner = "") {
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<n>";
    text += inner;
    for (int i = 0; i < levels; ++i)
        text += "</n>";
    return text;
}

TEST(XmlParser, DeepNestingUpToTheLimit) {
    XmlObject e(Nested(1000, "leaf"));
    const XmlObject* deepest = &e;
    while (deepest->GetNumberOfObjects() > 0)
        deepest = deepest->GetObjectAt(0);
    EXPECT_EQ(deepest->GetDepth(), 999);
    EXPECT_EQ(deepest->GetContent(), "leaf");
}

TEST(XmlParser, NestingPastTheLimitFailsWithoutOverflow) {
    for (int levels : {1001, 200000}) {
        try {
            XmlObject e(Nested(levels));
            FAIL() << levels;
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), StartsWith("XML Parsing Error (line 1, position "));
            EXPECT_THAT(error.what(), HasSubstr(") Elements nested too deeply"));
        }
    }
}

TEST(XmlParser, ErrorsGoToTheDebugOutputWhenEnabled) {
    bool before = SetDebugOutput(true);
    testing::internal::CaptureStderr();
    EXPECT_THROW(XmlObject("<a><b x=1></b></a>"), std::runtime_error);
    std::string output = testing::internal::GetCapturedStderr();
    SetDebugOutput(before);
    // The innermost element reports, with the text from its start.
    EXPECT_THAT(output, StartsWith("XML:'<b x=1></b></a>'\n=== backtrace begin===\n"));
    EXPECT_THAT(output, HasSubstr("=== backtrace end===\n"));
}

TEST(XmlParser, ConvertEntitiesToChars) {
    EXPECT_EQ(ConvertEntitiesToChars("a&lt;b&gt;c&amp;d&apos;e&quot;f"), "a<b>c&d'e\"f");
    EXPECT_EQ(ConvertEntitiesToChars("&amp;lt; &#60; &Lt; &lt &"), "&lt; &#60; &Lt; &lt &");
    EXPECT_EQ(ConvertEntitiesToChars(""), "");
}

}  // namespace

// Attributes are read in runs; whatever a run cannot take (comments, line
// ends, dashes, illegal bytes, a name that is not followed by a quoted
// value) is read byte by byte with the same results and positions.
INSTANTIATE_TEST_SUITE_P(
    AttributeRuns, ParseAccepts,
    testing::Values(ParseCase{"<a data-x=\"1-2\" y='a\nb'/>", "a", "", "data-x=1-2|y=a\nb", "", ""},
                    ParseCase{"<a x=\"a<!--c-->b\"/>", "a", "", "x=a<!--c-->b", "", ""},
                    ParseCase{"<a x='1'y='2'/>", "a", "", "x=1|y=2", "", ""},
                    ParseCase{"<a x=\"&amp;&lt;\" y='\x01z' z='p\xffq'/>", "a", "", "x=&<|y=|z=p", "", ""},
                    ParseCase{"<a x='\x01' y='2'\n 3/>", "a", "", "x=|y=2", "", ""}));

INSTANTIATE_TEST_SUITE_P(
    AttributeRuns, ParseRefuses,
    testing::Values(ErrorCase{"<a x='a-b' y=1/>", 1, 14,
                              "Single or double quote expected: 1 attribute: y tag value: a\n\n\n<a x=\"a-b\"/>\n"},
                    ErrorCase{
                        "<a\n x='1\n2' y=\"3-->\n\" z 4/>", 4, 6,
                        "Equal chracter expected: 4 attribute value: z tag value: a<a x=\"1\n2\" y=\"3--&gt;\n\"/>\n"},
                    ErrorCase{"<a><b c='1'd=2/></a>", 1, 15,
                              "Single or double quote expected: 2 attribute: d tag value: b\n\n\n" +
                                  kDefaultDeclaration + "<b c=\"1\"/>\n"},
                    ErrorCase{"<a x='1' 2y='3'/>", 1, 12, "Invalid attribute name: 2y<a x=\"1\"/>\n"}));

// Start tags are read in runs too: a name that begins with a letter and
// ends at a blank or '>', and the '>' or "/>" right after the last value;
// any other start tag and end of a start tag is read byte by byte, with the
// same results and positions.
INSTANTIATE_TEST_SUITE_P(
    StartTagRuns, ParseAccepts,
    testing::Values(ParseCase{"<a><b-c x='1'/><d\tx='2'/><e\n/><f/></a>", "a", "", "", "b-c,d,e,f", ""},
                    ParseCase{"<a x='1' y='2' >t</a>", "a", "t", "x=1|y=2", "", ""},
                    ParseCase{"<a x='1'  />rest", "a", "", "x=1", "", "rest"},
                    ParseCase{"<a x='1' / >t</a>", "a", "t", "x=1", "", ""},
                    ParseCase{"<A B='1'><C D=\"2\">x</C></A>", "A", "", "B=1", "C", ""},
                    ParseCase{"<a><b x='1'/>\n  <c>t</c><d y='&amp;'/></a>", "a", "", "", "b,c,d", ""},
                    ParseCase{"<a x='1'/><b/>", "a", "", "x=1", "", "<b/>"}));

INSTANTIATE_TEST_SUITE_P(
    StartTagRuns, ParseRefuses,
    testing::Values(
        ErrorCase{"<a><b x='1'/>\n  <c y='2'>\n<d z=1/></c></a>", 3, 8,
                  "Single or double quote expected: 1 attribute: z tag value: d\n\n\n" + kDefaultDeclaration +
                      "<d/>\n"},
        ErrorCase{"<a><bb/><c-d x=1/></a>", 1, 18,
                  "Single or double quote expected: 1 attribute: x tag value: c-d\n\n\n" + kDefaultDeclaration +
                      "<c-d/>\n"},
        ErrorCase{"<a>   <b>  <c x='1' y=2/>", 1, 25,
                  "Single or double quote expected: 2 attribute: y tag value: c\n\n\n" + kDefaultDeclaration +
                      "<c x=\"1\"/>\n"},
        ErrorCase{"<a><b x='1'/><c\tx=2/></a>", 1, 21,
                  "Single or double quote expected: 2 attribute: x tag value: c\n\n\n" + kDefaultDeclaration +
                      "<c/>\n"},
        ErrorCase{"<a><b x='1' /><c 1='2'/></a>", 1, 21, "Invalid attribute name: 1" + kDefaultDeclaration + "<c/>\n"},
        ErrorCase{"<a><b>t</b><c x='1'>", 1, 19, "Missing end tag: c" + kDefaultDeclaration + "<c x=\"1\"/>\n"}));
