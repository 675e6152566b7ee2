#include "xml/Scramble.h"

#include <cstdlib>
#include <cstring>

namespace {

// 67 printable characters; every deliverable and every scrambled file the
// system is given use this same key.
const char builtInKey[] = "HQHhap`p2$P=Lp1)#*0}=Pf&Ft+3#koY,O1A2#;Y=i1yf$*VHOElp7!/#d+L.W-Z<4i";

}  // namespace

const char* ScrambleKey() {
    const char* configured = std::getenv("SENTRID_SCRAMBLE_KEY");
    return configured && *configured ? configured : builtInKey;
}

void ScrambleBytes(char* bytes, std::size_t length, bool scramble) {
    const char* key = ScrambleKey();
    std::size_t keyLength = std::strlen(key);
    for (std::size_t i = 0, k = 0; i < length; ++i) {
        unsigned char shift = static_cast<unsigned char>(key[k]);
        unsigned char byte = static_cast<unsigned char>(bytes[i]);
        bytes[i] = static_cast<char>(scramble ? byte + shift : byte - shift);
        if (++k == keyLength)
            k = 0;
    }
}
