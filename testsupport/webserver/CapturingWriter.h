// A page-tag writer for tests: everything written lands in one text, at
// any length; one text a thread, so that tags run at once on several
// threads each capture their own.
#pragma once

#include "webserver/core/TagWriter.h"

#include <cstdarg>
#include <cstdio>
#include <string>

inline std::string& CapturedPage() {
    static thread_local std::string page;
    return page;
}

inline int CapturingWriter(EXTENSION_CONTROL_BLOCK*, const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        std::string text(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<std::size_t>(n));
        CapturedPage() += text;
    }
    va_end(again);
    return n;
}
