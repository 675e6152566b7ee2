// Small platform hooks of the operating-system layer: what the server start
// asks of the platform, the debug output's device hooks, the search roots
// and the library loader (which loads nothing here: extensions exist only
// as registered in-process).
#pragma once

#include <cstdint>

int OSPlatformReady();
// 1 when the wall clock can be read.
int OSClockAvailable();

// There is no named process mutex on this platform: creation gives none and
// the start skips its wait and release, which report success when called.
void* OSCreateNamedMutex(int initialOwner, const char* name);
bool OSWaitNamedMutex(void* mutex, int milliseconds);
bool OSReleaseNamedMutex(void* mutex);

// Ends the process with exit status 1, without running exit handlers: it is
// called when the process state can no longer be trusted.
[[noreturn]] void OSExit();

// The debug console opens no device here (handle 0); printer output is
// always available.
intptr_t OSOpenDebugConsole();
void OSCloseDebugConsole(intptr_t handle);
int OSEnablePrinterOutput();

int OSSearchRootType(const char* root);  // 3: a fixed disk
const char* OSFirstSearchRoot(void* context);
const char* OSNextSearchRoot(void* context);
void OSCloseSearchRoots(void* context);

void* OSLoadLibrary(const char* fileName);
void* OSGetProcAddress(void* handle, const char* name);
