// One frame line of the debug stack trace (internal to the library).
#pragma once

#include <string>

// `symbolLine` is the frame as backtrace_symbols writes it
// ("module(function+offset) [address]"), `address` the frame's return
// address. Gives "bt NN: <line> [<name>] [<file:line>]\n", or without the
// source location when none is known, or "bt NN: <line>\n" for a line
// without a bracketed address.
std::string FormatTraceFrame(int index, const char* symbolLine, const void* address);
