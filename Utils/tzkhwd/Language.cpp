// The boot CD's language from the ROM variables "TKHRBL" and "TKHLN".
#include "Utils/tzkhwd/Language.h"

#include "Utils/bootcd/ev.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Finds the setup language as a number from 1 to 6 and its ten-character code. TKHRBL is tried
// first and, when valid, its code is written to TKHLN; TKHLN is read only when TKHRBL cannot be.
// Both paths change the name set in the caller's ev object, so the caller must set its own before
// the next read.
const int cleared = 40;
const char* const codes[6] = {"ENGUSAus  ", "SPASPAla  ", "GERGRDgr  ", "FREFRAfr  ", "ITAITAit  ", "JPNJPNjp  "};
const int codeLength = 10;

// Takes the variable's value into the cleared first 40 bytes of `text`.
void TakeValue(ev& variables, char* text) {
    unsigned char value[ev::bufferSize] = {};
    std::memset(text, 0, languageTextRoom);
    variables.getValue(value);
    // The length is held between 0 and 40, so a longer value is cut and byte 41 stays the
    // terminator.
    int length = std::max(0, std::min(variables.getLength(), cleared));
    std::memcpy(text, value, static_cast<size_t>(length));
}

}  // namespace

int getQSCULanguage(ev& variables, char* text, int& index) {
    variables.setName("TKHRBL");
    if (!variables.getEVbyName())
        return getSysconfigLanguage(variables, text, index);
    TakeValue(variables, text);
    int number = static_cast<unsigned char>(text[0]);
    // The stored number is one above the index: 3 gives "GERGRDgr  ", index 2 and return value 3.
    // A number out of range ends in -1 without trying TKHLN.
    if (number >= 1 && number <= 6) {
        const char* code = codes[number - 1];
        variables.writeEV("TKHLN", reinterpret_cast<const unsigned char*>(code), codeLength);
        std::memset(text, 0, languageTextRoom);
        std::memcpy(text, code, codeLength);
        index = number - 1;
        return number;
    }
    std::fputs("getQSCULanguag:  TKHRBL was not found \n", stdout);
    index = -1;
    return -1;
}

int getSysconfigLanguage(ev& variables, char* text, int& index) {
    variables.setName("TKHLN");
    if (!variables.getEVbyName())
        return -1;
    TakeValue(variables, text);
    if (text[0] < 'A' || text[0] > 'z')
        std::memset(text, 0, languageTextRoom);
    int number = -1;
    // The numbers follow the order of `codes`. S and F also need their second letter: "SP" gives
    // 2, but "SW" gives -1.
    switch (text[0]) {
    case 'E': number = 1; break;
    case 'S': number = text[1] == 'P' ? 2 : -1; break;
    case 'G': number = 3; break;
    case 'F': number = text[1] == 'R' ? 4 : -1; break;
    case 'I': number = 5; break;
    case 'J': number = 6; break;
    default: break;
    }
    index = number > 0 ? number - 1 : -1;
    return number;
}
