// Splitting absolute HTTP URLs.
#pragma once

// For an "http://" or "https://" URL (scheme compared without regard to
// case): 1, with the host part (host and port, up to the first '/') and the
// path (from that '/', empty when there is none); else 0.
int SplitUrl(const char* url, const char** host, int* hostLength, const char** path, int* pathLength);
