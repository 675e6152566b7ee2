// The identification result the diagnostics pages share, with a count of
// its changes.
#pragma once

#include "xml/XmlObject.h"

#include <utility>

// A page that keeps a copy of the result tells by the count whether its
// copy is still the same, without comparing the trees (a survey page
// would compare the whole result each time). Every change goes through the
// assignment or Edit, which count it, so no change can be made unseen.
class IdentificationResult {
public:
    IdentificationResult& operator=(XmlObject replacement) {
        result = std::move(replacement);
        ++changes;
        return *this;
    }
    const XmlObject& Get() const { return result; }
    // For a change in place, or for elements found in it that may be
    // changed: counted as a change when taken.
    XmlObject& Edit() {
        ++changes;
        return result;
    }
    unsigned long Changes() const { return changes; }

private:
    XmlObject result;
    unsigned long changes = 0;
};
