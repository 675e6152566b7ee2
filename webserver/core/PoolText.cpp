/*
 * Makes and replaces strings held in pool memory, and offers two helpers for plain buffers and
 * comparisons. Set and duplicate calls end in TzkWexoSetStringMin; append joins the texts first
 * and goes through TzkWexoReplaceString. A new copy exists before an old value is released, so a
 * text may point into the value it replaces.
 */
#include "webserver/core/PoolText.h"

#include "webserver/core/MemoryPool.h"

#include <cstring>
#include <string>
#include <strings.h>

char* TzkWexoSetStringMin(char** variable, const char* text, size_t minimum, int* root, int* group, const char* tag,
                          int line) {
    if (!variable)
        return nullptr;
    if (text && text != *variable) {
        size_t length = std::strlen(text);
        // Counts the terminator: "abc" takes 4 bytes with a minimum of 0, and 16 with a minimum of
        // 16.
        size_t size = length + 1 > minimum ? length + 1 : minimum;
        char* copy = static_cast<char*>(TzkWexoCallocMemory(root, group, 1, size, tag, line));
        if (!copy)
            return nullptr;
        std::memcpy(copy, text, length + 1);
        // An old value that fails the check is only dropped from the variable, not released.
        if (*variable && TzkWexoCheckMemory(*variable, tag, line))
            TzkWexoFreeMemory(*variable, tag, line);
        *variable = copy;
    }
    return *variable;
}

char* TzkWexoSetString(char** variable, const char* text, int* root, int* group, const char* tag, int line) {
    return TzkWexoSetStringMin(variable, text, 0, root, group, tag, line);
}

char* TzkWexoDuplicateString(const char* text, int* root, int* group, const char* tag, int line) {
    char* copy = nullptr;
    return TzkWexoSetStringMin(&copy, text, 0, root, group, tag, line);
}

char* TzkWexoReplaceString(char** variable, const char* text, int* root, int* group, const char* tag, int line) {
    if (!variable)
        return nullptr;
    // With no text, or when the copy fails, the old value is still released and the variable ends
    // as null.
    char* copy = TzkWexoDuplicateString(text, root, group, tag, line);
    if (*variable)
        TzkWexoFreeMemory(*variable, tag, line);
    *variable = copy;
    return *variable;
}

char* TzkWexoAppendString(char** variable, const char* text, int* root, int* group, const char* tag, int line) {
    if (!variable)
        return nullptr;
    // A null side counts as empty, so null joined to null gives an empty text, not null.
    std::string joined = *variable ? *variable : "";
    joined += text ? text : "";
    return TzkWexoReplaceString(variable, joined.c_str(), root, group, tag, line);
}

char* CopyCut(char* target, const char* source, size_t size) {
    if (!target || size == 0)
        return target;
    size_t length = source ? std::strlen(source) : 0;
    // Leaves room for the terminator: "abcdef" into 4 bytes is cut from 6 to 3 characters, "abc".
    if (length >= size)
        length = size - 1;
    if (length)
        std::memcpy(target, source, length);
    target[length] = '\0';
    return target;
}

bool SameTextIgnoringCase(const char* a, const char* b) {
    // Two null texts do not count as equal.
    if (!a || !b)
        return false;
    return std::strlen(a) == std::strlen(b) && strcasecmp(a, b) == 0;
}
