// Pooled texts of one request: in the request's memory group under its
// instance's root, labelled with the caller's tag and line.
#pragma once

#include <cstddef>

struct HTTPRequest;

// The root word of the request's instance, for the pooled-text calls.
int RequestRoot(const HTTPRequest* request);
// A copy of the text of at least `minimum` bytes; none for no text.
char* CopyRequestText(HTTPRequest* request, const char* text, const char* tag, int line, size_t minimum = 0);
// TzkWexoSetString on a field of the request.
char* SetRequestText(HTTPRequest* request, char** field, const char* text, const char* tag, int line);
// TzkWexoReplaceString on a field of the request.
char* ReplaceRequestText(HTTPRequest* request, char** field, const char* text, const char* tag, int line);
