// Reading one request from a connection and handing it to request
// processing; the request thread calls it once per request. The counters
// are the record's DataInBuffer, DataInSize, BytesReceived and BytesParsed.
#pragma once

struct HTTPRequest;

// The result of request processing, or 0 when the request was not processed.
int TzkWexoParseHttp(HTTPRequest* request, char** buffer, int* size, int* received, int* parsed);
