// Detached worker threads of the web server. Their stack is 96 KB, or as
// many kilobytes as the environment variable YXW_STACK_SIZE gives (never
// less than 96 KB).
#pragma once

constexpr unsigned OSMinimumStackSize = 98304;

// A non-null token when the thread was started, null when it could not be:
// callers test it against null. The stack-size argument is not used.
void* OSStartThread(const char* name, void (*entry)(void*), int stackSize, void* argument);
// Ends the calling thread.
[[noreturn]] void OSEndThread(const char* name);
void OSSleep(int milliseconds);

// The stack size the next thread gets, from YXW_STACK_SIZE.
unsigned OSThreadStackSize();
