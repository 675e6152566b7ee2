#include "ParmValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const uint32_t untouched = 0xA5A5A5A5u;
const std::string longest(parmTextMax - 2, '0');  // with "12": exactly the longest text

TEST(ParseParmValue, TextsByWidth) {
    const struct {
        int type;
        const char* text;
        uint32_t value;  // what the destination holds afterwards
        int status;
    } cases[] = {
        // 32 bits: units multiply, modulo 2^32.
        {parm32Bit, "4M", 4194304, parmConverted},
        {parm32Bit, "1K", 1024, parmConverted},
        {parm32Bit, "4m", 4194304, parmConverted},
        {parm32Bit, "3G", 3221225472u, parmConverted},
        {parm32Bit, "64G", 0, parmConverted},
        {parm32Bit, "123", 123, parmConverted},
        {parm32Bit, "7", 7, parmConverted},
        {parm32Bit, "4294967295", 4294967295u, parmConverted},
        {parm32Bit, "-1", 0xFFFFFFFFu, parmConverted},
        {parm32Bit, "abc", 0, parmConverted},
        {parm32Bit, "K", 0, parmConverted},  // one character: no unit, no number
        {parm32Bit, "", untouched, parmNoValue},
        // Hexadecimal: digits of any case, up to the first other character.
        {parm32Bit, "10H", 16, parmConverted},
        {parm32Bit, "1FH", 31, parmConverted},
        {parm32Bit, "1fH", 31, parmConverted},
        {parm32Bit, "1fh", 31, parmConverted},
        {parm32Bit, "ffffffffH", 0xFFFFFFFFu, parmConverted},
        {parm32Bit, "1G2H", 1, parmConverted},
        {parm32Bit, "xyH", 0, parmConverted},
        // 16 bits: the product, cut to 16 bits.
        {parm16Bit, "1K", 1024, parmConverted},
        {parm16Bit, "64K", 0, parmConverted},
        {parm16Bit, "70000", 4464, parmConverted},
        {parm16Bit, "FFFFFH", 0xFFFF, parmConverted},
        {parm16Bit, "", untouched, parmNoValue},
        // 8 bits: the number without its unit, cut to 8 bits.
        {parm8Bit, "4M", 4, parmConverted},
        {parm8Bit, "300", 44, parmConverted},
        {parm8Bit, "1FFH", 0xFF, parmConverted},
        {parm8Bit, "7", 7, parmConverted},
        // No such width: nothing stored.
        {3, "4M", untouched, parmConverted},
        {-1, "10H", untouched, parmConverted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " type " + std::to_string(c.type));
        // The destination sits inside guard bytes that must stay as they are.
        unsigned char bytes[12];
        std::memset(bytes, 0xA5, sizeof bytes);
        EXPECT_EQ(ParseParmValue(c.text, c.type, bytes + 4), c.status);
        size_t width = c.type == parm8Bit ? 1 : c.type == parm16Bit ? 2 : 4;
        uint32_t stored = 0;
        std::memcpy(&stored, bytes + 4, width);
        uint32_t expected = width == 4 ? c.value : c.value & ((1u << (8 * width)) - 1);
        EXPECT_EQ(stored, expected);
        for (size_t i = 0; i < sizeof bytes; ++i) {
            bool guard = i < 4 || i >= 4 + width;
            EXPECT_TRUE(!guard || bytes[i] == 0xA5) << "byte " << i;
        }
    }
}

