// Small readers of elements shared by the framework's tests.
#pragma once

#include "xml/XmlObject.h"

#include <string>
#include <vector>

inline std::string Attr(const XmlObject& element, const char* name) { return element.GetAttributeValue(name, ""); }

// The element's attributes in order, as "name=value".
inline std::vector<std::string> Attributes(const XmlObject& element) {
    std::vector<std::string> list;
    for (const XmlAttribute* a = element.BeginAttributes(); a != element.EndAttributes(); ++a)
        list.push_back(a->GetName() + "=" + a->GetValue());
    return list;
}
