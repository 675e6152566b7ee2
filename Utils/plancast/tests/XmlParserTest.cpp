// plancast's event parser and document builder: every accept and reject
// rule with its message and position, the events it reports, and a text
// left as it was after every parse.
#include "testsupport/CaseName.h"
#include "Utils/plancast/lib/XmlDocument.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace xml;

namespace {

// Holds the XML parser to its rules at three levels. A table of short texts goes through
// XmlDocument and checks the rebuilt text or the message and position; a recording handler
// attached to a bare XmlParser checks the order and raw content of events; single tests cover
// elements, nesting, long values and the character helpers. Parse works on a writable buffer, so
// many tests also compare that buffer with its earlier content, after errors and exceptions too.
// Errors reach the caller of a document or element as XmlParsingError, but the user of a bare
// parser only through the handler.
const char* const openQuote = "Missing open quote (' or \")";
const char* const illegalChar = "Illegal XML character";
const char* const firstChar = "Illegal first character in element tagname or attribute name";
const char* const nameChar = "Illegal character in element name or attribute name";
const char* const rightBracket = "Missing right bracket character ('>')";
const char* const wrongClose = "Wrong element tagname in close tag";
const char* const notFirst = "XML declaration not at the beginning of document";

// Lines and columns count from 1 and point at the character where parsing stopped. In "<a b=1/>"
// the 1 is the sixth character, so the column is 6. For a text that ends too early it is one past
// the end: "<a" gives 3.
struct ParseCase {
    const char* text;
    // When false, names such as "#b" and "b#" are taken as they are.
    bool validateNames;
    const char* message;   // null: accepted
    const char* rendered;  // the document's text when accepted
    int line;              // 0: not checked
    int column;
};

// Parses through the writable form and checks that the text is unchanged.
std::string ParseCopy(XmlDocument& document, const std::string& text, bool validateNames) {
    // The extra byte is the closing null, so the comparison below also notices a change to the
    // terminator.
    std::vector<char> buffer(text.c_str(), text.c_str() + text.size() + 1);
    const std::vector<char> before = buffer;
    std::string message;
    // Only parse errors are turned into a message. Another exception leaves this function and
    // fails the test.
    try {
        document.Parse(buffer.data(), validateNames);
    } catch (const XmlParsingError& error) {
        message = error.what();
    }
    EXPECT_EQ(buffer, before) << "the text changed";
    // Empty means accepted, so callers can compare it directly with an expected message.
    return message;
}

class ParseRules : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseRules, AcceptsOrRejectsWithTheMessage) {
    const ParseCase& c = GetParam();
    XmlDocument document("case.xml");
    std::string message = ParseCopy(document, c.text, c.validateNames);
    // An accepted text is judged by what the document renders, which shows normalised quotes,
    // escapes and indentation as well as the tree.
    if (!c.message) {
        EXPECT_EQ(message, "");
        EXPECT_EQ(document.ToString(), c.rendered);
        return;
    }
    EXPECT_EQ(message, c.message);
    if (c.line) {
        // The parser keeps its position after the failed parse, so it can still be asked once the
        // exception has been handled.
        EXPECT_EQ(document.GetParser().GetCurrentLine(), c.line);
        EXPECT_EQ(document.GetParser().GetCurrentColumn(), c.column);
    }
}

