// Whether a job may run for the one who sent it, decided before any of it
// starts: the tests that start a program or read a file the job names run
// only for the administrator, and every parameter a job gives stays within
// the minimum and maximum its test publishes.
#pragma once

#include "ai/EngineCommands.h"
#include "xml/TextHelpers.h"
#include "xml/XmlObject.h"

#include <string>

// The reply type of a refused job ("Refused"): a diagOutput holding one
// error element whose caption says why and whose details name the test.
constexpr const char* RefusedJobType = "Refused";

// The refusal of the job for its caller, or an empty text when every
// runTest it holds may run. A runTest whose test no component knows is
// left to the scheduler, which fails it without running anything.
std::string RefusedJobReply(const XmlObject& job, CommandCaller caller);

// The tests only the administrator runs, by test name (any letter case):
// those that start a program the job names, or open a file it names. In
// the header, so that the front end refuses to keep their values for
// anyone else without linking the engine.
inline bool IsAdministratorTest(const std::string& testName) {
    static const char* const administratorTests[] = {
        "SpawnTest",        // runs the command line of its `path`
        "FileExistsTest",   // opens the file of its `path`
        "KpdReadWWNTest",   // reads the list file of its `fileName`
        "KpdWriteWWNTest",  // reads the name file of its `fileName`
    };
    for (const char* name : administratorTests)
        if (compare_nocase(testName, name) == 0)
            return true;
    return false;
}

// The number a parameter value or bound reads as: decimal digits, or
// hexadecimal after "0x" or before a closing "h", each optionally scaled by
// a closing K, M or G (times 1024, 1024^2, 1024^3), with an optional '-'.
// False for anything else, or a number beyond 64 bits.
bool ReadParameterNumber(const std::string& text, long double& number);
