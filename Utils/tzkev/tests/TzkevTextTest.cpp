// tzkev's own text rules: the upper-casing of a name and the decoding of a
// hexadecimal value, which refuses to read past its argument or its buffer.
#include "Utils/tzkev/TzkevCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the two text helpers directly, without an ev object or a ROM. Each test runs a table of
// inputs, including bytes outside ASCII, an embedded control character, and counts that are
// negative or too large for the digits or the buffer.
TEST(TzkevText, UpperCasing) {
    const std::pair<std::string, std::string> cases[] = {
        {"hlnx", "HLNX"},
        {"TkHoRd1", "TKHORD1"},
        {"a{b}", "A[B]"},
        {"ab\x01"
         "cd",
         "AB"},
        {"x\xE9y", "X Y"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.first;
        toUppercase(&text[0]);
        // Compared through c_str(), since the string keeps its size: "ab", 0x01, "cd" still has
        // five characters, but its text now ends after "AB".
        EXPECT_EQ(std::string(text.c_str()), c.second) << c.first;
    }
}

TEST(TzkevText, HexadecimalValue) {
    struct Case {
        const char* digits;
        int count;
        bool decoded;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"0a1B", 2, true, {0x0A, 0x1B}}, {"0a1B", 1, true, {0x0A}}, {"454e47", 3, true, {0x45, 0x4E, 0x47}},
        {"zz", 1, true, {0x53}},         {"0a1B", 3, false, {}},    {"0a1", 2, false, {}},
        {"00", 131, false, {}},          {"00", -1, false, {}},
    };
    for (const Case& c : cases) {
        // The 0xEE filling makes a stray write visible.
        std::vector<unsigned char> buffer(130, 0xEE);
        EXPECT_EQ(DecodeHexValue(c.digits, c.count, buffer.data(), 130), c.decoded) << c.digits << " " << c.count;
        if (c.decoded) {
            EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + c.count), c.bytes) << c.digits;
        }
        // After a success the first byte behind the value must be untouched; after a refusal, the
        // very first byte.
        EXPECT_EQ(buffer[c.decoded ? c.count : 0], 0xEE) << "nothing written past the value";
    }
}

}  // namespace
