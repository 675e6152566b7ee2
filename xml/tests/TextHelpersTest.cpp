/*
 * Checks the low-level text functions one by one, then checks escaping by a round trip: a value is
 * escaped, placed in a document or a filter, and must come back unchanged from XmlObject's parser
 * or search.
 */
#include "xml/TextHelpers.h"
#include "xml/XmlEscape.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

namespace {

TEST(TextHelpers, CompareNoCase) {
    // The third argument limits the comparison to two characters, so the differing c and D are not
    // reached.
    EXPECT_EQ(compare_nocase("abc", "ABD", 2), 0);
    EXPECT_LT(compare_nocase("ab", "abc"), 0);
    EXPECT_GT(compare_nocase("abc", "ab"), 0);
    EXPECT_EQ(compare_nocase("Hello", "hELLO"), 0);
    // The result is the difference of the first unequal characters, here -2, not just a sign. A
    // null pointer compares as equal to anything given here.
    EXPECT_EQ(compare_nocase("a", "c"), 'a' - 'c');
    EXPECT_EQ(compare_nocase(nullptr, "x"), 0);
    EXPECT_EQ(compare_nocase(std::string("Tag"), std::string("TAG")), 0);
}

TEST(TextHelpers, StringTokenSequence) {
    std::string text = " a,b";
    // Each call skips leading blanks, cuts one token off the front of text and leaves the rest
    // there. A character of the last argument ends a token and is also a token itself, so the text
    // yields a, a comma, then b.
    EXPECT_EQ(StringToken(text, " ", ","), "a");
    EXPECT_EQ(text, ",b");
    EXPECT_EQ(StringToken(text, " ", ","), ",");
    EXPECT_EQ(text, "b");
    EXPECT_EQ(StringToken(text, " ", ","), "b");
    EXPECT_EQ(text, "");
    EXPECT_EQ(StringToken(text, " ", ","), "");

    std::string blanks = "   ";
    EXPECT_EQ(StringToken(blanks, " ", ","), "");
    // Text made only of blanks gives an empty token and is left as it was, so a caller must stop
    // on the empty token, not on empty text.
    EXPECT_EQ(blanks, "   ");

    std::string words = "one  two   ";
    EXPECT_EQ(StringToken(words, " ", ""), "one");
    // Blanks after a token are removed when another token follows, but stay when nothing else
    // does, as after two.
    EXPECT_EQ(words, "two   ");
    EXPECT_EQ(StringToken(words, " ", ""), "two");
    EXPECT_EQ(words, "   ");
}

TEST(TextHelpers, ByteClasses) {
    // Covers all 256 byte values. Where char is signed, those from 0x80 up arrive negative; 0xFE
    // must still be legal and 0xFF not.
    for (int b = 0; b < 256; ++b) {
        bool legal = b == 0x09 || b == 0x0A || b == 0x0D || (b >= 0x20 && b <= 0xFE);
        EXPECT_EQ(IsLegalXmlCharacter(static_cast<char>(b)), legal) << b;
        bool space = b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20;
        EXPECT_EQ(IsSpaceCharacter(static_cast<char>(b)), space) << b;
    }
}

TEST(TextHelpers, StringdupAndConcatenation) {
    char* copy = stringdup("text");
    EXPECT_STREQ(copy, "text");
    // The copy comes from new[] and belongs to the caller.
    delete[] copy;
    const char* none = nullptr;
    // The global operator is named explicitly because it takes a null pointer as empty text, which
    // the standard one does not allow.
    EXPECT_EQ(::operator+(none, std::string("x")), "x");
    EXPECT_EQ("a" + std::string("b"), "ab");
}

// A value put into a document piece by piece comes back whole from the
// parser, in an attribute under either quote and as content.
TEST(XmlEscape, EscapedTextParsesBackToTheValue) {
    // Several values would close the attribute or the element if left unescaped. The one that
    // already holds entities must come back literally, so its ampersands need escaping too.
    for (const std::string value : {"plain", "it's", "say \"x\"", "a<b>c", "&amp; & &#38;", "'/><x a='1", "</a><b>"}) {
        for (const char quote : {'\'', '"'}) {
            std::string text = std::string("<a v=") + quote + XmlEscaped(value) + quote + ">" + XmlEscaped(value) +
                               "</a>";
            XmlObject parsed(text);
            EXPECT_EQ(parsed.GetAttributeValue("v"), value) << text;
            EXPECT_EQ(parsed.GetContent(), value) << text;
            // A value that broke out of its place would show up here as a child element.
            EXPECT_EQ(parsed.GetNumberOfObjects(), 0u) << text;
        }
    }
    EXPECT_EQ(XmlEscaped("en"), "en");
}

// A filter term is read like an attribute list: an escaped value finds the
// element that holds it, in a plain filter and in a path step's brackets.
TEST(XmlEscape, EscapedValueInAFilterFindsItsElement) {
    for (const std::string value : {"it's", "say \"x\"", "a<b>&c", "x' @y='1"}) {
        XmlObject root;
        root.SetTag("root");
        XmlObject child;
        child.SetTag("device");
        child.SetAttribute("class", "other");
        // The same child is changed and added again, so the count of 1 below needs root to hold
        // its own copy of the first.
        root.AddObject(child);
        child.SetAttribute("class", value);
        root.AddObject(child);
        const XmlObject* found = root.FindFirstMatch("device", "@class='" + XmlEscaped(value) + "'");
        ASSERT_NE(found, nullptr) << value;
        EXPECT_EQ(found->GetAttributeValue("class"), value);
        EXPECT_EQ(root.FindMatchingObjects("device[@class='" + XmlEscaped(value) + "']", "").size(), 1u) << value;
    }
}

}  // namespace
