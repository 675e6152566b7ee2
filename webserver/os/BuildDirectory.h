// Creating the directories of a path (mode 0775). Both take the path of a
// file or of a directory ending in '/': every directory before the last '/'
// that is missing is created.
#pragma once

// Without a lock; used before a log file is created. Returns non-zero when
// the directories exist afterwards. With `trace` set and the debug category
// "isapi" on, every directory is traced as it is entered ("_chdir") and made
// ("_mkdir").
int TzkWexoUnsafeBuildDirectoryEx(const char* path, int trace);

// The same under critical section 3, traced.
int BuildDirectory(const char* path);
