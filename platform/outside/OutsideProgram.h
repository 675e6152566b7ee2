// Outside programs that the system starts by name (unmounting, ejecting,
// the boot CD's scripts): one helper runs them from an argument vector,
// never through a shell, so no text can change what runs; the program is
// found by PATH (tests put stand-ins first in it) and ended when it takes
// longer than its time-out or its caller asks it to stop. What a program
// writes is read through pipes while it runs, every read checked: an answer
// that could not be kept whole (a read or memory failed, it grew past
// OutsideProgramOutputCap, or the program was ended at its time-out or on a
// stop) is a failed run with no output, never a shorter answer.
#pragma once

#include "platform/outside/OutsideApi.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The most one collected output may hold, far above what the programs run
// here write (listings of a few kilobytes): a program that writes more is
// ended, and its run has lost its output with EFBIG.
constexpr std::size_t OutsideProgramOutputCap = std::size_t(8) << 20;

struct OutsideProgramResult {
    bool started = false;   // the program could be started
    bool timedOut = false;  // it was ended after the time-out
    bool stopped = false;   // it was ended because the caller asked
    int exitCode = -1;      // its exit code; -1 when it did not exit normally
    int waitStatus = -1;    // the status waitpid gave for it, as system() reports one
    // The errno of what kept the run from being whole: the program could
    // not be started, or its input could not be passed or its output kept
    // (a pipe, a read or memory failed; EFBIG: it wrote past the cap); 0
    // when nothing failed. A run whose output was lost has exitCode -1
    // whatever the program returned, and is neither timed out nor stopped.
    int error = 0;
    bool outputLost = false;  // it was started, but what it wrote was lost
};

// Why the run is no answer, as words that follow the program's name ("could
// not be started: No such file or directory", "lost its output: Too many
// open files", "did not answer in time", "was stopped", "was ended by
// signal 9", "ended with status 1"); empty when it ended with status 0.
OUTSIDE_API std::string OutsideProgramFailure(const OutsideProgramResult& result);

struct OutsideProgramLimits {
    int timeoutMilliseconds = -1;  // below 0: no time-out
    // Polled while the program runs; true ends it as a time-out does.
    std::function<bool()> stopRequested;
    // Where the program's standard input comes from when not negative
    // (else /dev/null), and where its standard output and error go (else
    // they are inherited).
    int inputDescriptor = -1;
    int outputDescriptor = -1;
    int errorDescriptor = -1;
};

// Runs arguments[0] (searched in PATH when it has no "/") with the
// arguments, standard input from /dev/null, standard output and error
// inherited (unless the limits name descriptors for them) and no other
// descriptor of the caller, in a process group of its own; waits at most the time-out, or until the caller asks it to
// stop. A program still running then gets SIGTERM, and SIGKILL one second later, with what it started in its group.
OUTSIDE_API OutsideProgramResult RunOutsideProgram(const std::vector<std::string>& arguments,
                                                   const OutsideProgramLimits& limits);
// The same with a time-out alone (0 ends the program at once).
OUTSIDE_API OutsideProgramResult RunOutsideProgram(const std::vector<std::string>& arguments, int timeoutMilliseconds);
// The same, with the program's standard output collected into `output`:
// empty when the program could not be started, its output was lost or it
// was ended at the time-out (no part of what it wrote is given). A program
// writing more than OutsideProgramOutputCap is ended at once.
OUTSIDE_API OutsideProgramResult RunOutsideProgramOutput(const std::vector<std::string>& arguments,
                                                         int timeoutMilliseconds, std::string& output);

// What a program run with RunOutsideProgramWithText wrote.
struct OutsideProgramOutput {
    OutsideProgramResult result;
    std::string out;  // its standard output
    std::string err;  // its standard error
};

// The same, the program reading `input` on its standard input (then end of
// file), with both its outputs collected (both empty when either was lost
// or the program was ended at the time-out), each within the cap.
OUTSIDE_API OutsideProgramOutput RunOutsideProgramWithText(const std::vector<std::string>& arguments,
                                                           const std::string& input, int timeoutMilliseconds);

// Splits a command line into its arguments: blanks (spaces and tabs)
// separate them, single or double quotes group blanks into one argument
// (the quotes themselves are dropped; "" is an empty argument), and nothing
// else is special: no variables, wildcards, escapes or redirections. False,
// with no arguments, when a quote is left open.
OUTSIDE_API bool SplitCommandLine(const std::string& text, std::vector<std::string>& arguments);
