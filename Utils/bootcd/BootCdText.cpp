// The boot-CD tools' text helpers (see BootCdText.h).
#include "Utils/bootcd/BootCdText.h"

#include "platform/outside/FixedPath.h"

#include <cctype>
#include <cstring>

namespace {

// Finds substrings, escapes element text, prompts the operator and opens files behind the root
// prefix. Both public searches share one scan, which tries start positions from left to right and
// returns the first match counted from 1, so that 0 is free to mean no match.
int Search(const char* pattern, const char* text, bool anyCase) {
    if (!pattern || !text)
        return 0;
    size_t patternLength = std::strlen(pattern);
    size_t textLength = std::strlen(text);
    if (patternLength == 0 || patternLength > textLength)
        return 0;
    for (size_t start = 0; start + patternLength <= textLength; ++start) {
        size_t i = 0;
        for (; i < patternLength; ++i) {
            // toupper takes unsigned char values or EOF, so a negative plain char must not reach
            // it.
            auto a = static_cast<unsigned char>(pattern[i]);
            auto b = static_cast<unsigned char>(text[start + i]);
            if (anyCase ? std::toupper(a) != std::toupper(b) : a != b)
                break;
        }
        // For "b" in "abc" the match has start 1, so 2 is returned.
        if (i == patternLength)
            return static_cast<int>(start) + 1;
    }
    return 0;
}

}  // namespace

int strSearch(const char* pattern, const char* text) { return Search(pattern, text, false); }

int strSearchNoCase(const char* pattern, const char* text) { return Search(pattern, text, true); }

void WaitForEnter() {
    std::fputs("press the Enter key to continue\n", stdout);
    std::fflush(stdout);
    std::fgetc(stdin);
}

std::string ElementText(const char* text) {
    std::string out;
    // A null text gives an empty string.
    for (; text && *text; ++text) {
        switch (*text) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        default: out += *text;
        }
    }
    return out;
}

FILE* OpenFixedFile(const char* absolutePath, const char* mode) {
    return std::fopen(FixedPath(absolutePath).c_str(), mode);
}
