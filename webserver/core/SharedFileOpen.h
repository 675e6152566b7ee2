// Opening files that several processes share under a whole-file lock.
#pragma once

// Opens the file and takes a non-blocking whole-file lock (OSLockRead,
// OSLockWrite or OSLockUnlock), trying again until `waitSeconds` have
// passed; a descriptor, or -1 (errno ENOENT when the file is missing, EEXIST
// when it exists and O_EXCL asked otherwise). An error that no wait mends
// (a read-only disk, a directory, a full disk) ends the wait at once.
// Backslashes in the path become slashes.
int TzkWexoOpenSharedFileWithWait(char* path, int flags, int lockType, int mode, int waitSeconds);
