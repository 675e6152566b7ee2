// The one name of the path a request asks for, as every decision about the
// request reads it.
#pragma once

#include <string>

// The path with each run of slashes as one slash and each "." segment left
// out, as the server finds the file it names: "//a/./b" is "/a/b", "/a/."
// is "/a/". A ".." segment stays (the server refuses any path with one).
// Text that is no path (it does not begin with '/': "*", an absolute URL)
// is returned as it is.
std::string ResolvedRequestPath(const std::string& path);
