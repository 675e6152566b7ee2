// Client addresses for the benchmarks of the tables that count client
// shares: `networks` /24s of `each` addresses, in network order.
#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <vector>

inline std::vector<uint32_t> ClientAddresses(int networks, int each) {
    std::vector<uint32_t> made;
    for (int n = 0; n < networks; ++n)
        for (int a = 1; a <= each; ++a)
            made.push_back(htonl((10u << 24) | (static_cast<uint32_t>(n) << 8) | static_cast<uint32_t>(a)));
    return made;
}
