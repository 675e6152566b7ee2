// Detached worker threads of the web server. Their stack is 96 KB, or as
// many kilobytes as the environment variable YXW_STACK_SIZE gives (never
// less than 96 KB). A thread whose work has ended waits a while for the next
// start and runs it, so starting a thread is cheap while the server is busy.
#pragma once

#include <atomic>

constexpr unsigned OSMinimumStackSize = 98304;

// A non-null token when the thread was started, null when it could not be:
// callers test it against null (errno then tells why). The stack-size
// argument is not used.
void* OSStartThread(const char* name, void (*entry)(void*), int stackSize, void* argument);
// The same; the token is stored in *token before the entry can run, so the
// entry never waits for it (null again when no thread could be started).
void* OSStartThreadWithToken(const char* name, void (*entry)(void*), int stackSize, void* argument,
                             std::atomic<void*>* token);
// For a thread whose handle lives under a critical section and which
// clears its handle itself (under that section) as it ends: the caller sets
// the handle to OSThreadStarting under the section, leaves the section, and
// starts the thread with OSStartThreadFor, which stores the token under the
// section unless the thread has ended already (and null when no thread
// could be started). No thread is made while the section is held. True when
// the thread was started.
extern void* const OSThreadStarting;
bool OSStartThreadFor(void** handle, unsigned section, const char* name, void (*entry)(void*), int stackSize,
                      void* argument);
// Ends the calling thread.
[[noreturn]] void OSEndThread(const char* name);
void OSSleep(int milliseconds);

// The stack size the next thread gets, from YXW_STACK_SIZE.
unsigned OSThreadStackSize();