// Some rules are easy to miss. The last of two equal attributes wins, elements still open at the
// end are closed silently, and anything after the root is ignored. An attribute name is checked
// only after its value has been read: in "<a #b='1'/>" the error is at column 9, the closing
// quote, not at the # in column 4. The index goes into each test name beside the text, as texts
// hold characters that gtest names may not.
INSTANTIATE_TEST_SUITE_P(
    PlancastXml, ParseRules,
    testing::Values(
        ParseCase{"<a x='1' x='2'/>", true, nullptr, "<a x=\"2\"/>\n", 0, 0},
        ParseCase{"<a b='1'c=\"2\"/>", true, nullptr, "<a b=\"1\" c=\"2\"/>\n", 0, 0},
        ParseCase{"<a b='&amp;' c='&lt;&apos;&quot;&gt;'/>", true, nullptr,
                  "<a b=\"&amp;\" c=\"&lt;&apos;&quot;&gt;\"/>\n", 0, 0},
        ParseCase{"<a q='say \"hi\"' r=\"it's\" s = '1\n2'/>", true, nullptr,
                  "<a q=\"say &quot;hi&quot;\" r=\"it&apos;s\" s=\"1\n2\"/>\n", 0, 0},
        ParseCase{" \t\r\n <a/>", true, nullptr, "<a/>\n", 0, 0},
        ParseCase{"<a/>junk<<", true, nullptr, "<a/>\n", 0, 0}, ParseCase{"<a/><b/>", true, nullptr, "<a/>\n", 0, 0},
        ParseCase{"<a><b>", true, nullptr, "<a>\n  <b/>\n</a>\n", 0, 0},
        ParseCase{"<a>text", true, nullptr, "<a>text</a>\n", 0, 0},
        ParseCase{"<a><!--open", true, nullptr, "<a/>\n", 0, 0}, ParseCase{"", true, nullptr, "\n", 0, 0},
        ParseCase{"  <!-- only -->  ", true, nullptr, "<!-- only -->\n\n", 0, 0},
        ParseCase{"<!-- x <!-- y --> z --><a/>", true, nullptr, "<!-- x <!-- y --> z -->\n<a/>\n", 0, 0},
        ParseCase{"<!--c--><?xml encoding='e' version='1.0'?><?pi k='v'?><a/>", true, nullptr,
                  "<?xml version=\"1.0\" encoding=\"e\"?>\n<!--c-->\n<?pi k=\"v\"?>\n<a/>\n", 0, 0},
        ParseCase{"<?xml ?><a/>", true, nullptr, "<a/>\n", 0, 0},
        ParseCase{"<a><?pi ?></a>", true, nullptr, "<a>\n  <?pi ?>\n</a>\n", 0, 0},
        ParseCase{"<a><!--\x01 <b> --><![CDATA[\x01<x>]]></a>", true, nullptr,
                  "<a>\n  <!--\x01 <b> -->\n  <![CDATA[\x01<x>]]>\n</a>\n", 0, 0},
        ParseCase{"<a><![CDATA[ <![CDATA[ x ]]></a>", true, nullptr, "<a>\n  <![CDATA[ <![CDATA[ x ]]>\n</a>\n", 0, 0},
        ParseCase{"<a>x &amp; y<b/>z</a>", true, nullptr, "<a>x &amp; y\n  <b/>\n  z\n</a>\n", 0, 0},
        // A comment or CDATA section ends a text run.
        ParseCase{"<a>x<!--<c>--><![CDATA[\x01]]>y </a>", true, nullptr,
                  "<a>x\n  <!--<c>-->\n  <![CDATA[\x01]]>\n  y \n</a>\n", 0, 0},
        ParseCase{"<a> \r\n </a>", true, nullptr, "<a/>\n", 0, 0},
        ParseCase{"<a>1 > 0 &x;</a>", true, nullptr, "<a>1 &gt; 0 &amp;x;</a>\n", 0, 0},
        ParseCase{"<A:b-c.d_\xc0\xb7/>", true, nullptr, "<A:b-c.d_\xc0\xb7/>\n", 0, 0},
        ParseCase{"<a #b='1' b#='2'/>", false, nullptr, "<a #b=\"1\" b#=\"2\"/>\n", 0, 0},
        ParseCase{"<a b=1/>", true, openQuote, nullptr, 1, 6},
        ParseCase{"<a b='<'/>", true, illegalChar, nullptr, 1, 7},
        ParseCase{"<a b='&z;'/>", true, illegalChar, nullptr, 1, 7},
        ParseCase{"<a b='1\x01'/>", true, illegalChar, nullptr, 1, 8},
        ParseCase{"<a \x01='1'/>", true, illegalChar, nullptr, 1, 4},
        ParseCase{"<a>\x01</a>", true, illegalChar, nullptr, 1, 4},
        ParseCase{"<a b c='1'/>", true, "Missing equal character ('=')", nullptr, 1, 6},
        ParseCase{"< a/>", true, "Missing element tagname", nullptr, 1, 2},
        ParseCase{"<1a/>", true, firstChar, nullptr, 1, 2}, ParseCase{"<!DOCTYPE a>", true, firstChar, nullptr, 1, 2},
        ParseCase{"<a>\n<", true, firstChar, nullptr, 2, 2}, ParseCase{"<a #b='1'/>", true, firstChar, nullptr, 1, 9},
        ParseCase{"<a$/>", true, nameChar, nullptr, 1, 3}, ParseCase{"<a b#='1'/>", true, nameChar, nullptr, 1, 9},
        ParseCase{"<?xml?><a/>", true, nameChar, nullptr, 1, 6},
        ParseCase{"<a></a >", true, rightBracket, nullptr, 1, 7}, ParseCase{"<a", true, rightBracket, nullptr, 1, 3},
        ParseCase{"<a b='1'?>", true, rightBracket, nullptr, 1, 9},
        ParseCase{"<a></b>", true, wrongClose, nullptr, 1, 7}, ParseCase{"</a>", true, wrongClose, nullptr, 1, 4},
        ParseCase{"<?xml version='1.0'?>\n<?xml a='1'?><a/>", true, "Multiple XML declarations", nullptr, 2, 6},
        ParseCase{"<?pi a='1'?><?xml v='1'?><a/>", true, notFirst, nullptr, 1, 18},
        ParseCase{"<a><?xml v='1'?></a>", true, notFirst, nullptr, 1, 9},
        ParseCase{"<?pi some text?>", true, "Missing equal character ('=')", nullptr, 1, 11},
        ParseCase{"<?pi a='1'>", true, "Incorrect closing to processing instruction", nullptr, 1, 11},
        ParseCase{"x<a/>", true, "Missing left bracket character ('>')", nullptr, 1, 1},
        ParseCase{"<a/>\n", true, nullptr, "<a/>\n", 0, 0},
        ParseCase{"<a>\r\n<b>\r\n <c x=1/>", true, openQuote, nullptr, 3, 7},
        // Lines counted through comments and CDATA sections that hold parts
        // of their own markers.
        ParseCase{"<a><!-- 1-2 <- -\n<x -- <!-- y\n-->\n-- --></b>", true, wrongClose, nullptr, 4, 10},
        ParseCase{"<a><![CDATA[ ]x] <![CDATA[\n]] ]]>\n<b></a>", true, wrongClose, nullptr, 3, 7}),
    [](const testing::TestParamInfo<ParseCase>& info) { return CaseName(info.index, info.param.text); });

