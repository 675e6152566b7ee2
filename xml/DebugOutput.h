// Process-wide debug output: a switch (off when the library loads) and the
// debug writer, which copies its text to standard error, the system log and
// the first console.
#pragma once

#include "xml/textxml_api.h"

TEXTXML_API void EnableDebugOutput(bool on);
// Sets the switch and returns its state before the call.
TEXTXML_API bool SetDebugOutput(bool on);
TEXTXML_API bool DebugOutputEnabled();

// printf-style; the format carries its own "\n". Returns the number of
// characters written to standard error, 0 while the switch is off.
TEXTXML_API int dbgprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the calling thread's stack, symbolised, through dbgprintf. Not for
// signal handlers: it allocates, takes the loader's lock and starts
// addr2line.
TEXTXML_API void dbgprinttrace();

// The same trace for a fatal-signal handler: only async-signal-safe calls,
// frames written unsymbolised ("bt NN: <frame>") to standard error and the
// first console.
TEXTXML_API void dbgprinttrace_signalsafe();

// Opens the debug console for writing (not exported); -1 when there is none.
int OpenDebugConsole();
