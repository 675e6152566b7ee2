/*
 * Formats printf-style arguments into a std::string of exactly the needed size, measuring first
 * and writing second.
 */
#include "platform/jvrcommon/base/JvrStrings.h"

#include <cstdarg>
#include <cstdio>

std::string vstrprintf(const char* format, va_list args) {
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        std::vsnprintf(&text[0], text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

std::string strprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vstrprintf(format, args);
    va_end(args);
    return text;
}
