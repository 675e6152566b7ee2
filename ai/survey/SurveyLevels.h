// Detail levels of survey elements, so that a viewer can show a survey at a
// chosen depth: 1 the root, 2 logical, 3 ordinary, 4 technical detail, 5 raw
// hexadecimal data. The engine library exports the functions with its
// other survey functions, for programs that show a survey at a depth.
#pragma once

#include "ai/survey/SurveyExport.h"
#include "xml/XmlObject.h"

#include <string>

// True when the attribute's text is neither empty nor "0".
SURVEY_EXPORT bool isAttrSet(XmlObject& element, std::string name);
// The level of an element at `depth` (0 for the root of the tree).
SURVEY_EXPORT int levelOf(XmlObject& element, int depth);
// Sets the `level` attribute of the element and of every element below it,
// children first.
SURVEY_EXPORT void addSurveyLevels(XmlObject& element, int depth);
SURVEY_EXPORT void addSurveyLevels(XmlObject& element);
