/*
 * Cuts an absolute URL into host and path without copying: the results point into the caller's
 * text and last as long as it does.
 */
#include "webserver/http/HttpUrl.h"

#include <cstring>
#include <strings.h>

int SplitUrl(const char* url, const char** host, int* hostLength, const char** path, int* pathLength) {
    if (!url)
        return 0;
    const char* rest = nullptr;
    if (strncasecmp(url, "http://", 7) == 0)
        rest = url + 7;
    else if (strncasecmp(url, "https://", 8) == 0)
        rest = url + 8;
    else
        return 0;
    const char* slash = std::strchr(rest, '/');
    const char* end = slash ? slash : rest + std::strlen(rest);
    if (host)
        *host = rest;
    if (hostLength)
        *hostLength = static_cast<int>(end - rest);
    // Without a slash this is the terminator, so the path is empty, not null.
    if (path)
        *path = end;
    if (pathLength)
        *pathLength = static_cast<int>(std::strlen(end));
    return 1;
}
