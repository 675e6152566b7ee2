// Numbers in parameter texts, read with the base the text gives itself as
// the C library's base 0 does: 0x or 0X hexadecimal, another leading 0
// octal, else decimal; leading white space and a sign are taken, and
// reading stops at the first character that is not part of the number
// ("63abc" is 63).
#pragma once

#include <sstream>
#include <string>

// Reads the number at the start of `text` into `result`; false (the result
// unchanged) when the text does not start with one or it does not fit.
template <class T>
bool StringTo(const std::string& text, T& result) {
    std::istringstream in(text);
    in.unsetf(std::ios::dec);  // no base flag: the text chooses
    T value{};
    if (!(in >> value))
        return false;
    result = value;
    return true;
}

// StringTo for long; a text without a number raises JvrError ("Invalid
// number") with the text as details, so the run is refused.
long StringToLong(std::string& text);
