// A page-tag writer for tests: everything written lands in one text.
#pragma once

#include "TagWriter.h"

#include <cstdarg>
#include <cstdio>
#include <string>

inline std::string& CapturedPage() {
    static std::string page;
    return page;
}

inline int CapturingWriter(EXTENSION_CONTROL_BLOCK*, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n < 0)
        return n;
    std::string text(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(&text[0], text.size(), format, args);
    va_end(args);
    text.resize(static_cast<size_t>(n));
    CapturedPage() += text;
    return n;
}
