// The tests only the administrator runs: those that start a program the
// job names or open a file it names. The engine refuses them in anyone
// else's job, and the pages keep no job or stored values that name them
// for anyone else, since a kept job runs later as whoever starts it.
#pragma once

#include <string>

// True for such a test, by test name (any letter case).
bool IsAdministratorTest(const std::string& testName);
