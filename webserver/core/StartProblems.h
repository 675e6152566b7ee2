// What the server reads or makes when it starts and cannot use: each is
// told in one line on the standard error, in the debug output and in the
// security log (where that can be written), naming the file and what the
// user loses by it.
#pragma once

#include "webserver/core/DebugLog.h"

#include <string>

// Tells the line (without its line end).
void TellStartProblem(const char* format, ...) WEXO_PRINTF(1, 2);
// Tells the line once while the problem named by `key` (a file and what
// fails with it) lasts: every configuration reads and writes the files
// again. StartProblemGone(key) ends it, so that a later failure is told
// again.
void TellStartProblemOnce(const std::string& key, const char* format, ...) WEXO_PRINTF(2, 3);
void StartProblemGone(const std::string& key);

