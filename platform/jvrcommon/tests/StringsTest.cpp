/*
 * Checks the formatting of text without a length limit and the natural ordering of names, in which
 * runs of digits compare by value and other characters by byte. The ordering is tested first pair
 * by pair, by the sign of the result alone, and then as the comparison of a real sort.
 */
#include "platform/jvrcommon/base/JvrStrings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST(strprintf, FormatsTextOfAnyLength) {
    EXPECT_EQ(strprintf("(Address %xh)", 0x3f8), "(Address 3f8h)");
    EXPECT_EQ(strprintf("%3xh", 0x2f), " 2fh");
    EXPECT_EQ(strprintf("%s", ""), "");
    // Far longer than a small fixed buffer would hold, so a cut-off result would show.
    std::string longText(100000, 'x');
    EXPECT_EQ(strprintf("<%s>", longText.c_str()), "<" + longText + ">");
}

TEST(strnumcmp, OrdersDeviceNamesNaturally) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"dimm2", "dimm10", -1},
        {"dimm10", "dimm2", 1},
        {"disk", "disk0", -1},
        {"", "a", -1},
        {"", "", 0},
        {"cpu1", "cpu1", 0},
        {"MEM_DEVICE_9", "MEM_DEVICE_10", -1},
        {"x9y", "x10a", -1},
        {"a1b2", "a1b10", -1},
        {"port 2", "port-1", -1},  // ' ' sorts before '-'
        {"a", "B", 1},             // bytes, so upper case first
        {"a01", "a1", -1},         // equal by value: the bytes decide, never 0
        {"a1", "a01", 1},
        {"scsi007", "scsi7", -1},
        {"n99999999999999999999998", "n99999999999999999999999", -1},  // beyond 64 bits
        {"n0000000000000000000000000001", "n2", -1},
        {"a2", "a:", -1},  // digits sort before ':'
        {"a2", "a/", 1},   // and after '/'
    };
    for (const Case& c : cases) {
        int result = strnumcmp(c.a, c.b);
        int sign = result < 0 ? -1 : (result > 0 ? 1 : 0);
        EXPECT_EQ(sign, c.sign) << '"' << c.a << "\" vs \"" << c.b << '"';
    }
}

TEST(strnumcmp, IsAStrictOrderForSorting) {
    std::vector<std::string> names = {"dimm10", "dimm2", "dimm02", "cpu", "dimm1", "cpu0", "dimm", "Dimm3", "dimm2a"};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return strnumcmp(a, b) < 0; });
    // "Dimm3" leads because 'D' sorts before 'c'. "dimm02" and "dimm2" are equal by value, so the
    // byte '0' puts the first one ahead.
    EXPECT_EQ(names, (std::vector<std::string>{"Dimm3", "cpu", "cpu0", "dimm", "dimm1", "dimm02", "dimm2", "dimm2a",
                                               "dimm10"}));
    // Compares each name with all nine, itself included. A result of 0 for two different names
    // would make sorted containers treat them as one.
    for (const std::string& a : names)
        for (const std::string& b : names)
            EXPECT_EQ(strnumcmp(a, b) == 0, a == b) << a << " vs " << b;
}
