/*
 * Byte classification, case-insensitive comparison, C string copying and token cutting, each
 * usable without the others. The two byte tests share one table, built on first use.
 */
#include "xml/TextHelpers.h"

#include <cctype>
#include <cstring>

namespace {

struct ByteClasses {
    bool legal[256];
    bool space[256];
    ByteClasses() {
        // The counter is an int because an unsigned char would wrap from 255 to 0 and never end
        // the loop.
        for (int b = 0; b < 256; ++b) {
            legal[b] = !((b <= 0x08) || b == 0x0B || b == 0x0C || (b >= 0x0E && b <= 0x1F) || b == 0xFF);
            space[b] = b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20;
        }
    }
};

const ByteClasses& Classes() {
    // A function-local static is built once, even with several threads, and is ready for callers
    // that run during static initialization.
    static const ByteClasses classes;
    return classes;
}

}  // namespace

// Without the cast, a byte from 0x80 up could be a negative index where char is signed.
bool IsLegalXmlCharacter(char c) { return Classes().legal[static_cast<unsigned char>(c)]; }

bool IsSpaceCharacter(char c) { return Classes().space[static_cast<unsigned char>(c)]; }

int compare_nocase(const char* a, const char* b, unsigned n) {
    if (!a || !b)
        return 0;
    for (unsigned i = 0; i < n; ++i) {
        // Equal bytes map to equal bytes: only differing ones are looked up.
        if (a[i] == b[i]) {
            if (a[i] == '\0')
                return 0;
            continue;
        }
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        // The sign gives the order: "Abc" against "abd" returns 99 - 100 = -1.
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            return 0;
    }
    return 0;
}

int compare_nocase(const std::string& a, const std::string& b, unsigned n) {
    return compare_nocase(a.c_str(), b.c_str(), n);
}

char* stringdup(const char* text) {
    std::size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    // The extra byte copies the terminating zero.
    std::memcpy(copy, text, length + 1);
    return copy;
}

std::string operator+(const char* left, const std::string& right) {
    std::string result(left ? left : "");
    result += right;
    return result;
}

std::string StringToken(std::string& text, const std::string& separators, const std::string& singles) {
    std::string::size_type start = text.find_first_not_of(separators);
    // Nothing but separators is left: the empty token tells the caller to stop, and the text stays
    // unchanged.
    if (start == std::string::npos)
        return "";
    text.erase(0, start);
    if (singles.find(text[0]) != std::string::npos) {
        std::string token(1, text[0]);
        text.erase(0, 1);
        return token;
    }
    // With a blank as separator and "=" as single, "ab=cd" yields "ab", "=" and "cd" in three
    // calls.
    std::string::size_type end = text.find_first_of(separators + singles);
    std::string token = text.substr(0, end);
    text.erase(0, end == std::string::npos ? text.size() : end);
    // Separators after the token are dropped if more text follows. If nothing else follows they
    // stay, and the next call returns an empty token.
    std::string::size_type rest = text.find_first_not_of(separators);
    if (rest != std::string::npos)
        text.erase(0, rest);
    return token;
}
