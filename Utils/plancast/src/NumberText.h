// Numbers in profile texts, read as C's atoi reads them (blanks, a sign,
// leading digits; 0 when there are none), but a value beyond the range of
// int stops at its end instead of wrapping round to another number.
#pragma once

#include <climits>
#include <cstdlib>
#include <string>

namespace plancast {

inline int AtoiValue(const std::string& text) {
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace plancast
