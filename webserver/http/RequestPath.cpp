// The one name of the path a request asks for: runs of slashes and "."
// segments resolved.
#include "webserver/http/RequestPath.h"

std::string ResolvedRequestPath(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return path;
    std::string resolved;
    bool directory = false;  // the name ends with a slash
    for (std::string::size_type at = 0; at < path.size();) {
        std::string::size_type end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        std::string segment = path.substr(at, end - at);
        if (segment.empty() || segment == ".") {
            // A dropped segment at the end still names a directory.
            directory = true;
        } else {
            resolved += "/" + segment;
            directory = false;
        }
        at = end + 1;
        if (end + 1 == path.size())
            directory = true;
    }
    return directory || resolved.empty() ? resolved + "/" : resolved;
}
