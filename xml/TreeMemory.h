// Memory for the attribute and child vectors of element trees. Freed
// blocks wait in a cache of the thread that freed them, by size class, and
// serve the next vectors of that size: trees that are built and dropped
// again and again reuse their memory instead of taking it from the system
// and giving it back each time. A thread keeps at most a bounded amount;
// its cache is freed when the thread ends.
//
// The long strings of trees (names, values and contents too long for the
// string object's own buffer) are kept the same way: a destroyed element
// hands them to its thread's reserve, by capacity class, and the parser
// gives their memory to the next long strings it reads.
#pragma once

#include "xml/textxml_api.h"

#include <cstddef>
#include <new>
#include <string>
#include <type_traits>

// A block for at least `bytes` bytes, aligned as operator new aligns.
TEXTXML_API void* TreeMemoryAllocate(std::size_t bytes);
// Gives back a block of TreeMemoryAllocate with the same `bytes`.
TEXTXML_API void TreeMemoryRelease(void* block, std::size_t bytes) noexcept;

// Strings of at most this many bytes live in the string object itself.
constexpr std::size_t kTreeShortString = 15;

// Moves the memory of `text`, a string of a tree being destroyed, into the
// calling thread's reserve when its capacity fits a class and the reserve
// has room; `text` is then left empty.
TEXTXML_API void TreeStringKeep(std::string& text) noexcept;
// Gives the empty `text` room for `length` bytes, from the reserve when it
// holds memory of the class, else newly allocated at the class's capacity.
TEXTXML_API void TreeStringReserve(std::string& text, std::size_t length);

// Hands `text` to the reserve when it is a long string.
inline void TreeStringKeepLong(std::string& text) noexcept {
    if (text.capacity() > kTreeShortString)
        TreeStringKeep(text);
}

template <class T>
class TreeAllocator {
public:
    using value_type = T;
    using is_always_equal = std::true_type;

    TreeAllocator() noexcept = default;
    template <class U>
    TreeAllocator(const TreeAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(TreeMemoryAllocate(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) noexcept { TreeMemoryRelease(block, n * sizeof(T)); }
    // A list holds objects of exactly its element type, so their destructor
    // is called directly rather than through the virtual table.
    template <class U>
    void destroy(U* object) noexcept {
        object->U::~U();
    }

    friend bool operator==(const TreeAllocator&, const TreeAllocator&) noexcept { return true; }
    friend bool operator!=(const TreeAllocator&, const TreeAllocator&) noexcept { return false; }
};
