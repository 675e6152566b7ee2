// The end of the program when memory runs out where nothing can go on
// without it: one line on the standard error that says so, naming the
// limit of the process's address space when it has one.
#pragma once

// Writes the line "<program> ends: no memory is left (<what>)", with "; its
// address space is limited to <n> KiB (ulimit -v)" when it is, and a line
// end. Allocates nothing.
void TellMemoryEnd(const char* what);
