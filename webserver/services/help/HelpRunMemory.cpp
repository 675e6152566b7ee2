// The memory of one help aggregation run: a pool root of its own, taken at
// the run's first allocation and released as a whole when the run ends.
#include "webserver/services/help/HelpRunMemory.h"

#include "webserver/services/help/HelpSets.h"
#include "webserver/core/MemoryPool.h"

#include <cstdlib>
#include <cstring>

namespace {

const char* const tag = "inifile";

struct RunPool {
    int Root = 0;
    int Group = MemoryGroupNew;
};
// Runs never overlap (HelpRunMemory is taken under the run lock).
RunPool* current = nullptr;

}  // namespace

HelpRunMemory::HelpRunMemory() {
    pool = new RunPool;
    current = static_cast<RunPool*>(pool);
}

HelpRunMemory::~HelpRunMemory() {
    RunPool* held = static_cast<RunPool*>(pool);
    current = nullptr;
    if (held->Root > 0)
        TzkWexoFreePools(held->Root, tag, __LINE__);
    delete held;
}

void* HelpRunAllocate(size_t bytes) {
    // Allocations outside a run are a programming error.
    if (!current)
        std::abort();
    return TzkWexoCallocMemory(&current->Root, &current->Group, 1, bytes ? bytes : 1, tag, __LINE__);
}

void HelpRunRelease(void* block) {
    if (block && current)
        TzkWexoFreeMemory(block, tag, __LINE__);
}

char* HelpRunText(const char* text, size_t length) {
    char* copy = static_cast<char*>(HelpRunAllocate(length + 1));
    if (copy && length)
        std::memcpy(copy, text, length);
    return copy;
}
