// The end of the program when memory runs out where nothing can go on
// without it: one line on the standard error that says so, naming the
// limit of the process's address space when it has one, and exit code 1.
#pragma once

// Writes the line "sentrid ends: no memory is left (<what>)", with "; its
// address space is limited to <n> KiB (ulimit -v)" when it is, and a line
// end. Allocates nothing.
void TellMemoryEnd(const char* what);
// Makes an exception of no memory that no code catches, on any thread (a
// request thread, the accept thread, a component's), end the program with
// TellMemoryEnd and exit code 1 instead of an abort; any other uncaught
// exception ends it as before.
void EndOnUncaughtMemoryException();
