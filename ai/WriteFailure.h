// The error element the engine adds to a reply for a file it could not
// write (a log, a saved survey), in place of a result that merely passed.
#pragma once

#include "xml/XmlObject.h"

#include <string>

// An error element with the caption "Unable to write to file" and the text
// "<absolute path>: <cause>".
XmlObject WriteFailureError(const std::string& path, const std::string& cause);
