// Text helpers of the operating-system layer.
#pragma once

#include <cstdint>

// Compares at most n characters after lower-casing both; when one text ends
// first the result is strlen(a) - strlen(b).
int OSStrnicmp(const char* a, const char* b, unsigned n);
int OSStricmp(const char* a, const char* b);
// Upper-cases the text in place and returns it.
char* OSUpperCase(char* text);
// Writes the value's upper-case hexadecimal digits, at least `width` of
// them with zeros in front (as "%0*X" does), and no terminating zero;
// returns the end. At most 8 digits are written.
char* OSPutHex(char* out, uint32_t value, int width);
// Turns every backslash into a slash in place; a null text is returned as is.
char* OSFixPath(char* text);
// 1: file names are compared without regard to case.
int OSIgnoreCase();
// A value stored little-endian in a file, as a host value.
uint32_t OSLittleEndianLong(uint32_t value);
uint16_t OSLittleEndianShort(uint32_t value);

// Splits the text in place at the delimiter characters and stores the start
// of each token; returns the number of tokens.
// - trim: the text is cut at its first Ctrl-Z, CR or LF, and white space
//   before each token is skipped;
// - double quotes protect delimiters (the quotes stay in the token);
// - an unquoted stop character ends all splitting: the rest of the text
//   belongs to the current token;
// - with a maximum count the last token is the rest of the text;
// - two delimiters in a row give an empty token.
int OSTokenize(char* text, char** tokens, const char* delimiters, int maximum = 0, char stop = ';', int trim = 1);

// "jpn" when LANG begins with "jp" (any case), else "ENG".
const char* OSDefaultLanguage();
