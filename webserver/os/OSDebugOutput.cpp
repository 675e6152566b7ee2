/*
 * Forwards the layer's category test and prints through one process-wide table of function
 * pointers. Each call loads the pointer once, so its null check and its use see the same table;
 * with none installed it returns 0.
 */
#include "webserver/os/OSDebugOutput.h"

#include <atomic>

namespace {

std::atomic<const OSDebugOutput*> installed{nullptr};

}  // namespace

// The release store pairs with the acquire loads: a thread that sees the pointer also sees the
// table contents written before it.
void OSSetDebugOutput(const OSDebugOutput* output) { installed.store(output, std::memory_order_release); }

uint32_t OSDebugEnabled(uint32_t mask) {
    const OSDebugOutput* output = installed.load(std::memory_order_acquire);
    return output ? output->categoryEnabled(mask) : 0;
}

int OSDebugPrint(const char* format, ...) {
    const OSDebugOutput* output = installed.load(std::memory_order_acquire);
    if (!output)
        return 0;
    va_list args;
    va_start(args, format);
    int count = output->print(format, args);
    va_end(args);
    return count;
}

int OSDebugPrintNoLock(const char* format, ...) {
    const OSDebugOutput* output = installed.load(std::memory_order_acquire);
    if (!output)
        return 0;
    va_list args;
    va_start(args, format);
    int count = output->printNoLock(format, args);
    va_end(args);
    return count;
}
