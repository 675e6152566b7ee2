// Whether a path stays below its root directory: the guard of every path
// that is built from a setting, a stored value or a request's text.
#pragma once

#include <string_view>

// True when `path`, with its "." and ".." parts resolved (by their text:
// links are not followed, so that a tree that links to files elsewhere
// keeps them), is the root or lies below it. An empty root holds nothing.
// Costs no allocation and no system call.
bool OSPathWithinRoot(std::string_view path, std::string_view root);
// The same rule for a name taken relative to the directory it is used in
// (an archive's entry, a file a markup names): not empty, not absolute,
// and never above that directory once its dots are resolved.
bool OSRelativePathStaysBelow(std::string_view name);
