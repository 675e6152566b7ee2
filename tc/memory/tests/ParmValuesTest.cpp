#include "tc/memory/ParmValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const uint32_t untouched = 0xA5A5A5A5u;
// The longest text the converters take, and one character more.
const std::string longest = std::string(parmTextMax - 2, '0') + "12";
const std::string tooLong = "0" + longest;
const std::string longestK = std::string(parmTextMax - 2, '0') + "1K";
const std::string tooLongK = "0" + longestK;

enum Call { Parse, ParseK, CreateK, Locator };

struct Case {
    Call call;
    const char* text;     // Parse, ParseK, Locator
    uint32_t number;      // CreateK
    int type;             // Parse
    uint32_t value;       // Parse, ParseK: the destination afterwards
    const char* written;  // CreateK, Locator
    int status;           // Parse, ParseK
};

Case P(int type, const char* text, uint32_t value, int status = parmConverted) {
    return {Parse, text, 0, type, value, nullptr, status};
}
Case K(const char* text, uint32_t value, int status = parmConverted) {
    return {ParseK, text, 0, 0, value, nullptr, status};
}
Case C(uint32_t number, const char* written) { return {CreateK, nullptr, number, 0, 0, written, 0}; }
Case L(const char* locator, const char* written) { return {Locator, locator, 0, 0, 0, written, 0}; }

void Check(const Case& c) {
    switch (c.call) {
    case Parse: {
        // The destination sits inside guard bytes that must stay as they are.
        unsigned char bytes[12];
        std::memset(bytes, 0xA5, sizeof bytes);
        EXPECT_EQ(ParseParmValue(c.text, c.type, bytes + 4), c.status);
        size_t width = c.type == parm8Bit ? 1 : c.type == parm16Bit ? 2 : 4;
        uint32_t stored = 0;
        std::memcpy(&stored, bytes + 4, width);
        EXPECT_EQ(stored, width == 4 ? c.value : c.value & ((1u << (8 * width)) - 1));
        for (size_t i = 0; i < sizeof bytes; ++i) {
            bool guard = i < 4 || i >= 4 + width;
            EXPECT_TRUE(!guard || bytes[i] == 0xA5) << "byte " << i;
        }
        break;
    }
    case ParseK: {
        uint32_t value = untouched;
        EXPECT_EQ(ParseParmValueK(c.text, &value), c.status);
        EXPECT_EQ(value, c.value);
        break;
    }
    case CreateK: {
        char buffer[parmValueKSize + 4];
        std::memset(buffer, 'x', sizeof buffer);
        CreateParmValueK(c.number, buffer, parmValueKSize);
        EXPECT_STREQ(buffer, c.written);
        for (size_t i = parmValueKSize; i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], 'x');
        break;
    }
    case Locator: {
        char buffer[32];
        std::memset(buffer, 'x', sizeof buffer);
        GetDeviceLocator(c.text, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.written);
        break;
    }
    }
}

