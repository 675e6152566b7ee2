// Comparing two survey or configuration documents: the second (newer) tree
// is marked with the attribute "compareResult" on its elements, and both
// trees are aligned child by child, so that pages can draw them side by
// side position by position.
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

class XmlObject;

// Compares `first` (the older document) with `second` (the newer one).
// Children pair up by tag and `name` attribute, in document order (a pair
// never crosses an earlier pair, so neither tree is reordered). Where one
// side lacks an element, an empty element of the same tag is put in its
// place. Marks on the second tree:
//   "changed"                the element's own attributes or text differ;
//   "added"                  it has no partner in the first tree;
//   "removed"                the placeholder of an element only the first
//                            tree has;
//   "nestedChanges"          it is unchanged but something below it is not;
//   "advancedNestedChanges"  as above, but every change below lies in a
//                            technical-detail ("techDetail") or hex-data
//                            ("hexData") element or below one;
//   "same"                   nothing in or below it differs.
// Marks already on either tree play no part in the compare.
JVRCOMMON_API void CompareObjects(XmlObject& first, XmlObject& second);
