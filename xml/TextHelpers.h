// Small text helpers exported beside the element tree.
#pragma once

#include "xml/textxml_api.h"

#include <climits>
#include <string>

// Byte classes: legal XML bytes (everything but the C0 controls other than
// tab, line feed and carriage return, and 0xFF; 0x80-0xFE pass so that
// Shift_JIS text survives) and XML white space.
TEXTXML_API bool IsLegalXmlCharacter(char c);
TEXTXML_API bool IsSpaceCharacter(char c);

// Case-insensitive compare of at most n characters; 0 when they agree up to
// n characters or to the end of both; a null pointer compares as equal.
TEXTXML_API int compare_nocase(const char* a, const char* b, unsigned n = UINT_MAX);
TEXTXML_API int compare_nocase(const std::string& a, const std::string& b, unsigned n = UINT_MAX);

// Copy in memory from new[]; the receiver frees it with delete[].
TEXTXML_API char* stringdup(const char* text);

TEXTXML_API std::string operator+(const char* left, const std::string& right);

// Cuts the next token off the front of `text`: runs of `separators` are
// skipped, a character of `singles` is a token of its own.
TEXTXML_API std::string StringToken(std::string& text, const std::string& separators, const std::string& singles);
