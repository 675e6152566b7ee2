// Pooled texts of the server's records: copies in a given root and group,
// recording the caller's tag and line, and two helpers for fixed buffers.
#pragma once

#include <cstddef>

// SetStringMin: when the text is given and is not already the value (as a
// pointer), the old value is released when it is a pooled block in use and
// replaced by a copy of at least `minimum` bytes. Returns the value, or none
// when no copy could be had (the value is then left as it was).
char* TzkWexoSetStringMin(char** variable, const char* text, size_t minimum, int* root, int* group, const char* tag,
                          int line);
char* TzkWexoSetString(char** variable, const char* text, int* root, int* group, const char* tag, int line);
// A new copy of the text; none for no text.
char* TzkWexoDuplicateString(const char* text, int* root, int* group, const char* tag, int line);
// Releases the old value unconditionally and stores a copy of the text (none
// for no text). The copy is made first, so the text may be the old value.
char* TzkWexoReplaceString(char** variable, const char* text, int* root, int* group, const char* tag, int line);
// The variable becomes a new copy of its old value followed by the text.
char* TzkWexoAppendString(char** variable, const char* text, int* root, int* group, const char* tag, int line);

// Copies at most size - 1 characters and terminates; returns the target.
char* CopyCut(char* target, const char* source, size_t size);
// Equal length and equal text, case ignored.
bool SameTextIgnoringCase(const char* a, const char* b);
