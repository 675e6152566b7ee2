// The survey renderers: one survey or configuration tree as HTML table
// rows, two compared trees side by side, and the clearing of compare
// marks. Used by every page that shows a survey tree (the survey page,
// the configuration records, the report ticket) and by the command-line
// compare. The renderers write rows only: the caller opens and closes the
// table. They read the detail level (and the compare view's changes-only
// flag) of the survey pages (SurveyPages.h), and run under diagWEXOMutex.
//
// Texts of the tree (captions, values, descriptions) are HTML-escaped;
// the leading-blank and "caption contains the description" rules look at
// the raw texts. A compare mark "same" counts as no mark.
#pragma once

#include <ostream>
#include <string>

class XmlObject;

// The element's row and then its descendants' rows ("structure",
// "property" and "device" children, exact tags). An element that fails the
// filter (an element filter of the XML model; empty matches all) gets no
// row, but its children are still visited. "testOnly" "1" hides the element
// and all below it; at the level "Summary" so do "techDetail" and
// "hexData" "1".
void WritePropertyTable(std::ostream& out, const XmlObject* element, int topDepth, const std::string& filter);
// The same rows appended to the page.
void AppendPropertyTable(std::string& page, const XmlObject* element, int topDepth, const std::string& filter);

// The row of the pair (left older, right newer and marked by
// CompareObjects) and then the rows of their child pairs, paired by
// position up to the shorter list. 0 when the pair is hidden, else 1.
int WriteCompareTable(std::ostream& out, const XmlObject* left, const XmlObject* right, int topDepth,
                      const std::string& filter);

// Removes every "compareResult" attribute (exact name) from the element
// and from all its descendants.
void ClearCompareResults(XmlObject& element);
