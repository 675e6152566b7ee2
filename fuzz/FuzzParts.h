// The fuzz input split at the byte 0x01 into parts, at least `least` of
// them (the missing ones empty): how the targets that take several texts
// read their input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::string> FuzzParts(const uint8_t* data, size_t size, size_t least) {
    std::vector<std::string> parts(1);
    for (size_t n = 0; n < size; ++n) {
        if (data[n] == 1)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[n]);
    }
    parts.resize(std::max(parts.size(), least));
    return parts;
}
