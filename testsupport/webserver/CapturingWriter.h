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
    char buffer[4096];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    CapturedPage() += buffer;
    return n;
}
