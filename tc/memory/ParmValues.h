// The memory component's value texts. A size or address is a number with an
// optional unit letter K, M or G (any case), or a hexadecimal number followed
// by H; the converters read at most 31 characters of text. Addresses the
// component keeps in K (1,024 bytes); block steps and skips in bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Width of ParseParmValue's destination.
enum ParmType { parm8Bit = 0, parm16Bit = 1, parm32Bit = 2 };

// Converter status: converted, or no value (the memory tests' "Invalid
// parameters" number). A text is converted only when all of it is the
// number (a unit letter or the H of a hexadecimal number after the digits)
// and the number fits its destination; for any other text the converters
// still store what the C library's atoi would give, for callers that read
// numbers from tables and look only at the value.
constexpr int parmConverted = 0;
constexpr int parmNoValue = 95;

// Longest text the converters take; a longer one is no value.
constexpr size_t parmTextMax = 31;

// Room CreateParmValueK needs: ten digits, the letter and the terminator.
constexpr size_t parmValueKSize = 12;

// Reads `text` into the destination of width `type` (a 1, 2 or 4-byte
// unsigned integer): the value in bytes, or a plain number. The 32- and
// 16-bit forms store the number times its unit (modulo the width); the 8-bit
// form the number without its unit. A hexadecimal value is stored as it is.
// Decimal text reads as atoi does (a text that is no number gives 0);
// hexadecimal digits (any case) are read up to the first other character.
// Such a text, a negative number or a product beyond the width is stored
// all the same (modulo the width) and answers parmNoValue. No value (an
// empty or null text, or one longer than parmTextMax) leaves the
// destination alone. A `type` outside ParmType stores nothing.
int ParseParmValue(const char* text, int type, void* destination);

// Reads `text` as a number of K: K, M and G count K, MB and GB; a
// hexadecimal value is a byte address (rounded down to K); a plain number of
// more than one character counts bytes (rounded down to K; ten characters or
// more are no value and give 0); one character counts K. A text that is not
// wholly such a number, or a number of K beyond 32 bits, answers
// parmNoValue (the destination as atoi would make it).
int ParseParmValueK(const char* text, uint32_t* destination);

// Writes a number of K as the shortest of "<n>G", "<n>M" or "<n>K" that is
// exact, or "0", into `buffer` of `size` bytes (parmValueKSize is enough for
// any number; a smaller buffer gets a cut, terminated text).
void CreateParmValueK(uint32_t valueK, char* buffer, size_t size);

// The DIMM name shown for a module, from its SMBIOS locator text: the
// translation of "DIMM", a blank and the locator's last number (its last one
// or two digits) with the letter that follows it, as "DIMM 3A". Empty when
// the locator names a connector (starts with J) or holds no digit. Written
// into `buffer` of `size` bytes, cut and terminated when it does not fit.
void GetDeviceLocator(const char* locator, char* buffer, size_t size);
