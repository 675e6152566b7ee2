// The saved-survey list: the dated survey files of the survey directory,
// at most the ten newest, oldest first. A rescan deletes the survey files
// beyond the newest ten. The four functions are exported by the engine
// library under these names; the main program looks them up by name.
// Entries stay valid until the next rescan; the cursor is shared, so walk
// the list from one thread at a time.
#pragma once

#include "ai/survey/FileWithTimeStamp.h"
#include "ai/survey/SurveyExport.h"

extern "C" {
// Rebuilds the list from the survey directory and puts the cursor on its
// first entry. A survey file that does not parse is left out.
SURVEY_EXPORT void ReadSurveyFiles();
// The oldest entry, or null on an empty list; puts the cursor there.
SURVEY_EXPORT const FileWithTimeStamp* GetFirstSurveyFile();
// Moves the cursor on; the entry there, or null once past the last one
// (and on every call after that until the cursor is set again).
SURVEY_EXPORT const FileWithTimeStamp* GetNextSurveyFile();
SURVEY_EXPORT int GetNumberOfSurveyFiles();
}

// Types of the exported functions, for callers that look them up by name.
using ReadSurveyFilesFunction = void (*)();
using GetSurveyFileFunction = const FileWithTimeStamp* (*)();
using GetNumberOfSurveyFilesFunction = int (*)();
