// Number texts of the common library.
#include "JvrStrings.h"

#include <algorithm>

std::string StringParseUtility::LongToString(long value, int radix) {
    if (radix < 2 || radix > 36)
        radix = 10;
    // Work on the magnitude as unsigned, so the most negative value has one.
    unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    std::string digits;
    do {
        digits += "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[magnitude % static_cast<unsigned long>(radix)];
        magnitude /= static_cast<unsigned long>(radix);
    } while (magnitude != 0);
    if (value < 0)
        digits += '-';
    std::reverse(digits.begin(), digits.end());
    return digits;
}
