// Keeping a finished survey: the files written from one identification
// result, all in the survey directory (SurveySettings.h).
#pragma once

#include "xml/XmlObject.h"

#include <string>
#include <vector>

// A survey file that could not be written: its path and the cause.
struct UnwrittenFile {
    std::string path;
    std::string cause;
};

// Saves a finished identification result (a `diagOutput` of type "idResult"
// with its categories): the baseline "surveybase.xml" when there is none
// (an unreadable one is moved to "surveybase.xml.bad" first), the dated
// survey file named after `timeStamp` in local time (a later second's name
// when another survey holds that one: no saved survey is replaced; the
// same result saved again rewrites its own file), "act_cfg.xml" while
// FACTORY is set, the factory log "log.xml", the survey log
// "surveylog.xml", and the HTML page for the remote-management board.
// Changes `survey`: drops `percentComplete`, `currentComponent`, the
// devices' tests, their technical children and their structures, so pass a
// copy. Every file is replaced whole or left as it was; each one that could
// not be written is added to `unwritten` (the others are still written).
// Returns what the board's call returns. Raises the saved-survey list's
// lock error.
int idResultsSave(XmlObject& survey, std::vector<UnwrittenFile>& unwritten);

// Writes the document to the file `name` of the survey directory, replaced
// whole; adds it to `unwritten` when it cannot be written.
void SaveSurveyFile(XmlObject& document, const std::string& name, std::vector<UnwrittenFile>& unwritten);

// Writes the factory log "log.xml" (added to `unwritten` when it cannot be
// written); removes from every category device its technical children
// (`techDetail` "1"), its tests and its structures.
void CreateLogXml(XmlObject& survey, std::vector<UnwrittenFile>& unwritten);

// The survey as the HTML page for the remote-management board; texts from
// the survey are escaped.
std::string BuildSurveyHtml(const XmlObject& survey);
// One table row of the page for a property or structure at `indent`; empty
// for elements marked logical, technical or hexadecimal. Counts the rows
// it makes in `rowCounter`, which picks the row colour.
std::string SurveyHtmlRow(const XmlObject& element, int indent, int* rowCounter);
