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

// A diagOutput reply of type Exception that holds the refusal, for the
// pages that show the engine's replies.
std::string RefusedCommandReply(const std::string& refusal);
