// The proxy part "/Proxy/a_b_c_d/port" that leads the URLs of forwarded
// requests and names the owner of an extension.
#include "webserver/http/WebServicesRequests.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

constexpr const char* ProxyWord = "/Proxy";
constexpr size_t ProxyWordLength = 6;
constexpr int ProxySlashes = 3;
constexpr int AddressUnderscores = 3;

// Reads the four address groups and the port of a checked proxy part;
// digits beyond what a value holds are dropped at the top.
void ReadAddressAndPort(const char* part, size_t length, uint32_t* address, uint32_t* port) {
    // Both '_' and '/' move on to the next value, so "/Proxy/10_0_0_5/2301" is read from index 7
    // into 10, 0, 0, 5 and 2301.
    uint32_t values[5] = {};
    int index = 0;
    for (size_t n = ProxyWordLength + 1; n < length && index < 5; ++n) {
        char c = part[n];
        if (c == '_' || c == '/')
            ++index;
        else
            values[index] = values[index] * 10 + static_cast<uint32_t>(c - '0');
    }
    if (address) {
        // The bytes are copied in the order of the text, so the address lies in memory in network
        // order whatever the host's byte order. A group above 255 keeps its low eight bits: 256
        // becomes 0.
        unsigned char bytes[4];
        for (int n = 0; n < 4; ++n)
            bytes[n] = static_cast<unsigned char>(values[n]);
        std::memcpy(address, bytes, sizeof bytes);
    }
    if (port)
        *port = values[4];
}

}  // namespace

int ParseProxyUrl(const char* text, uint32_t* address, uint32_t* port) {
    if (!text || strncasecmp(text, ProxyWord, ProxyWordLength) != 0)
        return 0;
    int slashes = 0, underscores = 0;
    bool digitInGroup = false, digitSinceSlash = false, lastDigit = false;
    for (const char* p = text + ProxyWordLength; *p; ++p) {
        char c = *p;
        lastDigit = false;
        if (c == '/') {
            if (slashes > 0 && !digitSinceSlash)
                return 0;
            // The third slash ends the part: "/Proxy/10_0_0_5/2301/x" returns 20, the index of
            // that slash, so the caller's rest begins with "/x". The outputs are written only
            // here, after the whole part has passed the checks.
            if (++slashes == ProxySlashes) {
                if (underscores != AddressUnderscores)
                    return 0;
                size_t length = static_cast<size_t>(p - text);
                ReadAddressAndPort(text, length, address, port);
                return static_cast<int>(length);
            }
            digitInGroup = digitSinceSlash = false;
        } else if (c == '_') {
            if (!digitInGroup)
                return 0;
            ++underscores;
            digitInGroup = false;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            if (slashes == 0)
                return 0;
            digitInGroup = digitSinceSlash = lastDigit = true;
        } else {
            return 0;
        }
    }
    // A text that ends before a third slash is accepted by its whole length, but address and port
    // keep what the caller had in them: "/Proxy/10_0_0_5" returns 15.
    if (slashes >= 1 && underscores == AddressUnderscores && lastDigit)
        return static_cast<int>(std::strlen(text));
    return 0;
}