TEST(PlancastXmlParser, ErrorTextNamesFileLineAndColumn) {
    XmlDocument document("profile.xml");
    try {
        document.Parse(std::string("<a>\r\n<b>\r\n <c x=1/>"), true);
        FAIL() << "no error";
    } catch (const XmlParsingError& error) {
        EXPECT_EQ(error.GetFilename(), "profile.xml");
        EXPECT_EQ(error.GetLineText(), " <c x=1");
        // The private copy of the text is gone; the error kept its line.
        EXPECT_EQ(document.GetParser().GetLineStr(), "");
        EXPECT_EQ(document.GetParser().GetCurrentColumn(), 7);
        std::ostringstream out;
        out << error;
        EXPECT_EQ(out.str(),
                  "XML parsing error: Missing open quote (' or \")\n"
                  "profile.xml\n"
                  "Line 3, Column 7\n"
                  " <c x=1\n"
                  "       ^\n");
    }
    // The tree keeps what was built up to the error.
    EXPECT_EQ(document.ToString(), "<a>\n  <b>\n    <c/>\n  </b>\n</a>\n");
}

// String parses of one thread may share memory for their private copies: a
// shorter text after a longer one shows nothing of the longer one.
TEST(PlancastXmlParser, StringParsesShowNothingOfAnEarlierText) {
    XmlDocument document;
    // Both texts start with the same seven characters. Anything left over from this one would
    // therefore follow directly on the "<b " of the next and show up in its error line.
    document.Parse(std::string("<a>\n<b x='a line much longer than the next text'/></a>"), true);
    try {
        document.Parse(std::string("<a>\n<b "), true);
        FAIL() << "no error";
    } catch (const XmlParsingError& error) {
        EXPECT_STREQ(error.what(), rightBracket);
        EXPECT_EQ(error.GetLineText(), "<b ");
        EXPECT_EQ(error.GetLine(), 2);
        EXPECT_EQ(error.GetColumn(), 4);
    }
    // The second parse replaced the first tree, so the long attribute is gone.
    EXPECT_EQ(document.ToString(), "<a>\n  <b/>\n</a>\n");
}

