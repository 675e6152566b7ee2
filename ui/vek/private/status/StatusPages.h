// The test status pages: the status page "status.htm" (StatusContent, the
// Retest post StatusPost), its refresh script in the invisible frame
// "teststatus.htm" (TestStatus), and the operator prompts (the prompt box
// the refresh fills, the answer post TestStatusPost, and the separate
// prompt page's UserPrompt and BuildUserPrompts). Tags and form handlers
// run while diagWEXOMutex is held; the state below is one per process and
// takes no lock of its own.
#pragma once

#include "webserver/services/templates/PageTemplates.h"
#include "ui/vek/private/sentrid/cli/SentridExport.h"
#include "xml/XmlObject.h"

#include <iosfwd>
#include <string>
#include <vector>

struct EXTENSION_CONTROL_BLOCK;

// The whole status page from its body tag on: the frame with empty cells,
// one row per test of the job; resets the refresh state; saves the page
// on the server for the field saveAs (a local administrator only) or sends
// the browser to the save-as page for saveConfig "2".
int StatusContent(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
// The refresh script: doUpdate() rewrites what changed on the status page
// and reloads the refresh page after the refresh period; then the answer
// form "promptForm".
int TestStatus(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
// The separate prompt page: its title, and the form with the first
// question of the last engine reply.
int UserPrompt(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int BuildUserPrompts(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);

// Retest: submits the tests of the last job seen by a refresh; nothing when
// no refresh has seen a test yet.
void StatusPost(const std::string& form);
// An operator's answer: sent to the engine as diagResponse when a question
// is pending, else dropped.
void TestStatusPost(const std::string& form);

// Set by a status page load that saw tests; the refresh saves the engine's
// logs at the end of a job only once it is set.
SENTRID_EXPORT extern bool testingWasStarted;
// Set when the refresh scheduled its one reload after the end of a job;
// cleared by every refresh of a running job.
SENTRID_EXPORT extern bool didLastRefresh;

namespace statuspage {

// What the refresh last wrote, so that it writes only what changed.
struct RefreshState {
    bool firstRefresh = true;
    std::string lastStatusText;
    std::string lastButton;
    int lastPercent = 0;
    int lastLoop = 0;
    int lastTestLoops = 0;
    int lastElapsed = 0;
    int lastTotalTime = 0;
    std::vector<std::string> rowImage;
    std::vector<std::string> rowCaption;
    std::vector<std::string> rowState;
    std::vector<std::string> rowTitle;
    std::vector<int> rowProgress;
    std::vector<std::string> rowTestTime;
};

// The last question shown and the last answer posted.
struct PromptState {
    std::string lastShownQuestion;
    int lastShownLoop = -1;
    std::string lastAnsweredDevice;
    std::string lastAnsweredTest;
};

extern XmlObject keptJobStatus;  // the last parsed job status
extern XmlObject diagRun;        // the Retest command, rebuilt by every refresh
extern XmlObject runTest;        // scratch element of one row's test
extern RefreshState refresh;
extern PromptState prompt;
// Set by a Retest that had no test to repeat; the status page that answers
// it says so once.
extern bool nothingToRetest;

// A status page load: every element is written again by the next refresh.
void ResetForPageLoad();
// The end of a job: as a page load, but the last button is kept, and the
// prompt state is reset.
void ResetForJobEnd();
// Back to the state a process starts with (for tests).
void ResetAll();

// The refresh for a job status reply: keeps the parsed reply, writes the
// refresh script and the answer form (what TestStatus writes after asking
// the engine), and updates the refresh state, the Retest command and the
// prompt state; at the end of a job it asks the engine to save its logs.
std::string RefreshScript(const std::string& reply);

// The prompt step of one row: the statements that fill the invisible
// frame's answer form and show a pending question in the prompt box.
void WritePromptStep(std::ostream& script, const XmlObject& row, int currentLoop, const std::string& cancelControl);

// The factory station's end step, run by the refresh at the end of a job
// when FACTORY is set: given the job-cancelled flag and the last row's
// state, it writes its statements into the refresh script (inside
// doUpdate): closes the window or opens the verdict window, moves
// "factory.xml" on after a job that ran to its end without a failure (once
// per process), and leaves the diagnostics when the finished station asks.
void FactoryEndStep(std::ostream& script, bool cancelled, const std::string& lastRowState);

// The text for a double-quoted script string of markup: the text is first
// HTML-escaped, then escaped for the string.
std::string ScriptHtml(const std::string& text);
// The text for a double-quoted script string as it is (markup stays markup).
std::string ScriptText(const std::string& text);

}  // namespace statuspage
