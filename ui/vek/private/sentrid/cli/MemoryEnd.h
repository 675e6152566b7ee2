// The end of the program, with exit code 1, when an exception of no
// memory is caught nowhere.
#pragma once

#include "webserver/os/OSMemoryEnd.h"

// Makes an exception of no memory that no code catches, on any thread (a
// request thread, the accept thread, a component's), end the program with
// TellMemoryEnd and exit code 1 instead of an abort; any other uncaught
// exception ends it as before.
void EndOnUncaughtMemoryException();