TEST(PlancastXmlParser, DeepNestingFailsBeforeTheTreeGrowsTooDeep) {
    std::string text;
    // Open tags alone are enough, because elements left open are accepted. Exactly maxNestingDepth
    // levels must pass, and one more must fail.
    for (std::size_t i = 0; i < XmlParser::maxNestingDepth; ++i)
        text += "<a>";
    XmlDocument accepted;
    EXPECT_EQ(ParseCopy(accepted, text, true), "");
    XmlDocument rejected;
    EXPECT_EQ(ParseCopy(rejected, text + "<a>", true), "Elements nested too deeply");
}

// Records every event as one line.
class Recorder : public XmlEventHandler {
public:
    void OnXmlDeclaration(XmlParser&) override { events += "declaration\n"; }
    void OnBeginDocument(XmlParser&) override { events += "begin document\n"; }
    void OnProcessingInstruction(XmlParser&, const char* target) override {
        events += std::string("pi ") + target + "\n";
    }
    void OnComment(XmlParser&, const char* text) override { events += std::string("comment ") + text + "\n"; }
    void OnCDATA(XmlParser&, const char* text) override { events += std::string("cdata ") + text + "\n"; }
    void OnBeginElement(XmlParser&, const char* tagname) override {
        events += std::string("begin ") + tagname + "\n";
        // The event is recorded before the throw. An empty throwAt, the default, matches no
        // element, as a tag without a name is an error.
        if (throwAt == tagname)
            throw std::logic_error("handler");
    }
    void OnAttribute(XmlParser&, const char* name, const char* value) override {
        events += std::string("attribute ") + name + "=" + value + "\n";
    }
    void OnTextContent(XmlParser&, const char* text) override { events += std::string("text [") + text + "]\n"; }
    void OnEndElement(XmlParser&, const char* tagname) override { events += std::string("end ") + tagname + "\n"; }
    void OnEndDocument(XmlParser&) override { events += "end document\n"; }
    // A bare parser reports an error here and then returns normally. The text is still in place at
    // this point, so the current line can be recorded.
    void OnParseError(XmlParser& parser, const char* message) override {
        events += std::string("error ") + message + " at " + parser.GetLineStr() + "\n";
    }

    std::string events;
    std::string throwAt;
};

