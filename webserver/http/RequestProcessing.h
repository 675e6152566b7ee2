// Request processing: the method check, secure-task links, the control
// block, the choice of extension, URL mapping, access rules, serialisation
// per URL, the extension call, the login redirect, the server's own reply
// and the request's clean-up.
#pragma once

#include <ctime>

struct HTTPRequest;
struct WEXOIsapiReference;

// The result of the last reply step (0 when all went well). A request that
// finds no memory ends with its connection, never the server.
int ProcessHttpRequest(HTTPRequest* request);
// Chooses the request's language from Accept-Language.
void SelectRequestLanguage(HTTPRequest* request, WEXOIsapiReference* extension);
// The text requests are serialised under, or none.
const char* SerializationKey(HTTPRequest* request);
// The request's head has been read: it counts as the newest live request,
// so that requests which came while its connection waited idle are not
// taken for younger ones. The caller holds section 2.
void CountAsNewestRequest(HTTPRequest* request);
// Waits while an older live request holds the request's key (a connection
// that waits for its next request holds none), for at most 600 seconds;
// the request holds its turn then. The turn is handed on when the request
// holding it gives it back (GiveTurnBack), its head has been read, it
// waits for its next request or it ends (RequestTurns.h).
void WaitForSerialization(HTTPRequest* request);
// The request's extension has returned: the turn goes on to the next
// request waiting for it.
void GiveTurnBack(HTTPRequest* request);
// True while an older live request holds the key (a connection that waits
// for its next request holds none).
bool CheckForActiveRequestBlock(HTTPRequest* request, const char* key, time_t deadline, bool verbose);