TEST(ParseParmValueK, TextsAsK) {
    const struct {
        const char* text;
        uint32_t value;
        int status;
    } cases[] = {
        {"4M", 4096, parmConverted},
        {"1G", 1048576, parmConverted},
        {"512K", 512, parmConverted},
        {"4k", 4, parmConverted},
        {"64G", 67108864, parmConverted},
        // A hexadecimal byte address, rounded down to K.
        {"100000H", 1024, parmConverted},
        {"100000h", 1024, parmConverted},
        {"1fffffH", 2047, parmConverted},
        {"FFH", 0, parmConverted},
        {"1000000000H", 67108864, parmConverted},
        // A plain number of bytes, of at most nine characters.
        {"1048576", 1024, parmConverted},
        {"1023", 0, parmConverted},
        {"999999999", 976562, parmConverted},
        {"1234567890", 0, parmNoValue},
        // One character counts K.
        {"5", 5, parmConverted},
        {"M", 0, parmConverted},
        {"", untouched, parmNoValue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t value = untouched;
        EXPECT_EQ(ParseParmValueK(c.text, &value), c.status);
        EXPECT_EQ(value, c.value);
    }
}

TEST(ParseParmValue, TextsLongerThanTheWorkingCopyAreNoValue) {
    const std::string fits = longest + "12";
    const std::string tooLong = "0" + fits;
    ASSERT_EQ(fits.size(), parmTextMax);

    uint32_t value = untouched;
    EXPECT_EQ(ParseParmValue(fits.c_str(), parm32Bit, &value), parmConverted);
    EXPECT_EQ(value, 12u);
    value = untouched;
    EXPECT_EQ(ParseParmValue(tooLong.c_str(), parm32Bit, &value), parmNoValue);
    EXPECT_EQ(value, untouched);
    EXPECT_EQ(ParseParmValue((std::string(200, '1') + "H").c_str(), parm32Bit, &value), parmNoValue);
    EXPECT_EQ(value, untouched);

    EXPECT_EQ(ParseParmValueK((longest + "1K").c_str(), &value), parmConverted);
    EXPECT_EQ(value, 1u);
    value = untouched;
    EXPECT_EQ(ParseParmValueK((tooLong + "K").c_str(), &value), parmNoValue);
    EXPECT_EQ(value, untouched);

    EXPECT_EQ(ParseParmValue(nullptr, parm32Bit, &value), parmNoValue);
    EXPECT_EQ(ParseParmValueK(nullptr, &value), parmNoValue);
    EXPECT_EQ(value, untouched);
    EXPECT_EQ(ParseParmValue("4M", parm32Bit, nullptr), parmNoValue);
    EXPECT_EQ(ParseParmValueK("4M", nullptr), parmNoValue);
}

TEST(CreateParmValueK, ShortestExactText) {
    const struct {
        uint32_t valueK;
        const char* text;
    } cases[] = {
        {0, "0"},
        {512, "512K"},
        {1536, "1536K"},
        {16384, "16M"},
        {1048576, "1G"},
        {3145728, "3G"},
        {4194304, "4G"},
        {2147483648u, "2048G"},
        {4294966272u, "4194303M"},
        // Unsigned: 2^31 K and more never show negative.
        {2147483649u, "2147483649K"},
        {4294967295u, "4294967295K"},
    };
    for (const auto& c : cases) {
        char buffer[parmValueKSize + 4];
        std::memset(buffer, 'x', sizeof buffer);
        CreateParmValueK(c.valueK, buffer, parmValueKSize);
        EXPECT_STREQ(buffer, c.text) << c.valueK;
        for (size_t i = parmValueKSize; i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], 'x');
    }
}

TEST(CreateParmValueK, SmallBufferGetsACutTerminatedText) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    CreateParmValueK(4294967295u, buffer, 5);
    EXPECT_STREQ(buffer, "4294");
    EXPECT_EQ(buffer[5], 'x');
    CreateParmValueK(512, buffer, 0);
    EXPECT_STREQ(buffer, "4294");
}

TEST(GetDeviceLocator, DimmNameFromLocator) {
    const struct {
        const char* locator;
        const char* name;
    } cases[] = {
        {"DIMM 3A", "DIMM 3A"},
        {"Bank 2 DIMM12", "DIMM 12"},
        {"XMM7", "DIMM 7"},
        {"DIMM 3B slot", "DIMM 3B"},
        {"Slot 123", "DIMM 23"},
        {"DIMM7-", "DIMM 7"},
        {"DIMM 12b", "DIMM 12b"},
        {"J12", ""},
        {"j5", ""},
        {"DIMM", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        char buffer[32];
        std::memset(buffer, 'x', sizeof buffer);
        GetDeviceLocator(c.locator, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.name) << c.locator;
    }
}

TEST(GetDeviceLocator, NeverWritesPastTheBuffer) {
    char buffer[12];
    std::memset(buffer, 'x', sizeof buffer);
    GetDeviceLocator("Bank 2 DIMM12", buffer, 6);
    EXPECT_STREQ(buffer, "DIMM ");
    for (size_t i = 6; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], 'x');
    GetDeviceLocator(nullptr, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
