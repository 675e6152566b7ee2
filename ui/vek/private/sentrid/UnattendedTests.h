// The unattended quick and complete tests: wait for the identification,
// submit one loop of every test of the kind that needs nobody at the
// machine, wait for the job and answer its final status as XML text.
// "autoquicktest.xml", "autocompletetest.xml" and the command line's -rq
// and -rc (without a daemon) run them. They take diagWEXOMutex around each
// engine command only, never while they wait.
#pragma once

#include <string>

// While a job runs or is being cancelled, nothing is submitted and the
// answer is "<diagOutput type="jobStatus" currentState="blocked"
// percentComplete="100"/>".
std::string RunQuickTest();
std::string RunCompleteTest();
