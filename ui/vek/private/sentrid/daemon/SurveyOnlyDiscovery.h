// Survey-only discovery: the daemon itself never loads the engine; a child
// process (this program started again in an internal mode) identifies the
// hardware pass after pass and writes each reply to "idobject.xml", which
// the pages read.
#pragma once

#include <string>

// The internal mode's first argument, never shown in the usage text; the
// second is the language code.
constexpr const char* SurveyOnlyDiscoveryMode = "--survey-only-discovery";
constexpr const char* IdentificationFile = "idobject.xml";

// Seeds "idobject.xml" (percentComplete 0), loads it as the identification
// result, starts the child and waits for it. On the daemon's main thread
// the wait also serves the daemon's signals and stop, which end the child.
void RunSurveyOnlyDiscovery(bool mainThread);
// Ends a running child and waits for it; nothing without one.
void StopSurveyOnlyDiscovery();
// The child's work: passes until 100 percent, every reply saved. Exit code.
int RunSurveyOnlyDiscoveryChild(const std::string& language);
