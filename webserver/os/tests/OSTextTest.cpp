/*
 * Checks the text helpers against fixed inputs and results: comparison without case, token
 * splitting, path and case changes, hex digits, and the default language. The splitting test goes
 * through Tokens, which gives the tokenizer a private copy of the text. The hex test takes its
 * expected text from snprintf. The language test changes LANG for the whole process and puts it
 * back at its end.
 */
#include "webserver/os/OSText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(OSText, StrnicmpComparesWithoutCase) {
    // The limit counts characters: with 2, ABC and abd compare as AB and ab and give 0, while 3
    // reaches c against d and gives -1. A text that ends first is the smaller.
    const struct {
        const char* a;
        const char* b;
        unsigned n;
        int result;
    } cases[] = {
        {"ABC", "abd", 2, 0},    {"ab", "abc", 5, -1}, {"abc", "ab", 5, 1}, {"ABC", "abd", 3, 'c' - 'd'},
        {"Same", "sAME", 10, 0}, {"x", "y", 0, 0},     {"", "", 3, 0},      {"abc", "abc", 3, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OSStrnicmp(c.a, c.b, c.n), c.result) << c.a << " " << c.b << " " << c.n;
    EXPECT_EQ(OSStricmp("Tresko", "TRESKO"), 0);
}

std::vector<std::string> Tokens(std::string text, const char* delimiters, int maximum = 0, char stop = ';',
                                int trim = 1) {
    // The tokenizer gets writable text with its own terminator, and the tokens become strings
    // before this buffer goes. There are 16 slots, so a test text must not split into more.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    char* tokens[16] = {};
    int count = OSTokenize(buffer.data(), tokens, delimiters, maximum, stop, trim);
    return std::vector<std::string>(tokens, tokens + count);
}

TEST(OSText, TokenizeSplitsAtUnquotedDelimiters) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Tokens("a,\"b,c\",d", ","), (V{"a", "\"b,c\"", "d"}));
    EXPECT_EQ(Tokens("a,,b", ","), (V{"a", "", "b"}));
    EXPECT_EQ(Tokens("  one, two ,three\r\nignored", ","), (V{"one", "two ", "three"}));
    EXPECT_EQ(Tokens("a,b;c,d", ","), (V{"a", "b;c,d"}));             // stop character ends splitting
    EXPECT_EQ(Tokens("a,\"b;c\",d", ","), (V{"a", "\"b;c\"", "d"}));  // a quoted stop does not
    EXPECT_EQ(Tokens("a,b,c,d", ",", 2), (V{"a", "b,c,d"}));          // the last token is the rest
    EXPECT_EQ(Tokens("a,b\x1A,c", ","), (V{"a", "b"}));               // Ctrl-Z ends the text
    EXPECT_EQ(Tokens("  a, b", ",", 0, 0, 0), (V{"  a", " b"}));      // without trimming
    EXPECT_EQ(Tokens("a b\tc", " \t"), (V{"a", "b", "c"}));
    EXPECT_EQ(Tokens("", ","), V{});
    // An empty token between two delimiters counts, but none is made after a delimiter that ends
    // the text.
    EXPECT_EQ(Tokens("a,", ","), (V{"a"}));
}

TEST(OSText, PathsCaseAndEndianHelpers) {
    char path[] = "C:\\wbem\\cert.pem";
    EXPECT_STREQ(OSFixPath(path), "C:/wbem/cert.pem");
    EXPECT_EQ(OSFixPath(nullptr), nullptr);
    char word[] = "mixed Case";
    EXPECT_STREQ(OSUpperCase(word), "MIXED CASE");
    EXPECT_EQ(OSIgnoreCase(), 1);
    EXPECT_EQ(OSLittleEndianLong(0x12345678u), 0x12345678u);
    EXPECT_EQ(OSLittleEndianShort(0x12345678u), 0x5678u);
}

TEST(OSText, HexDigitsAsPrintfWritesThem) {
    const uint32_t values[] = {0, 1, 0xA, 0xFF, 0x1234, 0xFFFF, 0x10000, 0xABCDEF, 0x7FFFFFFF, 0xFFFFFFFF};
    for (int width : {0, 1, 4, 8})
        for (uint32_t value : values) {
            // The width is a minimum: 10 at width 4 gives 000A, while 0x1234 at width 1 keeps its
            // four digits. OSPutHex returns where the digits end, and the terminator goes there.
            char expected[16], written[16];
            std::snprintf(expected, sizeof expected, "%0*X", width, value);
            *OSPutHex(written, value, width) = '\0';
            EXPECT_STREQ(written, expected) << value << " width " << width;
        }
}

TEST(OSText, DefaultLanguageFromLang) {
    const char* saved = std::getenv("LANG");
    // A copy, since setenv and unsetenv may invalidate the text that getenv returned.
    std::string savedValue = saved ? saved : "";
    const struct {
        const char* lang;
        const char* language;
    } cases[] = {
        {"JP_jp.SJIS", "jpn"}, {"jp", "jpn"}, {"ja_JP.UTF-8", "ENG"}, {"en_US.UTF-8", "ENG"}, {nullptr, "ENG"}};
    for (const auto& c : cases) {
        if (c.lang)
            setenv("LANG", c.lang, 1);
        else
            unsetenv("LANG");
        EXPECT_STREQ(OSDefaultLanguage(), c.language) << (c.lang ? c.lang : "unset");
    }
    if (saved)
        setenv("LANG", savedValue.c_str(), 1);
    else
        unsetenv("LANG");
}

}  // namespace
