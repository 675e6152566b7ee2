// Names for temporary, cache, tag, debug and record files.
#pragma once

// Exactly `width` base-32 digits of the value, most significant first,
// then a terminator; digits that do not fit are dropped, missing ones are
// '0'. The digits are "0123456789ABCDEFGHJKLMNPQRSTVWXY".
char* EncodeBase32(unsigned value, char* buffer, int width);
// 8 characters (and a terminator): 6 base-32 digits of the current time in
// seconds and 2 of a process-wide counter that each call advances.
char* UniqueName(char* buffer);
// The current local time in the C library's ctime form, with its line end.
const char* CurrentTimeText();
