// What sentrid does once its command line is read and the system checked:
// the first action whose row applies runs and gives the exit code.
#pragma once

#include "ui/vek/private/sentrid/cli/CommandLine.h"

// Skips the checks for "anysystem" and in the boot-CD setup environment
// (QUILLON), the operating-system check also on the diagnostics CD
// (SENTRID_CD). A refused system raises JvrError with the check's
// description as details.
void CheckSupportedSystem(const CommandLineOptions& options);

// Runs the first action that applies, in this order: remove the scheduled
// runs (-u), add a scheduled run (-s), refuse an existing -o file without
// -f, stop the daemon (-k), start it (-w), else the unattended run. Returns
// the exit code; errors raise JvrError.
int RunAction(const CommandLineOptions& options);
