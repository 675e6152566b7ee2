// The children of an element with a given tag, in order, for tests that
// look at a reply's or a document's elements.
#pragma once

#include "xml/XmlObject.h"

#include <string>
#include <vector>

inline std::vector<const XmlObject*> Children(const XmlObject& element, const std::string& tag) {
    std::vector<const XmlObject*> found;
    for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
        if (child->CompareTag(tag) == 0)
            found.push_back(child);
    return found;
}
