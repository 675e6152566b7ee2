// Whole-file advisory locks between processes (lockf). A lock covers the
// bytes from the current position for the file's present length; on an
// empty file it reaches to any future end.
#pragma once

#include "xml/textxml_api.h"

#include <functional>
#include <string>

// Blocks until the lock is held. 0 on success, -1 on failure.
TEXTXML_API int lockfile(int fd);
TEXTXML_API int unlockfile(int fd);

// Replaces the file's content with `text` as the XML files are written: a
// temporary file beside it (unnamed where the file system allows, else
// hidden), written and synced under the lock, renamed over the file. A new
// file is created 0600; an existing one keeps its permissions. False (the
// file left as it was, no temporary left) on any failure, with errno
// telling the cause of the step that failed.
TEXTXML_API bool ReplaceWholeFile(const std::string& path, const std::string& text);

// Writes `text` as a file of its own: under the first of the paths
// `pathAt(0)` .. `pathAt(tries - 1)` (names in one directory) that no file
// holds, unless one before it already holds exactly `text` (then that one
// is written again). A path that holds anything else is another file and
// stays as it is. The text is written and synced into a temporary file
// first, which then takes the free name by a link: a name is only ever
// taken by the whole file (a writer killed half-way leaves no empty or cut
// file, and no temporary), and a name another writer took meanwhile is
// never replaced. A new file is 0600. Returns the path; empty on failure,
// with errno telling the cause (EEXIST when every path holds another file).
TEXTXML_API std::string WriteUnderFreeName(const std::function<std::string(int)>& pathAt, int tries,
                                           const std::string& text);
