// Whole-file advisory locks between processes (lockf). A lock covers the
// bytes from the current position for the file's present length; on an
// empty file it reaches to any future end.
#pragma once

#include "textxml_api.h"

// Blocks until the lock is held. 0 on success, -1 on failure.
TEXTXML_API int lockfile(int fd);
TEXTXML_API int unlockfile(int fd);
