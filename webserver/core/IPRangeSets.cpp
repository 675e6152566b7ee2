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

// "a.b.c.d" with every number 0 to 255, as a word whose lowest byte is a.
bool ParseAddress(const std::string& text, uint32_t* address) {
    int part[4];
    if (std::sscanf(text.c_str(), "%d.%d.%d.%d", &part[0], &part[1], &part[2], &part[3]) != 4)
        return false;
    uint32_t word = 0;
    for (int n = 0; n < 4; ++n) {
        if (part[n] < 0 || part[n] > 255)
            return false;
        word |= static_cast<uint32_t>(part[n]) << (8 * n);
    }
    *address = word;
    return true;
}

void Trace(const char* text, const char* problem) {
    if (DebugCategoryEnabled(DebugSecurity))
        TzkWexoDebugPrint("BuildIPRangeSet: %s\n%s\n", text, problem);
}

}  // namespace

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
        if (!ParseAddress(item.substr(0, dash), &low)) {
            Trace(item.c_str(), "Left side of range or single address is scrogged.");
            continue;
        }
        high = low;
        if (dash != std::string::npos && !ParseAddress(item.substr(dash + 1), &high)) {
            Trace(item.c_str(), "Right side of range is missing or scrogged.");
            high = low;
        }
        if (CompareIpAddress(low, high) > 0)
            std::swap(low, high);
        IPRangeEntry* entry = static_cast<IPRangeEntry*>(
            TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(IPRangeEntry), tag, __LINE__));
        if (!entry) {
            Trace(item.c_str(), "Memory allocation of IPRangeEntry failed.");
            break;
        }
        entry->Low = low;
        entry->High = high;
        *tail = entry;
        tail = &entry->Next;
        ++set.Count;
    }
    bool any = set.Count != 0;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return any;
}
