// Reading one request from a connection and handing it to request
// processing; the request thread calls it once per request. The counters
// are the record's DataInBuffer, DataInSize, BytesReceived and BytesParsed.
#pragma once

#include <cstdint>

struct HTTPRequest;
struct RequestHead;

// The result of request processing, or 0 when the request was not processed.
int TzkWexoParseHttp(HTTPRequest* request, char** buffer, int* size, int* received, int* parsed);

// The request line: method, URI, query and version into the record, what
// the server variables take of it into the head.
void ParseHttpMethod(char* line, int length, HTTPRequest* request, RequestHead* head);
// One header line: into the record's fields and header table, what the
// server variables take of it into the head.
void ParseHttpHeader(char* line, int length, HTTPRequest* request, RequestHead* head);
// Writes the POST body to a temporary file and loads its first part; 0, or
// 1 on any failure.
int CacheHttpContent(HTTPRequest* request, char** buffer, int* size, int* received, int* parsed);
// A Content-Length value: digits only, blanks around them allowed. False
// for anything else (signs, lists, other characters); a value past 32 bits
// reads as 0xFFFFFFFF.
bool ReadContentLength(const char* text, uint32_t* value);
// If-Modified-Since values in the asctime and RFC 850 forms become the
// RFC 1123 form; other values are returned as they are.
void NormaliseHttpDate(char* value, int size);

// The header that proves a forwarded request comes from one of this
// installation's server processes; its value is the forwarding secret.
constexpr const char* ForwardingKeyHeader = "Tresko-Forwarding-Key";
// The header of a forwarded request that names the scheme ("HTTP" or
// "HTTPS") the browser sent it over.
constexpr const char* OriginalProtocolHeader = "Tresko-Original-Protocol";
