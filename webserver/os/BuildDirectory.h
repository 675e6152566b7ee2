// Creating the directories of a path (mode 0775). Both take the path of a
// file or of a directory ending in '/': every directory before the last '/'
// that is missing is created.
#pragma once

// Without a lock; used before a log file is created. Returns non-zero when
// the directories exist afterwards.
int TzkWexoUnsafeBuildDirectoryEx(const char* path, int flags);

// The same under critical section 3.
int BuildDirectory(const char* path);
