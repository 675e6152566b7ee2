// The command line of sentrid: the process-wide copies of main's arguments,
// the option state, and the reader that fills it.
#pragma once

#include "ui/vek/private/sentrid/cli/SentridExport.h"

#include <iosfwd>
#include <optional>
#include <string>

// Copies of main's arguments, stored before anything else.
SENTRID_EXPORT extern int main_argc;
SENTRID_EXPORT extern char** main_argv;
// Argument 0, then a blank and each argument read, option values included,
// exactly as typed; empty before main runs.
SENTRID_EXPORT extern std::string commandLine;

// The usage text; "-h" writes it and one more line end.
extern const char* const usageText;

struct CommandLineOptions {
    int verbosity = 5;          // -v, 1 to 5
    std::string schedule;       // -s: "minute hour day month weekday", "*" for any
    bool unschedule = false;    // -u
    bool compare = false;       // -c
    std::string compareFile1;   // -c FILE1, taken from the caller's directory
    std::string compareFile2;   // -c FILE1 FILE2, likewise
    std::string compareTyped1;  // FILE1 and FILE2 as typed, for the marks of the compare
    std::string compareTyped2;
    bool terminalOutput = false;              // -t
    bool outputFileGiven = false;             // -o
    std::string outputFile;                   // -o FILE, taken from the caller's directory
    bool overwrite = false;                   // -f
    std::string testMode;                     // -rq "quicktest", -rc "completetest"
    bool startDaemon = false;                 // -w
    bool stopDaemon = false;                  // -k
    bool foreground = false;                  // the word "now"
    bool anySystem = false;                   // the word "anysystem"
    std::optional<std::string> unrecognised;  // the first argument that is none of the above
};

enum class ArgumentsRead { Complete, HelpShown };

// Reads main's arguments from index 1 on into the options, appending each to
// commandLine; words compare without case, options may repeat (the last
// value wins) and an option's value is the next argument whatever it looks
// like. File names (-c, -o) are taken from the directory the program was
// started in (FromStartDirectory). "-l" changes languageCode and the translator's language at once;
// "debug" switches debug output on at once. "-?" and "-h" write the usage
// text and a line end to `help` and end the reading (HelpShown). An error
// raises JvrError (caption, details) at once; an unrecognised word raises
// "Ivalid argument" once everything is read.
ArgumentsRead ReadArguments(int argc, char** argv, CommandLineOptions& options, std::ostream& help);
