// Filtering a survey by verbosity.
#include "ui/vek/private/sentrid/cli/SurveyDocuments.h"

#include "xml/XmlObject.h"
#include "xml/xmldef.h"

namespace {

// Prunes a survey tree in place from the top down: a child is judged by its own tag and flags,
// then either deleted or filtered in turn. The element passed in is itself not judged.
bool Flagged(const XmlObject& element, const char* attribute) { return element.GetAttributeValue(attribute) == "1"; }

// The limits add up: level 3 keeps logical and property elements but drops technical details and
// hex data.
bool LeftOut(const XmlObject& child, int level) {
    if (level <= 1 && Flagged(child, xmldef::logical))
        return true;
    if (level <= 2 && child.CompareTag(xmldef::property) == 0)
        return true;
    if (level <= 3 && Flagged(child, xmldef::techDetail))
        return true;
    if (level <= 4 && Flagged(child, xmldef::hexData))
        return true;
    return child.CompareTag(xmldef::test) == 0 || Flagged(child, xmldef::testOnly);
}

}  // namespace

void FilterSurveyByVerbosity(XmlObject& element, int level) {
    for (unsigned i = 0; i < element.GetNumberOfObjects();) {
        XmlObject* child = element.GetObjectAt(i);
        if (LeftOut(*child, level)) {
            // The index stays put, since the next child moves into this slot.
            element.DeleteObject(child);
        } else {
            FilterSurveyByVerbosity(*child, level);
            ++i;
        }
    }
}
