/*
 * Turns comma-separated IPv4 addresses and low-high ranges into linked lists in the working set,
 * one for each user type and for inclusion or exclusion. ValidAddressRanges is the strict check
 * that refuses a whole text for one bad item, while BuildIPRangeSet skips or repairs bad items and
 * keeps the rest. Both rest on ParseIpAddress, whose words have to be ordered with
 * CompareIpAddress, not as plain integers.
 */
#include "webserver/core/DebugLog.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/UserOptions.h"
#include "webserver/core/WorkingSet.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const tag = "iprange";
const char* const userTypeNames[] = {"Administrator", "Operator", "User"};

std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

void Trace(const char* text, const char* problem) {
    if (DebugCategoryEnabled(DebugSecurity))
        TzkWexoDebugPrint("BuildIPRangeSet: %s\n%s\n", text, problem);
}

}  // namespace

bool ParseIpAddress(const std::string& given, uint32_t* address) {
    std::string text = Trimmed(given);
    uint32_t word = 0;
    size_t at = 0;
    for (int n = 0; n < 4; ++n) {
        if (n > 0 && (at >= text.size() || text[at++] != '.'))
            return false;
        size_t digits = 0;
        unsigned part = 0;
        // Up to four digits are read, so that a part such as 1234 is seen to be too long and
        // refused below, while part cannot exceed 9999.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
            part = part * 10 + static_cast<unsigned>(text[at++] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || part > 255)
            return false;
        word |= part << (8 * n);
    }
    if (at != text.size())
        return false;
    *address = word;
    return true;
}

bool ValidAddressRanges(const char* text) {
    std::string all = text ? text : "";
    if (Trimmed(all).empty())
        return true;
    for (size_t at = 0; at <= all.size();) {
        size_t comma = all.find(',', at);
        std::string item = all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // After the last item, at passes the end and stops the loop. A trailing comma leaves it
        // equal to the size, so one more, empty item is parsed and the text is refused.
        at = comma == std::string::npos ? all.size() + 1 : comma + 1;
        size_t dash = item.find('-');
        uint32_t low = 0, high = 0;
        if (!ParseIpAddress(item.substr(0, dash), &low))
            return false;
        if (dash != std::string::npos &&
            (!ParseIpAddress(item.substr(dash + 1), &high) || CompareIpAddress(low, high) > 0))
            return false;
    }
    return true;
}

int CompareIpAddress(uint32_t a, uint32_t b) {
    for (int n = 0; n < 4; ++n) {
        uint32_t x = (a >> (8 * n)) & 0xFF, y = (b >> (8 * n)) & 0xFF;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

void FreeIPRangeSet(IPRangeSet* set) {
    for (IPRangeEntry* entry = set->List; entry;) {
        IPRangeEntry* next = entry->Next;
        TzkWexoFreeMemory(entry, tag, __LINE__);
        entry = next;
    }
    set->List = nullptr;
    set->Count = 0;
}

bool BuildIPRangeSet(WorkingSet* ws, const char* text, int userType, int include) {
    if (!ws || !text || userType < 0 || userType >= UserTypeCount)
        return false;
    include = include ? IPRangeInclude : IPRangeExclude;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (DebugCategoryEnabled(DebugSecurity))
        TzkWexoDebugPrint("BuildIPRangeSet: %s\nUserType:        %s\nRange Type:      %s\n", text,
                          userTypeNames[userType], include ? "Include" : "Exclude");
    IPRangeSet& set = ws->IPRanges[include][userType];
    // The old list goes before the text is parsed, so a text without a valid item leaves the set
    // empty and the result false.
    FreeIPRangeSet(&set);

    IPRangeEntry** tail = &set.List;
    std::string all(text);
    size_t at = 0;
    while (at <= all.size()) {
        size_t comma = all.find(',', at);
        std::string item = all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? all.size() + 1 : comma + 1;
        size_t dash = item.find('-');
        uint32_t low = 0, high = 0;
        if (!ParseIpAddress(item.substr(0, dash), &low)) {
            Trace(item.c_str(), "Left side of range or single address is scrogged.");
            continue;
        }
        high = low;
        if (dash != std::string::npos && !ParseIpAddress(item.substr(dash + 1), &high)) {
            Trace(item.c_str(), "Right side of range is missing or scrogged.");
            high = low;
        }
        // A reversed range is turned round, so Low is never above High in a stored entry.
        if (CompareIpAddress(low, high) > 0)
            std::swap(low, high);
        IPRangeEntry* entry = static_cast<IPRangeEntry*>(
            TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(IPRangeEntry), tag, __LINE__));
        if (!entry) {
            Trace(item.c_str(), "Memory allocation of IPRangeEntry failed.");
            // The entries linked so far stay in the set and count for the result.
            break;
        }
        entry->Low = low;
        entry->High = high;
        *tail = entry;
        // Appending through tail keeps the order of the text. Nothing here sets Next, so the
        // list's end relies on the allocation being zeroed.
        tail = &entry->Next;
        ++set.Count;
    }
    bool any = set.Count != 0;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return any;
}