TEST(ParmValues, ExampleTexts) {
    const Case cases[] = {
        // ParseParmValue, 32 bits: units multiply, modulo 2^32.
        P(parm32Bit, "4M", 4194304),
        P(parm32Bit, "1K", 1024),
        P(parm32Bit, "4m", 4194304),
        P(parm32Bit, "3G", 3221225472u),
        P(parm32Bit, "64G", 0, parmNoValue),  // beyond 32 bits: stored modulo 2^32, refused
        P(parm32Bit, "123", 123),
        P(parm32Bit, "7", 7),
        P(parm32Bit, "4294967295", 4294967295u),
        P(parm32Bit, "-1", 0xFFFFFFFFu, parmNoValue),
        P(parm32Bit, "abc", 0, parmNoValue),  // stored as atoi reads it, refused
        P(parm32Bit, "K", 0, parmNoValue),    // one character: no unit, no number
        P(parm32Bit, "", untouched, parmNoValue),
        // Only a text that is wholly the number converts; the others are
        // stored as atoi reads them and refused.
        P(parm32Bit, " 4M", 4194304),
        P(parm32Bit, "+4M", 4194304),
        P(parm32Bit, "4294967296", 0, parmNoValue),
        P(parm32Bit, "4294967312", 16, parmNoValue),
        P(parm32Bit, "4M4", 4, parmNoValue),
        P(parm32Bit, "4Mb", 4, parmNoValue),
        P(parm32Bit, "4M ", 4, parmNoValue),
        P(parm32Bit, "lots", 0, parmNoValue),
        P(parm32Bit, "-4K", 0xFFFFF000u, parmNoValue),
        P(parm32Bit, "4096M", 0, parmNoValue),
        P(parm32Bit, "99999999999999", static_cast<uint32_t>(99999999999999ull), parmNoValue),
        P(parm32Bit, "100000000H", 0, parmNoValue),
        P(parm32Bit, "99999999999999999999", 0xFFFFFFFFu, parmNoValue),  // beyond 64 bits: atoi's limit
        P(parm32Bit, "-99999999999999999999", 0, parmNoValue),
        P(parm32Bit, "\t+12", 12),
        P(parm32Bit, "+-12", 0, parmNoValue),
        P(parm32Bit, "H", 0, parmNoValue),
        // Hexadecimal: digits of any case, up to the first other character.
        P(parm32Bit, "10H", 16),
        P(parm32Bit, "1FH", 31),
        P(parm32Bit, "1fH", 31),
        P(parm32Bit, "1fh", 31),
        P(parm32Bit, "ffffffffH", 0xFFFFFFFFu),
        P(parm32Bit, "1G2H", 1, parmNoValue),
        P(parm32Bit, "xyH", 0, parmNoValue),
        // 16 bits: the product, cut to 16 bits.
        P(parm16Bit, "1K", 1024),
        P(parm16Bit, "64K", 0, parmNoValue),
        P(parm16Bit, "70000", 4464, parmNoValue),
        P(parm16Bit, "FFFFFH", 0xFFFF, parmNoValue),
        P(parm16Bit, "FFFFH", 0xFFFF),
        P(parm16Bit, "64", 64),
        P(parm16Bit, "", untouched, parmNoValue),
        // 8 bits: the number without its unit, cut to 8 bits.
        P(parm8Bit, "4M", 4),
        P(parm8Bit, "300", 44, parmNoValue),
        P(parm8Bit, "255", 255),
        P(parm8Bit, "1FFH", 0xFF, parmNoValue),
        P(parm8Bit, "7", 7),
        // No such width: nothing stored.
        P(3, "4M", untouched),
        P(-1, "10H", untouched),
        // At most 31 characters; a longer text is no value.
        P(parm32Bit, longest.c_str(), 12),
        P(parm32Bit, tooLong.c_str(), untouched, parmNoValue),
        P(parm16Bit, tooLong.c_str(), untouched, parmNoValue),

        // ParseParmValueK: units count K.
        K("4M", 4096),
        K("1G", 1048576),
        K("512K", 512),
        K("4k", 4),
        K("64G", 67108864),
        // A hexadecimal byte address, rounded down to K.
        K("100000H", 1024),
        K("100000h", 1024),
        K("1fffffH", 2047),
        K("FFH", 0),
        K("1000000000H", 67108864),
        // A plain number of bytes, of at most nine characters.
        K("1048576", 1024),
        K("1023", 0),
        K("999999999", 976562),
        K("1234567890", 0, parmNoValue),
        // One character counts K.
        K("5", 5),
        K("M", 0, parmNoValue),
        K("", untouched, parmNoValue),
        // Only a text that is wholly the number converts.
        K("xyz", 0, parmNoValue),
        K("abc", 0, parmNoValue),
        K("lots", 0, parmNoValue),
        K("16Mx", 0, parmNoValue),
        K("16M ", 0, parmNoValue),
        K("x16M", 0, parmNoValue),
        K("-16M", static_cast<uint32_t>(-16 * 1024), parmNoValue),
        K(" 16M", 16384),
        K("+16M", 16384),
        K("ZZH", 0, parmNoValue),
        K("1G0H", 0, parmNoValue),
        // The K of a byte address come from the digits before the last two.
        K("12345H", 72),
        K("1234GH", 72, parmNoValue),
        K("12G45H", 4, parmNoValue),
        K("11112222333344445555H", 0xCCD11115u, parmNoValue),
        K("-1024", static_cast<uint32_t>(-1024) / 1024, parmNoValue),
        K("4095G", 4095u << 20),
        K("4096G", 0, parmNoValue),
        K("4194304M", 0, parmNoValue),
        K("4294967295K", 4294967295u),
        K("4294967296K", 0, parmNoValue),
        K("3FFFFFFFFFFH", 0xFFFFFFFFu),
        K("100000000000H", 0, parmNoValue),
        K("x", 0, parmNoValue),
        K(longestK.c_str(), 1),
        K(tooLongK.c_str(), untouched, parmNoValue),

        // CreateParmValueK: the shortest exact text, unsigned, so that 2^31 K
        // and more never show negative.
        C(0, "0"),
        C(512, "512K"),
        C(1536, "1536K"),
        C(16384, "16M"),
        C(1048576, "1G"),
        C(3145728, "3G"),
        C(4194304, "4G"),
        C(2147483648u, "2048G"),
        C(4294966272u, "4194303M"),
        C(2147483649u, "2147483649K"),
        C(4294967295u, "4294967295K"),

        // GetDeviceLocator.
        L("DIMM 3A", "DIMM 3A"),
        L("Bank 2 DIMM12", "DIMM 12"),
        L("XMM7", "DIMM 7"),
        L("DIMM 3B slot", "DIMM 3B"),
        L("Slot 123", "DIMM 23"),
        L("DIMM7-", "DIMM 7"),
        L("DIMM 12b", "DIMM 12b"),
        L("J12", ""),
        L("j5", ""),
        L("DIMM", ""),
        L("", ""),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call == CreateK ? std::to_string(c.number)
                                       : std::string(c.text) + " (call " + std::to_string(c.call) + ", type " +
                                             std::to_string(c.type) + ")");
        Check(c);
    }
}

TEST(ParmValues, NoTextOrDestinationIsNoValue) {
    uint32_t value = untouched;
    EXPECT_EQ(ParseParmValue((std::string(200, '1') + "H").c_str(), parm32Bit, &value), parmNoValue);
    EXPECT_EQ(ParseParmValue(nullptr, parm32Bit, &value), parmNoValue);
    EXPECT_EQ(ParseParmValueK(nullptr, &value), parmNoValue);
    EXPECT_EQ(value, untouched);
    EXPECT_EQ(ParseParmValue("4M", parm32Bit, nullptr), parmNoValue);
    EXPECT_EQ(ParseParmValueK("4M", nullptr), parmNoValue);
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
