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

// One reading of a number text: the digits from its start up to the first
// other character, taken once both as the callers store them and as the
// check of the whole text sees them.
struct NumberReading {
    // As the stored value is read: decimal as atoi and atol read it (white
    // space and a sign first; beyond the 64-bit range the nearest limit,
    // never undefined behaviour), hexadecimal modulo 2^64.
    uint64_t leading = 0;
    uint64_t magnitude = 0;  // the digits' number, held at the largest 64-bit number
    size_t digits = 0;
    bool whole = false;  // the text is one number of at least one digit, with no '-'

    // Converted only when the text is wholly a number whose value taken
    // `multiplier` times (and divided by `divisor`) fits a destination that
    // holds at most `largest`.
    int Status(uint64_t multiplier, uint64_t largest, uint64_t divisor = 1) const {
        return whole && magnitude / divisor <= largest / multiplier ? parmConverted : parmNoValue;
    }
};

// Reads the text in base 10 (after white space and a sign, as atoi skips
// them) or 16 (digits of any case).
NumberReading ReadNumber(const char* text, unsigned base) {
    NumberReading reading;
    bool negative = false;
    if (base == 10) {
        while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
            ++text;
        if (*text == '+' || *text == '-')
            negative = *text++ == '-';
    }
    uint64_t wrapped = 0;
    for (;; ++text) {
        char c = Upper(*text);
        unsigned digit = IsDigit(c) ? unsigned(c - '0') : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10) : base;
        if (digit >= base)
            break;
        ++reading.digits;
        wrapped = wrapped * base + digit;
        reading.magnitude = reading.magnitude > (UINT64_MAX - digit) / base ? UINT64_MAX
                                                                            : reading.magnitude * base + digit;
    }
    reading.whole = reading.digits > 0 && *text == '\0' && !negative;
    if (base != 10) {
        reading.leading = wrapped;
    } else {
        const uint64_t smallest = uint64_t(1) << 63;  // the size of the most negative 64-bit number
        if (negative)
            reading.leading = reading.magnitude >= smallest ? smallest : uint64_t(0) - reading.magnitude;
        else
            reading.leading = reading.magnitude >= smallest ? smallest - 1 : reading.magnitude;
    }
    return reading;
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
            NumberReading hex = ReadNumber(copy.text, 16);
            Store(type, destination, static_cast<uint32_t>(hex.leading));
            return hex.Status(1, Largest(type));
        }
        if (const Unit* unit = FindUnit(copy.Last())) {
            copy.DropLast(1);
            multiplier = unit->bytes;
        }
    }
    if (copy.length == 0)
        return parmNoValue;
    NumberReading number = ReadNumber(copy.text, 10);
    // The 8-bit form takes the number without its unit.
    if (type == parm8Bit)
        multiplier = 1;
    Store(type, destination, static_cast<uint32_t>(number.leading) * multiplier);
    return number.Status(multiplier, Largest(type));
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
            NumberReading hex = ReadNumber(copy.text, 16);
            if (copy.length > 2) {
                // The digits before the last two: the reading without the
                // digits it took of those two.
                size_t before = copy.length - 2;
                size_t past = hex.digits > before ? hex.digits - before : 0;
                *destination = static_cast<uint32_t>((hex.leading >> (4 * past)) / 4);
            } else {
                *destination = 0;
            }
            return hex.Status(1, UINT32_MAX, 1024);
        } else {
            // A plain number of bytes; ten characters or more are refused.
            const size_t longestBytes = 9;
            if (copy.length > longestBytes) {
                *destination = 0;
                return parmNoValue;
            }
            NumberReading bytes = ReadNumber(copy.text, 10);
            *destination = static_cast<uint32_t>(bytes.leading) / 1024;
            return bytes.Status(1, UINT32_MAX);
        }
    }
    if (copy.length == 0)
        return parmNoValue;
    NumberReading number = ReadNumber(copy.text, 10);
    *destination = static_cast<uint32_t>(number.leading) * multiplier;
    return number.Status(multiplier, UINT32_MAX);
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
