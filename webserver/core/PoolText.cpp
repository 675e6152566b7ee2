#include "PoolText.h"

#include "MemoryPool.h"

#include <cstring>
#include <strings.h>

char* PoolCopyText(int* rootWord, int* groupWord, const char* text, const char* tag, int line, size_t minimum) {
    if (!text)
        return nullptr;
    size_t length = std::strlen(text);
    size_t size = length + 1 > minimum ? length + 1 : minimum;
    char* copy = static_cast<char*>(TzkWexoCallocMemory(rootWord, groupWord, 1, size, tag, line));
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

void PoolReplaceText(char** variable, int* rootWord, int* groupWord, const char* text, const char* tag, int line) {
    if (!variable)
        return;
    char* copy = PoolCopyText(rootWord, groupWord, text, tag, line);
    if (*variable)
        TzkWexoFreeMemory(*variable, tag, line);
    *variable = copy;
}

char* CopyCut(char* target, const char* source, size_t size) {
    if (!target || size == 0)
        return target;
    size_t length = source ? std::strlen(source) : 0;
    if (length >= size)
        length = size - 1;
    if (length)
        std::memcpy(target, source, length);
    target[length] = '\0';
    return target;
}

bool SameTextIgnoringCase(const char* a, const char* b) {
    if (!a || !b)
        return false;
    return std::strlen(a) == std::strlen(b) && strcasecmp(a, b) == 0;
}
