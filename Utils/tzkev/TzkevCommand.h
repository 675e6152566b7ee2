// The command line of tzkev (see tzkev.cpp), apart from main so that its
// rules can be tested in-process.
#pragma once

#include <string>

// Upper-cases the text in place as the tool has always done: a character
// above 0x5F is masked with 0x5F, one at or below 0x1F (as a signed char)
// with 0x20, so a control character ends the text.
void toUppercase(char* text);

// Decodes `count` bytes from the hexadecimal digits of `digits` into
// `bytes`; false, with nothing decoded, when `count` is more than `room` or
// the text holds fewer than two digit characters per byte.
bool DecodeHexValue(const char* digits, int count, unsigned char* bytes, int room);

// Runs the tool on its arguments (argument 0 the program's name).
void RunTzkev(int argc, char** argv);
