// The diagRunCheck and diagCatalog handlers.
#pragma once

#include "xml/XmlObject.h"

#include <string>

// Checks the command's runTest children against the components' cached
// identification results; the reply lists a warning per problem.
std::string ExecuteDiagRunCheck(XmlObject& command);
// Every component's catalog in one document, in component order.
std::string ExecuteDiagCatalog(XmlObject& command);
