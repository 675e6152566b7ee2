// Whether a job may run for the one who sent it, decided before any of it
// starts: the tests that start a program or read a file the job names run
// only for the administrator, and every parameter a job gives stays within
// the minimum and maximum its test publishes.
#pragma once

#include "ai/EngineCommands.h"
#include "framework/AdministratorTests.h"
#include "xml/XmlObject.h"

#include <string>

// The reply type of a refused job ("Refused"): a diagOutput holding one
// error element whose caption says why and whose details name the test.
constexpr const char* RefusedJobType = "Refused";

// The refusal of the job for its caller, or an empty text when every
// runTest it holds may run. A runTest whose test no component knows is
// left to the scheduler, which fails it without running anything.
std::string RefusedJobReply(const XmlObject& job, CommandCaller caller);

// The number a parameter value or bound reads as: decimal digits, or
// hexadecimal after "0x" or before a closing "h", each optionally scaled by
// a closing K, M or G (times 1024, 1024^2, 1024^3), with an optional '-'.
// False for anything else, or a number beyond 64 bits.
bool ReadParameterNumber(const std::string& text, long double& number);

// The number a value given for a parameter reads as, taken only in a form
// that the parameter's component reads as the same number, so that the
// bounds are checked with the number the test will use. Every component
// reads plain decimal alike: digits without a sign, blank or leading zero
// (a lone "0" aside), at most 18 of them, optionally after one '-'. The
// parameter's numberForm (`form`, framework/NumberForms.h) adds: for sizes
// such digits before a K, M or G, and hexadecimal digits before an H; for
// prefixed hexadecimal, hexadecimal digits after 0x. Any other text
// ("0x10" without that form, "012", "+5", " 5", "12abc", twenty digits) is
// read by some component as another number than this, or as none: false.
bool ReadGivenParameterNumber(const std::string& text, const std::string& form, long double& number);
