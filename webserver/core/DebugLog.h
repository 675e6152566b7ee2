// The web server's own debug output: a 32-bit mask of debug categories that
// every trace line tests first, a print that goes (while switched on) to a
// ring-shaped debug file, the console and a printer device, a hex dump,
// step labels with an interactive console, and the helpers of the server's
// debug page.
#pragma once

#include "webserver/core/TagWriter.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>

#define WEXO_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Debug categories; bit n has the mask value 1 << n.
enum : uint32_t {
    DebugMemory = 1u << 0,
    DebugHttp = 1u << 1,
    DebugIsapi = 1u << 2,
    DebugThreads = 1u << 3,
    DebugSocket = 1u << 4,
    DebugHttpSummary = 1u << 5,
    DebugClient = 1u << 6,
    DebugStartup = 1u << 7,
    DebugInformation = 1u << 8,
    DebugBasic = 1u << 9,
    DebugPort = 1u << 10,
    DebugMemorySummary = 1u << 11,
    DebugConfiguration = 1u << 12,
    DebugIsapiCalls = 1u << 13,
    DebugDiscovery = 1u << 14,
    DebugMemoryTrace = 1u << 15,
    DebugSecurity = 1u << 16,
    DebugClientCookie = 1u << 17,
    DebugApplet = 1u << 18,
    DebugExtensionCall = 1u << 19,
    DebugTiming = 1u << 20,
    DebugShutdown = 1u << 21,
    DebugHomePage = 1u << 22,
    DebugFileSearch = 1u << 23,
    DebugSearchSummary = 1u << 24,
    DebugTrace = 1u << 25,
    DebugForm = 1u << 26,
    DebugFormSummary = 1u << 27,
    DebugCIMOMSupport = 1u << 28,
    DebugSSLServer = 1u << 29,
    DebugSSLClient = 1u << 30,
    DebugSSOSTE = 1u << 31,
};
constexpr int DebugCategoryCount = 32;

// The category's name ("memory" ... "SSO_STE") for bit numbers 0 to 31.
const char* DebugCategoryName(int bit);

enum { DebugSinkConsole = 0, DebugSinkFile = 1, DebugSinkPrinter = 2 };
constexpr long DebugFileLimit = 8000000;
constexpr int DebugPathMax = 260;

// The enabled categories; constant-initialised, so that code run before
// main may test it.
extern std::atomic<uint32_t> debugCategoryMask;

// Non-zero when any bit of the mask is an enabled category. A single AND:
// callers test it before they format a trace line.
inline uint32_t DebugCategoryEnabled(uint32_t mask) { return mask & debugCategoryMask.load(std::memory_order_relaxed); }
void TzkWexoSetDebugCategories(uint32_t mask);
uint32_t TzkWexoGetDebugCategories();

// Debug print: 0 while debug output is off; else the count written to the
// debug file (-1 when it cannot be opened), under critical section 1.
int TzkWexoDebugPrint(const char* format, ...) WEXO_PRINTF(1, 2);
// The same to the file and the console without critical section 1, for the
// lock code itself.
int DebugPrintNoLock(const char* format, ...) WEXO_PRINTF(1, 2);
int WriteDebugSink(int sink, const char* format, va_list args);

// Bytes 16 to a line; with a hex dump limit only the head and the tail.
void DebugHexDump(const char* title, const void* data, int size);
void TzkWexoSetHexDumpLimit(int limit);
int TzkWexoGetHexDumpLimit();

// Stops at a label while the console is on and step mode is set.
void DebugLabel(const char* tag, int line, const char* format, ...) WEXO_PRINTF(3, 4);
// The interactive console of one-letter commands, on standard input.
void DebugConsole();
char* DebugReadLine(char* buffer, int size);

// consoleFlag -1 with no console name keeps console output off.
void StartDebugOutput(const char* consoleName, const char* debugFilePath, int consoleFlag);
void StopDebugOutput();
bool TzkWexoDebugOutputOn();
bool TzkWexoConsoleOutputOn();
void OpenDebugConsole();
void CloseDebugConsole();

// Printer sink: a device written by name, initially "LPT1:".
void EnableDebugPrinter();
bool TzkWexoPrinterOutputOn();
void TzkWexoSetPrinterName(const char* name);  // empty or an initial part of "none" switches it off

void ToggleDebugCategory(const char* text);
void DebugShowCategories();

// Debug page helpers: the category check boxes and the posted form.
void WriteDebugCategoryForm(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer);
void ParseDebugForm(const char* formText);
