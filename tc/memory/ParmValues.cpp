// Conversions between the memory component's value texts and numbers.
#include "tc/memory/ParmValues.h"

#include "xml/Translator.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Unit {
    char letter;
    uint32_t bytes;
    uint32_t kilobytes;
};

const Unit units[] = {
    {'K', 1024u, 1u},
    {'M', 1024u * 1024u, 1024u},
    {'G', 1024u * 1024u * 1024u, 1024u * 1024u},
};

const Unit* FindUnit(char letter) {
    for (const Unit& unit : units)
        if (unit.letter == letter)
            return &unit;
    return nullptr;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return Upper(c) >= 'A' && Upper(c) <= 'Z'; }

// The working copy of a text; false when there is none or it is too long.
struct WorkingCopy {
    char text[parmTextMax + 1];
    size_t length = 0;

    bool Take(const char* source) {
        if (!source)
            return false;
        length = strnlen(source, parmTextMax + 1);
        if (length > parmTextMax)
            return false;
        std::memcpy(text, source, length);
        text[length] = '\0';
        return true;
    }
    char Last() const { return Upper(text[length - 1]); }
    void DropLast(size_t count) {
        length -= count;
        text[length] = '\0';
    }
};

// Hexadecimal digits from the start up to the first other character.
uint64_t ReadHex(const char* text) {
    uint64_t value = 0;
    for (; *text; ++text) {
        char c = Upper(*text);
        if (IsDigit(c))
            value = value * 16 + static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F')
            value = value * 16 + static_cast<unsigned>(c - 'A' + 10);
        else
            break;
    }
    return value;
}

// As atoi and atol read it, modulo 2^32 (a number beyond the 64-bit range
// reads as the nearest limit, never as undefined behaviour).
uint32_t ReadDecimal(const char* text) {
    return static_cast<uint32_t>(static_cast<uint64_t>(std::strtoll(text, nullptr, 10)));
}

// Whether the whole text is one number of at least one digit: decimal
// (after white space and a '+', as atoi skips them) or hexadecimal. Its
// value is put into `value`, held at the largest 64-bit number when it is
// larger. A sign '-', a letter or anything else after the digits is no
// whole number.
bool WholeNumber(const char* text, unsigned base, uint64_t& value) {
    if (base == 10) {
        while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
            ++text;
        if (*text == '+')
            ++text;
    }
    value = 0;
    const char* first = text;
    for (;; ++text) {
        char c = Upper(*text);
        unsigned digit = IsDigit(c) ? unsigned(c - '0') : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10) : base;
        if (digit >= base)
            break;
        value = value > (UINT64_MAX - digit) / base ? UINT64_MAX : value * base + digit;
    }
    return text != first && *text == '\0';
}

// The status of the text in `base`, its number taken `multiplier` times
// (and divided by `divisor`), for a destination that holds at most
// `largest`: converted only when the text is wholly a number and the
// result fits.
int StatusOf(const char* text, unsigned base, uint64_t multiplier, uint64_t largest, uint64_t divisor = 1) {
    uint64_t value = 0;
    if (!WholeNumber(text, base, value))
        return parmNoValue;
    return value / divisor <= largest / multiplier ? parmConverted : parmNoValue;
}

// The largest number a destination of the width holds (a width outside
// ParmType stores nothing: any number "fits").
uint64_t Largest(int type) {
    switch (type) {
    case parm8Bit: return UINT8_MAX;
    case parm16Bit: return UINT16_MAX;
    case parm32Bit: return UINT32_MAX;
    default: return UINT64_MAX;
    }
}

void Store(int type, void* destination, uint32_t value) {
    switch (type) {
    case parm8Bit: {
        uint8_t narrow = static_cast<uint8_t>(value);
        std::memcpy(destination, &narrow, sizeof narrow);
        break;
    }
    case parm16Bit: {
        uint16_t narrow = static_cast<uint16_t>(value);
        std::memcpy(destination, &narrow, sizeof narrow);
        break;
    }
    case parm32Bit: std::memcpy(destination, &value, sizeof value); break;
    default: break;
    }
}

}  // namespace

