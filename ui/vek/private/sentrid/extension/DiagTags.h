// The page-tag handlers of the diagnostics core: the text tags, the tags
// that send engine commands or show their replies. Each has
// the template engine's handler form: it writes its whole text once with
// "%s" through the writer, ignores the argument and returns 1.
#pragma once

#include "webserver/services/templates/PageTemplates.h"

#include <list>
#include <string>

struct EXTENSION_CONTROL_BLOCK;

// Text tags.
int DateAndTime(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int ProductName(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int ProductEdition(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int AdvancedMode(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int AdvancedModeCheck(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int AdvancedModePrompt1(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int AdvancedModePrompt2(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int UserMode(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int JvrVersion(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int BuildDate(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int BuildTime(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int Copyright(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int Description(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);

// Engine command tags. DiagInit raises JvrError "Unable to Initialize
// Diagnostics" when the engine answers with an exception; DiagExit,
// DiagCancel and testTimeExpired act only for a request that may act
// (RequestOrigin.h), else they raise CrossSiteRequest.
int CommandResult(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int JsCommandResult(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int StartupMessage(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int DiagInit(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int DiagExit(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int DiagCancel(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int testTimeExpired(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int DiagID(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int DiagIDJavaScript(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int XmlCommandResult(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);

// The tags of callers that are not a person browsing the pages.
// SurveySnapshot runs without diagWEXOMutex (the dispatch released it) and
// answers once the identification is complete, taking the lock only to
// store the result: in survey-only mode from the discovery child's
// "idobject.xml", else from the engine. A request with administrator
// rights has a new identification made (an engine that is testing answers
// "blocked" at once, and the stored result stays); any other answers the
// last finished one, or the one that runs once it ends. Snapshots that
// come while one runs share it. SlotVerify (the factory station's card count)
// asks for the count without the form field "cards"; with it, it counts
// the storage category's "VRSS" devices whose class holds "VrssDevice"
// and whose caption holds "Slot", and on a match sends the station's
// script (diagconfig.xml's first src element) to the engine and closes
// its window, else shows the red failure page.
int SurveySnapshot(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int SlotVerify(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);

// Writes the text once with "%s"; 1.
int WriteText(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const std::string& text);
// The request's form text (its data block), empty without one.
std::string RequestFormText(EXTENSION_CONTROL_BLOCK* ecb);

// The window's frames and header: the main frameset, the header's tab bar
// and command row (it runs the factory script first), the exit script and
// the custom-test frames.
int Default(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int HeaderTabs(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int ExitPrompt(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int CustomTestFrames(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);

// Menus and small tags.
int TestMenu(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int LogMenu(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int DebugEnable(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int ConditionLegend(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
// DisableRightClick and PromptRefresh do not call the writer at all when
// their condition does not hold; GetCharSet passes its text as the format.
int DisableRightClick(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int GetCharSet(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int HelpFileName(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
// The help document's link, relative to the help pages: offline with
// QUILLON set, else online.
std::string HelpDocumentLink();
int PromptRefresh(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int ClockScript(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);

// The save-as page, its confirmation scripts and the remote-save script.
int SaveAs(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int BadFormat(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int SaveRemotely(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int fileVerifyExist(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int fileVerifyNotExist(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);

// The demo page's forms over "demo.xml" (values HTML-escaped); nothing when
// the file does not load.
int XmlDemo(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);

// Passes the whole text to the writer once (format "%s"); 1.
int WriteTagText(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const std::string& text);

// A list that holds one empty text.
std::list<std::string> SingleEmptyList();
