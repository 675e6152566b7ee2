// The parameter elements that the process tests append to the framework's
// test element, built from attribute lists in the order given.
#pragma once

#include "xml/XmlObject.h"

#include <string>
#include <utility>
#include <vector>

using AttributeList = std::vector<std::pair<const char*, std::string>>;

// A `parameter` element with the attributes in order.
XmlObject ParameterElement(const AttributeList& attributes);

// A choice parameter: the element parsed from `text`, then `caption` and
// `description`, with one `TextItem` child per item (name, and caption and
// description both the translation of its key).
XmlObject ChoiceParameter(const std::string& text, const std::string& caption, const std::string& description,
                          const std::vector<std::pair<const char*, const char*>>& items);

// The framework's test element of `text` with the retries default set to 0
// (its bounds unchanged) and `parameters` appended, rendered.
std::string WithRetriesDefaultZero(const std::string& text, const std::vector<XmlObject>& parameters);
