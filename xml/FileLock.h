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
// temporary file beside it, written and synced under the lock, renamed
// over the file. A new file is created 0600; an existing one keeps its
// permissions. False (the file left as it was) on any failure, with errno
// telling the cause of the step that failed.
TEXTXML_API bool ReplaceWholeFile(const std::string& path, const std::string& text);

// Writes `text` as a file of its own: under the first of the paths
// `pathAt(0)` .. `pathAt(tries - 1)` that no file holds, unless one before
// it already holds exactly `text` (then that one is written again). A path
// that holds anything else is another file and stays as it is. A free path is
// claimed by exclusive creation before it is written (ReplaceWholeFile), so
// that no other writer's file is replaced meanwhile; one that cannot be
// written is given back. Returns the path; empty on failure, with errno
// telling the cause (EEXIST when every path holds another file).
TEXTXML_API std::string WriteUnderFreeName(const std::function<std::string(int)>& pathAt, int tries,
                                           const std::string& text);
