// The survey pages: the menu (level chooser and category links), the page
// body with its three views (current survey, compare, manage saved
// surveys), its save step, and the POST handlers of both pages. Their state
// lives for the process and is touched only under diagWEXOMutex.
#pragma once

#include "webserver/services/templates/PageTemplates.h"
#include "xml/XmlObject.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct EXTENSION_CONTROL_BLOCK;

struct SurveyPageState {
    std::string surveyLevel = "Summary";   // "Summary" or "Advanced" (anything else acts as "Advanced")
    std::string surveyView = "noCompare";  // "noCompare", "compare" or "manage"
    std::string surveyCategory;            // the category shown; empty for all
    std::string leftSelection;             // the compare view's choices
    std::string rightSelection;
    std::string changesOnlyFlag = "on";  // "on": the compare view shows changed rows only
    std::string comparedLeft;            // the pair last compared
    std::string comparedRight;
    XmlObject leftSurvey;  // the two documents last compared
    XmlObject rightSurvey;
    // The errors of the identification result already shown (each is
    // shown once, until it is gone), and when the engine is asked again
    // for a result that still carries a file it could not write.
    std::vector<std::string> shownErrors;
    std::optional<std::chrono::steady_clock::time_point> writeRetryDue;
};
extern SurveyPageState surveyPageState;

// What the current-survey view last showed (the whole identification
// result or one category without its devices' tests); the page saves it.
const XmlObject& ShownSurvey();
// Empties it, as at the start.
void ForgetShownSurvey();

// The outcome of the last surveyLog write or delete of saved surveys,
// reported once by the next page: 0 nothing to report, 1 the write failed,
// 2 the file was written, 3 the write was refused (the client is not the
// local administrator), 4 a chosen survey is not in the saved-survey list
// (nothing was deleted or written).
enum { SurveyWriteNone = 0, SurveyWriteFailed = 1, SurveyWriteDone = 2, SurveyWriteRefused = 3, SurveyNotListed = 4 };
extern int writeFailed;
// With it: the file written (its absolute path), or what failed (the file
// and the cause, or what is missing to mount the diskette), or the chosen
// names that are not listed, one a line.
extern std::string writeOutcome;

// The default name of the surveyLog file.
extern const char* const surveyLogFileName;  // "surveycaptures.xml"

// POST of "surveymenu.htm": the detail level from the field "level".
void SurveyMenuPost(const std::string& form);
// POST of "survey.htm": the view, the compare choices (comparing anew when
// the pair changed) and the manage actions (delete, save to a surveyLog).
void SurveyPost(const std::string& form);

// Page tags: the menu, and the page body (head, then body).
int SurveyMenu(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
int SurveyContent(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);

// The compare and manage views, written into the page body.
void WriteCompareView(std::string& body);
void WriteManageView(std::string& body);

// True when the boot environment ("QUILLON") or a factory station
// ("FACTORY") is set: no view chooser and no compare view then.
bool SurveyViewsLimited();
