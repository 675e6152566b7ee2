// Outside programs that the system starts by name (unmounting, ejecting,
// the boot CD's scripts): one helper runs them from an argument vector,
// never through a shell, so no text can change what runs; the program is
// found by PATH (tests put stand-ins first in it) and ended when it takes
// longer than its time-out.
#pragma once

#include "jvrcommon_api.h"

#include <string>
#include <vector>

struct OutsideProgramResult {
    bool started = false;    // the program could be started
    bool timedOut = false;   // it was ended after the time-out
    int exitCode = -1;       // its exit code; -1 when it did not exit normally
};

// Runs arguments[0] (searched in PATH when it has no "/") with the
// arguments, standard input from /dev/null, standard output and error
// inherited, in a process group of its own; waits at most the time-out.
// A program still running then gets SIGTERM, and SIGKILL one second later,
// with what it started in its group.
JVRCOMMON_API OutsideProgramResult RunOutsideProgram(const std::vector<std::string>& arguments,
                                                     int timeoutMilliseconds);

// What a program run with RunOutsideProgramWithText wrote.
struct OutsideProgramOutput {
    OutsideProgramResult result;
    std::string out;  // its standard output
    std::string err;  // its standard error
};

// As RunOutsideProgram, but the program reads `input` on its standard
// input (then end of file) and both its outputs are collected; the time-out
// counts for the whole exchange.
JVRCOMMON_API OutsideProgramOutput RunOutsideProgramWithText(const std::vector<std::string>& arguments,
                                                             const std::string& input, int timeoutMilliseconds);
