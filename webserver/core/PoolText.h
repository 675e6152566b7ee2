// Pooled copies of texts for the server's records.
#pragma once

#include <cstddef>

// A zero-terminated copy of the text in the given root and group, at least
// `minimum` bytes long; none for no text.
char* PoolCopyText(int* rootWord, int* groupWord, const char* text, const char* tag, int line, size_t minimum = 0);
// Releases the pooled text the variable points to, if any, and stores a
// copy of the new text (none for no text).
void PoolReplaceText(char** variable, int* rootWord, int* groupWord, const char* text, const char* tag, int line);
// Copies at most size - 1 characters and terminates; returns the target.
char* CopyCut(char* target, const char* source, size_t size);
// Equal length and equal text, case ignored.
bool SameTextIgnoringCase(const char* a, const char* b);
