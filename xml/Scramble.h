// Byte scrambling of XML files: each byte moves by the key character at its
// position (cycling over the key). Obfuscation for files that must not be
// read or edited as plain text, not encryption.
#pragma once

#include <cstddef>

// The key is built in; the setting SENTRID_SCRAMBLE_KEY (environment)
// replaces it for every file this process reads or writes scrambled.
const char* ScrambleKey();

void ScrambleBytes(char* bytes, std::size_t length, bool scramble);