TEST(PlancastXmlParser, ReportsEventsInOrderWithRawValues) {
    Recorder recorder;
    XmlParser parser;
    parser.SetEventHandler(&recorder);
    // A string that can be changed, as Parse wants a writable, null-ended buffer. The copy in the
    // last comparison must be kept the same as this text.
    std::string text = "<?xml version='1.0'?><!--c--><a x='&amp;'>t &lt; <![CDATA[d]]><b/>u </a>tail";
    parser.Parse(&text[0], true);
    // The document begins at the root element, so the declaration and the comment come before it.
    // Values arrive undecoded, "&amp;" included, an empty element gives both a begin and an end,
    // and "tail" is not reported.
    EXPECT_EQ(recorder.events,
              "declaration\n"
              "attribute version=1.0\n"
              "comment c\n"
              "begin document\n"
              "begin a\n"
              "attribute x=&amp;\n"
              "text [t &lt; ]\n"
              "cdata d\n"
              "begin b\n"
              "end b\n"
              "text [u ]\n"
              "end a\n"
              "end document\n");
    EXPECT_EQ(text, "<?xml version='1.0'?><!--c--><a x='&amp;'>t &lt; <![CDATA[d]]><b/>u </a>tail");

    recorder.events.clear();
    std::string bad = "<a>\n <b c='1'>\x02";
    parser.Parse(&bad[0], true);
    // The error is the last event: open elements get no end, and neither does the document.
    EXPECT_EQ(recorder.events,
              "begin document\nbegin a\nbegin b\nattribute c=1\nerror Illegal XML character at  <b c='1'>\x02\n");
    EXPECT_EQ(parser.GetCurrentLine(), 2);
    // The byte \x02 follows the ten characters of " <b c='1'>", hence column 11.
    EXPECT_EQ(parser.GetCurrentColumn(), 11);
}

TEST(PlancastXmlParser, HandlerExceptionsPassThroughWithTheTextRestored) {
    Recorder recorder;
    recorder.throwAt = "b";
    XmlParser parser;
    parser.SetEventHandler(&recorder);
    std::string text = "<a><b x='1'/></a>";
    // The handler throws in the middle of the parse, so the text must be restored on the way out
    // of an exception as well.
    EXPECT_THROW(parser.Parse(&text[0], true), std::logic_error);
    EXPECT_EQ(text, "<a><b x='1'/></a>");
    // Without a handler nothing is reported and nothing fails.
    parser.Clear();
    EXPECT_EQ(parser.GetCurrentLine(), 0);
    // Clear has also detached the recorder. Were it still attached, its throwAt of "b" would make
    // this parse throw and fail the test.
    parser.Parse(&text[0], true);
    std::string wrong = "<a></b>";
    parser.Parse(&wrong[0], true);
    // With no handler and no exception, the position is the only sign of where the wrong close tag
    // was met.
    EXPECT_EQ(parser.GetCurrentColumn(), 7);
}

TEST(PlancastXmlParser, ElementParseTakesTheRootOnly) {
    XmlElement holder("holder", "");
    holder.AddNestedObject(XmlElement("slot", ""));
    // Points at the element inside holder, which still owns it, so it must not be deleted here.
    // The cast is needed because nested objects are reached through their base type.
    auto* slot = dynamic_cast<XmlElement*>(*holder.BeginNestedObjects());
    slot->Parse(std::string("<?xml version='1.0'?><!--p--><r k='v'><s>t</s></r>"), true);
    EXPECT_EQ(slot->GetParentElement(), nullptr);
    // The declaration and the comment before the root are dropped, since an element has no place
    // for them.
    EXPECT_EQ(slot->ToString(), "<r k=\"v\">\n  <s>t</s>\n</r>\n");
    std::string text = "<q/>";
    slot->Parse(&text[0], true);
    EXPECT_EQ(slot->GetTagname(), "q");
    EXPECT_THROW(slot->Parse(std::string("<a></b>"), true), XmlParsingError);
    // A failed parse leaves the element as it was, unlike a document, which keeps the part built
    // up to the error.
    EXPECT_EQ(slot->GetTagname(), "q");
}

