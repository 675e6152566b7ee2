// Taking file paths apart into drive, directory, name and extension, and
// putting them together again, on caller buffers. Both '\' and '/'
// separate directories; a drive is everything up to the first ':', or a
// network share ("//server/share" or "\\server\share").
//
// Sizes are in-out: on entry the buffer's capacity in bytes, on return the
// length the part needs with its terminating zero. A null size takes the
// buffer to be large enough; a null buffer means the part is not wanted.
#pragma once

// Every wanted buffer is emptied first; a part is copied only when it is
// shorter than the capacity, so a part that does not fit stays empty.
// Returns 0 for no path or when a wanted part did not fit, else 1.
int OSSplitPath(const char* path, char* drive, int* driveSize, char* directory, int* directorySize, char* name,
                int* nameSize, char* extension, int* extensionSize);

// Appends the given parts (any may be null) in the order drive, directory,
// name, extension exactly as they are: no separator or dot is added. Once a
// part does not fit, no later part is appended. Returns 0 for no result
// buffer or no size; with a size, *size becomes the total length plus one
// and the result is 1 when every part was appended.
int OSMakePath(char* result, int* size, const char* drive, const char* directory, const char* name,
               const char* extension);
