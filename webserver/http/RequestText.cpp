/*
 * Keeps a request's texts in that request's memory group, which the connection's thread clears as
 * a whole when it ends.
 */
#include "webserver/http/RequestText.h"

#include "webserver/http/HTTPRequest.h"
#include "webserver/core/PoolText.h"
#include "webserver/core/WorkingSet.h"

// The request must already have its working set: the pointer is followed unchecked.
int RequestRoot(const HTTPRequest* request) { return request->ws->MemoryRoot; }

// The slot starts null and is local, so no field of the request changes.
char* CopyRequestText(HTTPRequest* request, const char* text, const char* tag, int line, size_t minimum) {
    int root = RequestRoot(request);
    char* copy = nullptr;
    return TzkWexoSetStringMin(&copy, text, minimum, &root, &request->MemoryGroup, tag, line);
}

// The call gets the address of a local root, never of the working set's own word.
char* SetRequestText(HTTPRequest* request, char** field, const char* text, const char* tag, int line) {
    int root = RequestRoot(request);
    return TzkWexoSetString(field, text, &root, &request->MemoryGroup, tag, line);
}

char* ReplaceRequestText(HTTPRequest* request, char** field, const char* text, const char* tag, int line) {
    int root = RequestRoot(request);
    return TzkWexoReplaceString(field, text, &root, &request->MemoryGroup, tag, line);
}