// Values are passed over sixteen bytes at a time where the text goes on
// that far: every byte is told apart from the others wherever it falls, near
// the text's end and across the stretches in which that end is looked for.
TEST(PlancastXmlParser, EveryByteOfAValueAtEveryOffset) {
    // The lengths lie on both sides of 16 and of 4096, so the byte under test falls before, on and
    // after those boundaries.
    for (std::size_t length : {0, 5, 15, 16, 17, 40, 4079, 4085, 4095, 4096, 4097, 4110}) {
        const std::string run(length, 'v');
        // Starts at 1 because a null would end the text.
        for (int c = 1; c < 256; ++c) {
            const char byte = static_cast<char>(c);
            // A quote would end the value and an ampersand would start an entity, so neither can
            // stand alone here; entities are tried after the loop.
            if (byte == '"' || byte == '&')
                continue;
            SCOPED_TRACE(testing::Message() << "length " << length << ", byte " << c);
            const std::string tail = "w";
            XmlDocument document;
            const std::string message = ParseCopy(document, "<a v=\"" + run + byte + tail + "\"/>", true);
            // The expected outcome comes from the same helper that other code can call, which
            // holds the parser's scan and that helper to one rule.
            if (IsLegalXmlValueCharacter(byte)) {
                EXPECT_EQ(message, "");
                EXPECT_EQ(document.GetAttributeValue("v", "-"), run + byte + tail);
                EXPECT_EQ(document.GetParser().GetCurrentLine(), byte == '\n' ? 2 : 1);
            } else {
                EXPECT_EQ(message, "Illegal XML character");
                // The opening "<a v=\"" takes six characters, so after a run of 16 the byte is in
                // column 6 + 16 + 1 = 23.
                EXPECT_EQ(document.GetParser().GetCurrentColumn(), static_cast<int>(7 + length));
            }
        }
        XmlDocument document;
        EXPECT_EQ(ParseCopy(document, "<a v=\"" + run + "&lt;&x\"/>", true), "Illegal XML character");
        // Six characters, the run and the four of "&lt;" come before the bad ampersand: with a run
        // of 5 it is in column 16. The valid entity in front must not hide it.
        EXPECT_EQ(document.GetParser().GetCurrentColumn(), static_cast<int>(11 + length));
        EXPECT_EQ(ParseCopy(document, "<a v=\"" + run + "&quot;\"/>", true), "");
        EXPECT_EQ(document.GetAttributeValue("v", "-"), run + "\"");
        // A text that ends inside a value leaves the tag open.
        EXPECT_EQ(ParseCopy(document, "<a v=\"" + run, true), "Missing right bracket character ('>')");
        // The column is one past the last character, where the text ended.
        EXPECT_EQ(document.GetParser().GetCurrentColumn(), static_cast<int>(7 + length));
    }
}

TEST(PlancastXmlParser, CharacterClassesAndHelpers) {
    EXPECT_TRUE(IsSpaceCharacter('\r'));
    // The form feed is not white space in XML, although isspace accepts it.
    EXPECT_FALSE(IsSpaceCharacter('\f'));
    EXPECT_TRUE(IsLegalXmlCharacter('\x7f'));
    EXPECT_FALSE(IsLegalXmlCharacter('\x1f'));
    EXPECT_TRUE(IsLegalNameFirstCharacter('\xd8'));
    // 0xd7 and 0xf7 are the multiplication and division signs of Latin-1, which lie among its
    // letters and must be left out of the ranges.
    EXPECT_FALSE(IsLegalNameFirstCharacter('\xd7'));
    EXPECT_FALSE(IsLegalNameFirstCharacter('\xf7'));
    EXPECT_TRUE(IsLegalNameCharacter('\xb7'));
    // The middle dot may stand inside a name but not begin one.
    EXPECT_FALSE(IsLegalNameFirstCharacter('\xb7'));
    EXPECT_FALSE(IsLegalXmlValueCharacter('<'));
    EXPECT_TRUE(IsLegalXmlValueCharacter('>'));
    EXPECT_TRUE(IsEntityReference("&apos;x"));
    // The semicolon is part of the reference; what follows it, like the x above, does not matter.
    EXPECT_FALSE(IsEntityReference("&apos"));
    EXPECT_EQ(CompareStrings("<!--x", "<!--", 4), 0);
    // The count is only an upper limit: the comparison ends at the null, well before nine
    // characters.
    EXPECT_EQ(CompareStrings("ab", "ab", 9), 0);
    // Bytes compare as signed values, so 0x80 is -128 and sorts before 1. strncmp compares them as
    // unsigned and would give the opposite order.
    EXPECT_LT(CompareStrings("a\x80", "a\x01", 2), 0);
    EXPECT_GT(CompareStrings("ab", "a", 2), 0);
}

}  // namespace
