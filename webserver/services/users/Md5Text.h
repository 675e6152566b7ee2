// Digest texts of the users and session tokens: 32 upper-case hexadecimal
// digits of an MD5 digest (RFC 1321), or of the first 16 bytes of an
// HMAC-SHA-256.
#pragma once

#include <cstddef>

constexpr int DigestTextSize = 33;  // 32 digits and the zero

// The MD5 text of the text (without its terminating zero) into the buffer;
// returns the buffer.
char* MD5HexString(const char* text, char* buffer);
// The same over `length` bytes.
char* MD5HexBytes(const void* data, size_t length, char* buffer);
// The text of the first 16 bytes of HMAC-SHA-256 of the text under the key.
char* KeyedHexString(const unsigned char* key, size_t keyLength, const char* text, char* buffer);
