// What the command line does to survey documents before it writes them:
// the detail it leaves out by verbosity (the compare marks it clears with
// ClearCompareResults of SurveyTables.h).
#pragma once

class XmlObject;

// Removes, with their whole subtrees, the descendants that the verbosity
// level (1 to 5) leaves out: at every level tests ("test" elements) and
// test-only elements; at 4 and below also hex data ("hexData" "1"); at 3
// and below technical details ("techDetail" "1"); at 2 and below every
// "property" element; at 1 also logical elements ("logical" "1").
void FilterSurveyByVerbosity(XmlObject& element, int level);
