// strprintf and wstrprintf: printf into a string, measured first, no length
// limit.
#include "Utils/plancast/lib/Strprintf.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

// Formats into strings sized to the result. The narrow function measures with vsnprintf and then
// writes, the wide one writes to a growing memory stream; both return an empty string when
// formatting fails.
std::string strprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    // vsnprintf uses up its argument list, so measuring takes a copy and args stays fresh for the
    // writing.
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(args);
    return text;
}

// vswprintf cannot measure; a wide memory stream grows as far as needed.
std::wstring wstrprintf(const wchar_t* format, ...) {
    wchar_t* buffer = nullptr;
    std::size_t size = 0;
    FILE* stream = open_wmemstream(&buffer, &size);
    if (!stream)
        return std::wstring();
    va_list args;
    va_start(args, format);
    int written = std::vfwprintf(stream, format, args);
    va_end(args);
    // buffer and size can be relied on once the stream is closed; the memory is then the caller's
    // to free.
    std::fclose(stream);
    std::wstring text;
    if (written > 0 && buffer)
        text.assign(buffer, size);
    std::free(buffer);
    return text;
}

std::string (*pStrprintf)(const char* format, ...) = strprintf;
