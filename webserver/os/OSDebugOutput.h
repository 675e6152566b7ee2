// The debug output of the operating-system layer. The layer's messages go
// to the server's debug log, which hands its category test and its two
// prints down to this layer when it starts; until then the layer prints
// nothing, as the log itself prints nothing before it starts.
#pragma once

#include <cstdarg>
#include <cstdint>

// The debug log's categories of this layer's messages.
constexpr uint32_t OSDebugIsapi = 1u << 2;
constexpr uint32_t OSDebugThreads = 1u << 3;
constexpr uint32_t OSDebugSocket = 1u << 4;
constexpr uint32_t OSDebugInformation = 1u << 8;
constexpr uint32_t OSDebugPort = 1u << 10;

struct OSDebugOutput {
    uint32_t (*categoryEnabled)(uint32_t mask);
    // Under critical section 1.
    int (*print)(const char* format, va_list args);
    // Without critical section 1, for the lock code itself.
    int (*printNoLock)(const char* format, va_list args);
};

// The output stays in use for the rest of the process.
void OSSetDebugOutput(const OSDebugOutput* output);

uint32_t OSDebugEnabled(uint32_t mask);
int OSDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
int OSDebugPrintNoLock(const char* format, ...) __attribute__((format(printf, 1, 2)));
