// The unattended run of the command line: a quick or complete test (-rq,
// -rc) through the running web daemon, or on an engine loaded into this
// process when no daemon runs; the result as XML on standard output (-t),
// in the -o file, or in "quicktest"/"completetest" and the local time
// ("%Y-%m-%d-%H-%M-%S.xml") in the program's directory.
#pragma once

#include "CommandLine.h"

// True when the options ask for a test.
bool UnattendedTestAsked(const CommandLineOptions& options);
// Runs the test and writes its result; 0. Errors raise JvrError (the
// engine's refused start: "Unable to Initialize Diagnostics").
int RunUnattendedTestAction(const CommandLineOptions& options);
