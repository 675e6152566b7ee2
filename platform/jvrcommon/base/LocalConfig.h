// Keys of ini-style text files: "[section]" header lines followed by
// "key = value" lines. The common library's calls take and give strings;
// the reading and rewriting below are shared with other libraries that
// offer the same calls under their own signatures.
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

#include <string>

// The value of `key` in `section` of the file, or `defaultValue` when the
// file, the section or a non-empty value of the key is missing.
JVRCOMMON_API std::string GetLocalConfigString(const std::string& file, const std::string& section,
                                               const std::string& key, const std::string& defaultValue);

// Writes "key=value" into every occurrence of `section` (replacing the key's
// lines, or adding the key at the end of the section). False, with the file
// unchanged, when the file or the section is missing or the file cannot be
// rewritten.
JVRCOMMON_API bool WriteLocalConfigString(const std::string& section, const std::string& key, const std::string& value,
                                          const std::string& file);

// Removes every line of `key` in `section`. False, with the file unchanged,
// when there was no such line or the file cannot be rewritten.
JVRCOMMON_API bool DeleteLocalConfigString(const std::string& file, const std::string& section, const std::string& key);

namespace localconfig {

// Removes, in place, every leading and trailing character whose value as a
// signed byte is at most 32 (blanks, control characters and every byte from
// 128 up); returns `text`.
JVRCOMMON_API char* TrimBlanks(char* text);

// The first non-empty value of `key` in `section`; false when there is none
// or the file cannot be read.
JVRCOMMON_API bool ReadValue(const char* file, const char* section, const char* key, std::string& value);

// Rewrites the file with `key` set to `value` in `section` (a null value
// removes the key's lines instead). The new text goes to a temporary file
// beside it, which is synced and renamed over the file with its mode, so
// that the old text stays whole until the new one is. True when a key line
// was written (or removed).
JVRCOMMON_API bool RewriteValue(const char* file, const char* section, const char* key, const char* value);

}  // namespace localconfig
