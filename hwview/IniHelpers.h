// Small services libhwview offers its users: one key of an ini-style file,
// trimming, sleeping and the clock. The ini calls have plain (C) names and
// take C texts; the common library's calls of the same names take strings,
// so a program can include both headers and link both libraries. SleepMS
// and GetClockTime share their signatures with the common library's and
// behave alike, whichever a program binds.
#pragma once

#include "hwview/hwview_api.h"

// Removes, in place, every leading and trailing character whose value as a
// signed byte is at most 32 (blanks, control characters and the bytes from
// 128 up, 0xA0 among them); returns `text`.
HWVIEW_API char* strim(char* text);

extern "C" {
// Places the first non-empty value of `key` in `section` of `file` into
// `out` (at most size - 1 characters and a NUL), else `defaultValue` the
// same way; returns the length placed. A size below 1 places nothing.
HWVIEW_API int GetLocalConfigString(const char* section, const char* key, const char* defaultValue, char* out, int size,
                                    const char* file);
// Writes "key=value" in place of the key's lines in `section`, or at the
// end of the section when it has none. False, with the file as it was,
// when the file or the section is missing or the file cannot be rewritten.
HWVIEW_API bool WriteLocalConfigString(const char* section, const char* key, const char* value, const char* file);
}

// Pauses the calling thread for `ms` milliseconds (0 to 32767; none for 0
// or less).
HWVIEW_API void SleepMS(short ms);
// Calendar time in whole seconds since 1970-01-01 00:00 UTC.
HWVIEW_API unsigned long GetClockTime();
