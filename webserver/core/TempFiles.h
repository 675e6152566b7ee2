// Temporary files of the server (request bodies, forms, uploaded
// certificates): created new, never through a link, readable by the owner
// only.
#pragma once

#include <cstddef>
#include <string>

// Creates "<directory>/<UniqueName><suffix>" with O_CREAT|O_EXCL|O_NOFOLLOW,
// mode 0600, drawing a new name on a clash; a read-write descriptor or -1.
int CreateUniqueFile(const char* directory, const char* suffix, std::string* path);
// Creates the named file the same way; a file left by an earlier run is
// removed first. A read-write descriptor or -1.
int CreateExclusiveFile(const char* path);
