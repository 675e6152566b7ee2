// Numbers to digits and back, and trimming.
#include "platform/jvrcommon/base/StringParseUtility.h"

#include <cstdlib>

namespace {
bool ValidRadix(int radix) { return radix >= 2 && radix <= 36; }
}  // namespace

std::string StringParseUtility::LongToString(long value, int radix) {
    if (!ValidRadix(radix))
        radix = 10;
    const char* const digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Negating as unsigned is defined even for the most negative long, whose magnitude no long can
    // hold.
    unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    std::string text;
    // Digits come out lowest first and go in at the front: 1016 in radix 16 gives 8, then F, then
    // 3, so "3F8". The body runs once even for 0, which gives "0".
    do {
        text.insert(text.begin(), digits[magnitude % static_cast<unsigned long>(radix)]);
        magnitude /= static_cast<unsigned long>(radix);
    } while (magnitude != 0);
    if (value < 0)
        text.insert(text.begin(), '-');
    return text;
}

long StringParseUtility::ParseLong(std::string text, int radix) {
    if (!ValidRadix(radix))
        radix = 10;
    // strtol stops at the first character that is no digit of the radix, and a number out of range
    // gives LONG_MAX or LONG_MIN.
    return std::strtol(text.c_str(), nullptr, radix);
}

std::string StringParseUtility::Trim(const std::string& text) {
    const char* const blanks = " \t\r\n";
    std::string::size_type first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
