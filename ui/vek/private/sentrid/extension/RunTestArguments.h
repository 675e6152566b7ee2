// The attributes a runTest element may carry when a client writes it: the
// names the framework and the engine read, and the parameters that the
// identified test publishes. A command or script with any other attribute
// on a runTest is refused whole, so that no text a client names reaches the
// job status, the logs or the pages as an attribute of its own.
#pragma once

#include "xml/XmlObject.h"

#include <string>

// The refusal for the first runTest element of the tree (the element itself
// included, at any depth) that carries an attribute that is neither the
// framework's nor a parameter of its test in the identification result;
// empty when every runTest is clean.
std::string ForeignRunTestAttribute(const XmlObject& command);

// The command text checked as above: empty when it is not an element or
// every runTest is clean, else the refusal.
std::string ForeignRunTestAttribute(const std::string& command);

// Raises NotAdministrator for a request without the administrator's rights
// that names a test only the administrator runs (one that starts a program
// or opens a file its values name): the values it would store or save are
// run later by the administrator's own job or script.
void RequireAdministratorForTest(const std::string& testName);

// A diagOutput reply of type Exception that holds the refusal, for the
// pages that show the engine's replies.
std::string RefusedCommandReply(const std::string& refusal);
