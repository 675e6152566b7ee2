// What the server reads or makes when it starts and cannot use: each is
// told in one line on the standard error, in the debug output and in the
// security log (where that can be written), naming the file and what the
// user loses by it.
#pragma once

#include "webserver/core/DebugLog.h"

// Tells the line (without its line end).
void TellStartProblem(const char* format, ...) WEXO_PRINTF(1, 2);
