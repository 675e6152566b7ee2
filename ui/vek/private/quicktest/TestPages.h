// The quick-test and complete-test pages and their unattended runs: the
// page tags that write each page's body, the form handlers of their posts,
// and the runs behind "autoquicktest.xml", "autocompletetest.xml", "-rq"
// and "-rc". The tags and form handlers run while diagWEXOMutex is held;
// the unattended runs are called without it and take it around each engine
// command.
#pragma once

#include "webserver/services/templates/PageTemplates.h"

#include <string>

struct EXTENSION_CONTROL_BLOCK;

// The device picker, loop or time fields, stop-on-error box, start button
// and their scripts, in one write with "%s"; returns 1.
int QuickTestContent(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int CompleteTestContent(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);

// The posted form as a diagRun command: submitted to the engine (its reply
// kept in DiagVekServer::XmlCommandResult) when it holds a test, or saved
// as "quickTest.src.xml" / "completeTest.src.xml" when saveScript is "1".
void QuickTestPost(const std::string& form);
void CompleteTestPost(const std::string& form);

// Waits for the identification, submits one loop of every unattended test
// (none while a job runs or cancels: the blocked reply), waits for the job
// and returns its last status as XML text. The identification wait ends at
// an engine exception (returned as it came) or after the minutes of
// SENTRID_ID_WAIT_MINUTES (default 30) with an exception reply; the job
// wait ends when the job is complete or cancelled, or when the engine
// reports no job at all.
std::string RunQuickTest();
std::string RunCompleteTest();
