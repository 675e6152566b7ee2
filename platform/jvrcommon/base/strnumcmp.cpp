#include "platform/jvrcommon/base/JvrStrings.h"

#include <cstring>

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Compares the digit runs a[i..iEnd) and b[j..jEnd) by value, without
// converting them, so runs of any length compare correctly.
int CompareNumbers(const std::string& a, size_t i, size_t iEnd, const std::string& b, size_t j, size_t jEnd) {
    while (i < iEnd - 1 && a[i] == '0')
        ++i;
    while (j < jEnd - 1 && b[j] == '0')
        ++j;
    if (iEnd - i != jEnd - j)
        return iEnd - i < jEnd - j ? -1 : 1;
    int order = a.compare(i, iEnd - i, b, j, jEnd - j);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

int strnumcmp(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[j]);
        if (IsDigit(ca) && IsDigit(cb)) {
            size_t iEnd = i;
            while (iEnd < a.size() && IsDigit(static_cast<unsigned char>(a[iEnd])))
                ++iEnd;
            size_t jEnd = j;
            while (jEnd < b.size() && IsDigit(static_cast<unsigned char>(b[jEnd])))
                ++jEnd;
            int order = CompareNumbers(a, i, iEnd, b, j, jEnd);
            if (order != 0)
                return order;
            i = iEnd;
            j = jEnd;
            continue;
        }
        // A number against another byte: all digits lie between '0' and
        // '9', so the byte order of the first digit decides consistently.
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Equal in natural order (such as "a01" and "a1"): the bytes decide, so
    // that only equal names compare equal.
    int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}
