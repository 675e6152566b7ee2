/*
 * Small helpers for C strings and integers that keep no state between calls. Upper-casing, slash
 * fixing and tokenizing write into the caller's buffer, so that text must be writable. The
 * tokenizer copies nothing: its tokens point into the buffer and last only as long as it does.
 */
#include "webserver/os/OSText.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

int Lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

int OSStrnicmp(const char* a, const char* b, unsigned n) {
    unsigned i = 0;
    for (; i < n && a[i] && b[i]; ++i) {
        int difference = Lower(a[i]) - Lower(b[i]);
        if (difference)
            return difference;
    }
    if (i == n)
        return 0;
    // Reached only when a text ended before n characters: "ab" against "abcd" with n = 3 gives 2 -
    // 4 = -2.
    return static_cast<int>(std::strlen(a)) - static_cast<int>(std::strlen(b));
}

int OSStricmp(const char* a, const char* b) { return strcasecmp(a, b); }

char* OSUpperCase(char* text) {
    if (text)
        for (char* p = text; *p; ++p)
            *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}

char* OSPutHex(char* out, uint32_t value, int width) {
    int digits = 1;
    // The bound of 8 also keeps the shift below 32 bits. 0x1A3 counts 3 digits, and a width of 5
    // makes it 001A3.
    while (digits < 8 && (value >> (4 * digits)) != 0)
        ++digits;
    if (digits < width)
        digits = width < 8 ? width : 8;
    for (int n = digits - 1; n >= 0; --n, value >>= 4)
        out[n] = "0123456789ABCDEF"[value & 0x0F];
    return out + digits;
}

char* OSFixPath(char* text) {
    if (text)
        for (char* p = text; *p; ++p)
            if (*p == '\\')
                *p = '/';
    return text;
}

int OSIgnoreCase() { return 1; }

uint32_t OSLittleEndianLong(uint32_t value) { return value; }

uint16_t OSLittleEndianShort(uint32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }

int OSTokenize(char* text, char** tokens, const char* delimiters, int maximum, char stop, int trim) {
    if (!text || !tokens)
        return 0;
    if (!delimiters)
        delimiters = "";
    char* p = text;
    if (trim)
        p[std::strcspn(p, "\x1A\r\n")] = '\0';
    bool splitting = true;
    int count = 0;
    for (;;) {
        if (trim)
            while (IsSpace(*p))
                ++p;
        if (!*p)
            return count;
        tokens[count] = p;
        // With maximum 2 the second token, at count 1, keeps its delimiters. A maximum of 0 sets
        // no limit, so the array needs room for every token.
        if (maximum != 0 && count >= maximum - 1)
            return count + 1;
        bool quoted = false;
        for (;; ++p) {
            if (!*p)
                return count + 1;
            if (*p == '"') {
                quoted = !quoted;
            } else if (!quoted) {
                // With "," as delimiter and ";" as stop, "a,b;c,d" gives "a" and "b;c,d".
                if (stop && *p == stop)
                    splitting = false;
                else if (splitting && std::strchr(delimiters, *p)) {
                    *p++ = '\0';
                    break;
                }
            }
        }
        ++count;
    }
}

const char* OSDefaultLanguage() {
    const char* language = std::getenv("LANG");
    if (language && strncasecmp(language, "jp", 2) == 0)
        return "jpn";
    return "ENG";
}
