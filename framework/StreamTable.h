// Tables of a fixed capacity in the components' streams: the count
// (the capacity when written) and then that many entries. A reader refuses a
// count larger than its table and clears the entries the stream leaves out.
#pragma once

#include "xml/Persistent.h"

#include <cstddef>
#include <stdexcept>
#include <string>

inline unsigned StreamTableCount(ptstream& stream, direction dir, size_t capacity, const char* what) {
    unsigned count = static_cast<unsigned>(capacity);
    StreamField(stream, dir, count);
    if (dir == dirRead && count > capacity)
        throw std::runtime_error(std::string("Stream holds too many entries for ") + what);
    return count;
}

template <class T, size_t N>
void StreamTable(ptstream& stream, direction dir, T (&table)[N], const char* what) {
    unsigned count = StreamTableCount(stream, dir, N, what);
    for (unsigned i = 0; i < count; ++i)
        StreamField(stream, dir, table[i]);
    if (dir == dirRead)
        for (size_t i = count; i < N; ++i)
            table[i] = T();
}
