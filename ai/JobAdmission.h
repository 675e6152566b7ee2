// Whether a job may run for the one who sent it, decided before any of it
// starts: the tests that start a program or read a file the job names run
// only for the administrator. The values a job gives are read by each test
// itself, not here.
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
