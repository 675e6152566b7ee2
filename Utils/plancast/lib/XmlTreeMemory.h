// The tree's reserve of string memory (XmlNodePool.cpp): the long strings
// of destroyed nodes give their memory to the next long strings read.
#pragma once

#include <cstddef>
#include <string>

namespace xml {

// Strings of at most this many bytes live in the string object itself.
constexpr std::size_t shortStringMost = 15;

// Moves the memory of `text` into the thread's reserve when its capacity
// fits a class of it and the reserve has room; `text` is then left empty.
void KeepStringMemory(std::string& text) noexcept;

// Hands a long string of a node being destroyed to the reserve.
inline void KeepString(std::string& text) noexcept {
    if (text.capacity() > shortStringMost)
        KeepStringMemory(text);
}

// Gives `text` room for `length` bytes, from the reserve when it holds
// memory of that class; what `text` held is lost.
void ReserveString(std::string& text, std::size_t length);

// Sets `text` to the `length` bytes at `data`, in memory of the reserve
// when it needs more than it has.
void AssignString(std::string& text, const char* data, std::size_t length);

// Sets `text` to those bytes with their entity references converted to
// characters (XmlEntities.cpp).
void AssignEntitiesConverted(std::string& text, const char* data, std::size_t length);

}  // namespace xml
