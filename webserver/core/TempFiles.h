// Temporary files of the server (request bodies, forms, uploaded
// certificates): created new, never through a link, readable by the owner
// only.
#pragma once

#include <cstddef>
#include <string>

// Creates "<directory>/<UniqueName><suffix>" with O_CREAT|O_EXCL|O_NOFOLLOW,
// mode 0600, drawing a new name on a clash; a read-write descriptor or -1.
int CreateUniqueFile(const char* directory, const char* suffix, std::string* path);
// The name of a file of this process in a directory that several server
// processes share: "<pid>-<UniqueName>"; the suffix follows it.
std::string OwnedFileName();
// Creates "<directory>/<OwnedFileName><suffix>" as CreateUniqueFile does.
int CreateOwnedFile(const char* directory, const char* suffix, std::string* path);
// The process id in an owned file's name; 0 when the name is no such name.
long OwnerOfFileName(const char* name);
// Creates the named file the same way; a file left by an earlier run is
// removed first. A read-write descriptor or -1.
int CreateExclusiveFile(const char* path);
// Writes the bytes to a new file beside the target (an owned name with the
// suffix ".tmp", mode 0600 while it is written, then `mode`) and renames it
// over the target: the target is either the old file or the whole new one.
// False when anything failed; the target is then as it was, the new file
// is gone and errno tells the cause.
bool ReplaceFileContents(const char* path, const void* data, size_t length, unsigned mode);
// Removes what ReplaceFileContents left in the target's directory when its
// process ended in the middle of a write: the ".tmp" copies with an owned
// name of processes that have ended, and those of earlier versions (a
// plain unique name) that begin with the target's signature. The number
// removed.
int RemoveStaleReplacements(const char* path, const void* signature, size_t signatureSize);
