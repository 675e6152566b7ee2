// The text rules tzkhwd reads its input by: the substring search (a match
// may end at the text's last character), the tag value of a board-list
// line, the debug level of "--debug" and the escaping of element text.
#include "Utils/bootcd/BootCdText.h"
#include "Utils/tzkhwd/HardwareDocument.h"
#include "Utils/tzkhwd/PCIinfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Positions count from 1, which leaves 0 free to mean no match: the 12 characters of <system id="
// come before 6010, so the answer is 13. An empty or null pattern also gives 0.
TEST(BootCdText, SubstringSearch) {
    struct Case {
        const char* pattern;
        const char* text;
        int exact;
        int anyCase;
    } cases[] = {
        {"6010", "<system id=\"6010\">", 13, 13},
        {"6010", "line ends in 6010", 14, 14},
        {"abc", "xABC", 0, 2},
        {"abcd", "abc", 0, 0},
        {"", "abc", 0, 0},
        {"02:01.0", "02:01.0 Class 0104: 5e6f:00c0", 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(strSearch(c.pattern, c.text), c.exact) << c.pattern << " in " << c.text;
        EXPECT_EQ(strSearchNoCase(c.pattern, c.text), c.anyCase) << c.pattern << " in " << c.text;
    }
    EXPECT_EQ(strSearch(nullptr, "abc"), 0);
}

// The last case puts its ">" at offset 95, where it no longer counts as a tag, so nothing is read.
// An unterminated value runs to the end of the line.
TEST(BootCdText, TagValue) {
    struct Case {
        std::string line;
        bool read;
        std::string value;
    } cases[] = {
        {"<name>Sample Array Controller 5i</name>", true, "Sample Array Controller 5i"},
        {"  <oshold>0</oshold>", true, "0"},
        {"<name>unterminated", true, "unterminated"},
        {"no tag here", false, ""},
        {std::string(95, ' ') + ">late<", false, ""},
    };
    for (const Case& c : cases) {
        // Zeroed for each case, so a line that yields no value compares equal to "".
        char value[96] = {};
        EXPECT_EQ(PCIinfo::getTagValue(c.line.c_str(), value), c.read) << c.line;
        EXPECT_EQ(std::string(value), c.value) << c.line;
    }
}

// Letters of either case count on from 10, so "z" is 35; a character that is neither digit nor
// letter gives 0.
TEST(BootCdText, DebugLevelCharacter) {
    const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'A', 10}, {'F', 15},
                                          {'f', 15}, {'z', 35}, {'\0', 0}, {'-', 0}};
    for (const auto& c : cases)
        EXPECT_EQ(sfAtoI(c.first), c.second) << c.first;
}

// Only "&" and "<" are replaced here; ">" and the quotes stay, and a null text becomes empty.
TEST(BootCdText, ElementTextEscapesWhatBreaksTheDocument) {
    EXPECT_EQ(ElementText("IDE & ATA <Legacy> \"x\""), "IDE &amp; ATA &lt;Legacy> \"x\"");
    EXPECT_EQ(ElementText(nullptr), "");
}

}  // namespace
