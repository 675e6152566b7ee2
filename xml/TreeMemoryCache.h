// The per-thread caches of tree memory (TreeMemory.h) as a whole: what a
// thread and the process keep, and a thread's giving its cache back. A
// thread keeps at most a bounded amount, and all threads together at most
// kTreeMemoryProcessLimit: a freed block or string that would pass either
// bound goes back to the heap at once. A thread's cache is freed when the
// thread ends, or earlier when the thread gives it back, as a pooled thread
// does when its work has ended and it waits for more.
#pragma once

#include "xml/textxml_api.h"

#include <cstddef>

// What the threads of the process keep together at most, in bytes.
constexpr std::size_t kTreeMemoryProcessLimit = std::size_t{32} << 20;

// Frees what the calling thread keeps, blocks and strings; the thread keeps
// memory again from its next dropped tree on.
TEXTXML_API void TreeMemoryGiveBack() noexcept;
// What the calling thread keeps now: the bytes of its free blocks, and of
// its kept strings with their string objects.
TEXTXML_API std::size_t TreeMemoryThreadKept() noexcept;
// The room the threads hold for what they keep: never less than what they
// keep together, never more than kTreeMemoryProcessLimit.
TEXTXML_API std::size_t TreeMemoryProcessHeld() noexcept;
