// Escaping of text for XML documents put together piece by piece.
#pragma once

#include "xml/textxml_api.h"

#include <string>

// Text as an attribute value (under either quote) or as element content:
// '&', '<', '>' and both quotes become entity references, so a value from
// outside can neither end its attribute nor open an element.
TEXTXML_API std::string XmlEscaped(const std::string& text);
