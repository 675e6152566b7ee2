/*
 * Gives fixed answers to most platform questions, so that callers need no special case here; only
 * the clock check and the process exit reach the system.
 */
#include "webserver/os/OSPlatformHooks.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

int OSPlatformReady() { return 1; }

int OSClockAvailable() { return time(nullptr) >= 0 ? 1 : 0; }

void* OSCreateNamedMutex(int /*initialOwner*/, const char* /*name*/) { return nullptr; }

bool OSWaitNamedMutex(void* /*mutex*/, int /*milliseconds*/) { return true; }

bool OSReleaseNamedMutex(void* /*mutex*/) { return true; }

void OSExit() {
    // _exit does not flush stdio buffers, so output still held in them would be lost without this
    // call.
    std::fflush(nullptr);
    _exit(1);
}

intptr_t OSOpenDebugConsole() { return 0; }

void OSCloseDebugConsole(intptr_t /*handle*/) {}

int OSEnablePrinterOutput() { return 1; }

int OSSearchRootType(const char* /*root*/) { return 3; }

const char* OSFirstSearchRoot(void* /*context*/) { return "/"; }

const char* OSNextSearchRoot(void* /*context*/) { return "/"; }

void OSCloseSearchRoots(void* /*context*/) {}

void* OSLoadLibrary(const char* /*fileName*/) { return nullptr; }

void* OSGetProcAddress(void* /*handle*/, const char* /*name*/) { return nullptr; }
