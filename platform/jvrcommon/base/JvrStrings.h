// String helpers of the common library.
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

#include <string>

#include <cstdarg>

// printf formatting into a string of any length.
JVRCOMMON_API std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
JVRCOMMON_API std::string vstrprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Natural order of device names: runs of digits compare by their value, so
// "dimm2" sorts before "dimm10". Negative, 0 or positive; 0 only when the
// names are equal byte for byte (names that differ only in leading zeros,
// "a01" and "a1", are ordered by their bytes).
JVRCOMMON_API int strnumcmp(const std::string& a, const std::string& b);
