// The web server's pooled allocator. Memory is carved out of pools of 64 KB
// (or larger for large blocks); each pool belongs to one of 49 roots and,
// while in use, to one group. An owner (a request, a client request, the
// server instance) keeps its root word and group word; when it ends, its
// whole group is cleared in one step. Idle pools go back to the system
// later.
//
// Root word: 0 asks for the lowest free root (1 to 49) and receives it.
// Group word: -1 asks for a new private group and receives its id; any other
// value names a group shared by everyone who passes it. New group ids come
// from a counter and never reuse a group that still holds pools.
//
// Every block carries a signature, its size and the source tag and line of
// its last allocation or release. Exhaustion, a double release, a bad
// signature or a broken pool end the process with exit status 1.
#pragma once

#include "webserver/core/TagWriter.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t DefaultPoolSize = 65536;
constexpr int MemoryRootCount = 50;  // slot 0 is never used
constexpr int MemoryGroupNew = -1;

// count x size bytes of zeroed data; none for a product of 0.
void* TzkWexoCallocMemory(int* rootWord, int* groupWord, size_t count, size_t size, const char* tag, int line);
// True when the pointer is the data of a block in use.
bool TzkWexoCheckMemory(const void* pointer, const char* tag, int line);
// Releases a block; the caller holds critical section 0.
void TzkWexoFreeMemoryEx(void* pointer, const char* tag, int line);
// Releases a block under critical section 0.
void TzkWexoFreeMemory(void* pointer, const char* tag, int line);
// Releases the block that *pointerVariable (a pointer variable of any type)
// points to, if any, and sets the variable to null.
void FreeAndClear(void* pointerVariable, const char* tag, int line);

// Empties every pool of the root that belongs to the group; 0 and -1 are
// ignored.
void TzkWexoClearPool(int root, int group, const char* tag, int line);
// Names every pool of the group in the root (the text is not copied).
void TzkWexoNamePool(int root, int group, const char* name, const char* tag, int line);
// Returns every pool of the root to the system and frees the root.
void TzkWexoFreePools(int root, const char* tag, int line);
// Returns pools that have been unassigned for longer than the age.
void TzkWexoReleaseMemoryPool(int ageSeconds, const char* tag, int line);
// Returns pools that were unassigned before the time (seconds since 1970).
void TzkWexoReleaseIdlePools(int64_t unassignedBefore, const char* tag, int line);
// The number of pools the root holds.
int TzkWexoPoolCount(int root);

// Debug listing of one root, and of every root that holds pools.
void TzkWexoDumpPools(int root);
void TzkWexoDumpAllPools();
// The debug page views: the pools (query keys "Root=%d&" and "Pool=%p&")
// and the pools as script objects.
void DebugPoolForm(EXTENSION_CONTROL_BLOCK* ecb, const char* query, TagWriter writer);
void DumpMemoryObjects(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer);

// Ends the process: the message goes to the debug output and to the
// console trace file, then a label stops a stepping developer.
[[noreturn]] void TzkWexoPoolCallocExit(const char* tag, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
