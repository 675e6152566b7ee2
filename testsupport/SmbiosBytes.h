// Raw SMBIOS tables for tests: structures as the firmware lays them out.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace smbiosbytes {

using Bytes = std::vector<uint8_t>;

// One structure: header, formatted fields after it, strings.
inline Bytes Structure(uint8_t type, uint16_t handle, Bytes fields, std::initializer_list<std::string> strings = {}) {
    Bytes out = {type, static_cast<uint8_t>(4 + fields.size()), static_cast<uint8_t>(handle),
                 static_cast<uint8_t>(handle >> 8)};
    // Byte by byte: range inserts here trip a false bounds warning of GCC 12
    // in optimised builds.
    for (uint8_t byte : fields)
        out.push_back(byte);
    for (const std::string& text : strings) {
        for (char c : text)
            out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    if (strings.size() == 0)
        out.push_back(0);
    out.push_back(0);
    return out;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The structure that ends a table.
inline Bytes EndOfTable() { return Structure(127, 0xFEFF, {}); }

}  // namespace smbiosbytes
