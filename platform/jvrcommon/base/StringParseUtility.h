// Numbers to digits and back in any radix from 2 to 36, and trimming.
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

#include <string>

class JVRCOMMON_API StringParseUtility {
public:
    // The value's digits in the radix, upper-case letters past 9 (0x3F8 in
    // radix 16 is "3F8"), a leading "-" for a negative value; radix 10 for a
    // radix out of range.
    static std::string LongToString(long value, int radix);
    // The leading digits of the text (after blanks and a sign) in the radix;
    // 0 when there are none.
    static long ParseLong(std::string text, int radix);
    // The text without blanks, tabs and line breaks at either end.
    static std::string Trim(const std::string& text);
};
