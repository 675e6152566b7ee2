// How help aggregation compares names: the sort order of index names,
// search keywords and stop words, and the equality of names, links and
// ancestor names.
#include "webserver/services/help/HelpSets.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

int CompareFolded(std::string_view a, std::string_view b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        int left = std::tolower(static_cast<unsigned char>(a[i]));
        int right = std::tolower(static_cast<unsigned char>(b[i]));
        if (left != right)
            return left - right;
    }
    return 0;
}

bool Quoted(std::string_view text) { return text.size() >= 2 && text.front() == '"' && text.back() == '"'; }

}  // namespace

int HelpSortCompare(std::string_view a, std::string_view b) {
    size_t shorter = std::min(a.size(), b.size());
    if (int order = CompareFolded(a, b, shorter ? shorter - 1 : 0))
        return order;
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int StopWordCompare(std::string_view a, std::string_view b) {
    // The closing quote is what the sort rule leaves out; a word without
    // quotes keeps its last character.
    if (Quoted(a))
        a.remove_suffix(1);
    if (Quoted(b))
        b.remove_suffix(1);
    size_t shorter = std::min(a.size(), b.size());
    if (int order = CompareFolded(a, b, shorter))
        return order;
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool HelpTextEqual(const char* a, const char* b) {
    const char* left = a ? a : "";
    const char* right = b ? b : "";
    return std::strlen(left) == std::strlen(right) && strcasecmp(left, right) == 0;
}

bool AncestorsEqual(const HelpEntry* a, const HelpEntry* b, int count) {
    if (count > a->Level || count > b->Level)
        return false;
    for (int i = 0; i < count; ++i)
        if (!HelpTextEqual(a->Ancestors[i], b->Ancestors[i]))
            return false;
    return true;
}
