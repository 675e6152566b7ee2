// Whether a path stays below its root directory: the guard of every path
// that is built from a setting, a stored value or a request's text.
#pragma once

#include <string>

// True when `path`, with its "." and ".." parts resolved (by their text:
// links are not followed, so that a tree that links to files elsewhere
// keeps them), is the root or lies below it. An empty root holds nothing.
bool OSPathWithinRoot(const std::string& path, const std::string& root);
