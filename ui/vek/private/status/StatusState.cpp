// The state the status pages share for the life of the process: the kept
// job status, the Retest command, what the refresh last wrote and the
// prompt state, with their resets; and the escaping of engine texts for
// the refresh script's strings.
#include "ui/vek/private/status/StatusPages.h"

#include "webserver/http/HttpText.h"
#include "ui/vek/XmlToJavaScript.h"

bool testingWasStarted = false;
bool didLastRefresh = false;

namespace statuspage {

XmlObject keptJobStatus;
XmlObject diagRun;
XmlObject runTest;
RefreshState refresh;
PromptState prompt;
bool nothingToRetest = false;

namespace {

void ClearRows() {
    refresh.rowImage.clear();
    refresh.rowCaption.clear();
    refresh.rowState.clear();
    refresh.rowTitle.clear();
    refresh.rowProgress.clear();
    refresh.rowTestTime.clear();
}

}  // namespace

void ResetForPageLoad() {
    refresh.firstRefresh = true;
    refresh.lastStatusText.clear();
    refresh.lastButton.clear();
    refresh.lastPercent = 0;
    refresh.lastLoop = 0;
    refresh.lastTestLoops = 0;
    ClearRows();
}

void ResetForJobEnd() {
    refresh.firstRefresh = true;
    refresh.lastStatusText.clear();
    refresh.lastPercent = 0;
    refresh.lastLoop = 0;
    refresh.lastTestLoops = 0;
    ClearRows();
    prompt = PromptState();
}

void ResetAll() {
    keptJobStatus = XmlObject();
    diagRun = XmlObject();
    runTest = XmlObject();
    refresh = RefreshState();
    prompt = PromptState();
    nothingToRetest = false;
    testingWasStarted = false;
    didLastRefresh = false;
}

std::string ScriptHtml(const std::string& text) { return JavaScriptStringText(HtmlEscape(text.c_str())); }

std::string ScriptText(const std::string& text) { return JavaScriptStringText(text); }

}  // namespace statuspage