int ParseParmValue(const char* text, int type, void* destination) {
    WorkingCopy copy;
    if (!destination || !copy.Take(text))
        return parmNoValue;
    uint32_t multiplier = 1;
    if (copy.length >= 2) {
        if (copy.Last() == 'H') {
            copy.DropLast(1);
            Store(type, destination, static_cast<uint32_t>(ReadHex(copy.text)));
            return StatusOf(copy.text, 16, 1, Largest(type));
        }
        if (const Unit* unit = FindUnit(copy.Last())) {
            copy.DropLast(1);
            multiplier = unit->bytes;
        }
    }
    if (copy.length == 0)
        return parmNoValue;
    uint32_t value = ReadDecimal(copy.text);
    // The 8-bit form takes the number without its unit.
    if (type == parm8Bit)
        multiplier = 1;
    Store(type, destination, value * multiplier);
    return StatusOf(copy.text, 10, multiplier, Largest(type));
}

int ParseParmValueK(const char* text, uint32_t* destination) {
    WorkingCopy copy;
    if (!destination || !copy.Take(text))
        return parmNoValue;
    uint32_t multiplier = 1;
    if (copy.length >= 2) {
        if (const Unit* unit = FindUnit(copy.Last())) {
            copy.DropLast(1);
            multiplier = unit->kilobytes;
        } else if (copy.Last() == 'H') {
            // A byte address: the last two digits are below 256 bytes, the
            // rest divided by four gives K.
            copy.DropLast(1);
            int status = StatusOf(copy.text, 16, 1, UINT32_MAX, 1024);
            if (copy.length > 2) {
                copy.DropLast(2);
                *destination = static_cast<uint32_t>(ReadHex(copy.text) / 4);
            } else {
                *destination = 0;
            }
            return status;
        } else {
            // A plain number of bytes; ten characters or more are refused.
            const size_t longestBytes = 9;
            if (copy.length > longestBytes) {
                *destination = 0;
                return parmNoValue;
            }
            *destination = ReadDecimal(copy.text) / 1024;
            return StatusOf(copy.text, 10, 1, UINT32_MAX);
        }
    }
    if (copy.length == 0)
        return parmNoValue;
    *destination = ReadDecimal(copy.text) * multiplier;
    return StatusOf(copy.text, 10, multiplier, UINT32_MAX);
}

void CreateParmValueK(uint32_t valueK, char* buffer, size_t size) {
    if (!buffer || size == 0)
        return;
    const uint32_t megabyteBits = 0x3FF, gigabyteBits = 0xFFFFF;
    uint32_t number = valueK;
    char letter = 'K';
    if ((valueK & gigabyteBits) == 0) {
        number = valueK >> 20;
        letter = 'G';
    } else if ((valueK & megabyteBits) == 0) {
        number = valueK >> 10;
        letter = 'M';
    }
    if (number == 0)
        std::snprintf(buffer, size, "%u", number);
    else
        std::snprintf(buffer, size, "%u%c", number, letter);
}

void GetDeviceLocator(const char* locator, char* buffer, size_t size) {
    if (!buffer || size == 0)
        return;
    buffer[0] = '\0';
    if (!locator || Upper(locator[0]) == 'J')
        return;
    size_t end = std::strlen(locator);
    while (end > 0 && !IsDigit(locator[end - 1]))
        --end;
    if (end == 0)
        return;
    size_t digit = end - 1;
    std::string number(1, locator[digit]);
    if (digit > 0 && IsDigit(locator[digit - 1]))
        number.insert(number.begin(), locator[digit - 1]);
    if (IsLetter(locator[digit + 1]))
        number += locator[digit + 1];
    std::snprintf(buffer, size, "%s %s", Translate("DIMM").c_str(), number.c_str());
}
