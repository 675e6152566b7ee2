// The one name of the path a request asks for: runs of slashes and "."
// segments resolved, the forwarding's prefixes that name this server taken
// off.
#include "webserver/http/RequestPath.h"

#include "webserver/http/WebServicesRequests.h"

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

std::string PathOnThisServer(const std::string& path, uint32_t address, unsigned port) {
    std::string rest = path;
    for (;;) {
        // A '/' after the prefix has its address and port read even when
        // the path ends with it.
        std::string text = rest + "/";
        uint32_t named = 0;
        uint32_t namedPort = 0;
        int length = ParseProxyUrl(text.c_str(), &named, &namedPort);
        if (length <= 0 || named != address || namedPort != port)
            return rest;
        rest = rest.substr(static_cast<size_t>(length));
        if (rest.empty())
            rest = "/";
    }
}
