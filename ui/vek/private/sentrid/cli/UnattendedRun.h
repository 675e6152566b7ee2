// The unattended job of the command line: a quick or complete test, a
// survey, a compare of a saved survey with a new one, or a compare of two
// saved surveys, written as an XML document to a file or standard output.
// Tests and surveys come from the running daemon when there is one, else
// from the engine loaded into this process.
#pragma once

#include "ui/vek/private/sentrid/cli/CommandLine.h"

// The exit code of a quick or complete test whose result shows a failed
// test (the result is written as for any other test).
constexpr int TestsFailedExitCode = 2;

// Returns the exit code: 0, TestsFailedExitCode, or 1 when the survey
// answered "blocked" (its text then went to standard error and nothing was
// written). Errors raise JvrError or the XML library's parse error.
int RunUnattendedJob(CommandLineOptions options, bool daemonRunning);
