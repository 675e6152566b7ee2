// The extension host: the control block of a request, the four server
// callbacks, and the relay of numbered extension headers.
#pragma once

#include <cstdint>

struct HTTPRequest;
struct HeaderEntry;
struct EXTENSION_CONTROL_BLOCK;

// Fills the request's control block (allocated by request processing).
void FillControlBlock(HTTPRequest* request);

int GetServerVariable(void* connection, char* name, void* buffer, uint32_t* size);
int WriteClient(void* connection, void* buffer, uint32_t* bytes, uint32_t reserved);
int ReadClient(void* connection, void* buffer, uint32_t* size);
int ServerSupportFunction(void* connection, uint32_t code, void* buffer, uint32_t* size, uint32_t* data);

// The code's name for traces ("" for codes without one).
const char* GetSupportRequestName(uint32_t code);
// The request's next namespace number: the first from 10 to 99, then on
// by one, 0 becoming 10.
uint16_t NextNamespaceNumber(HTTPRequest* request);
// Adds the extension headers of a forwarded response to the request's
// reply, renumbered with the request's namespace numbers.
void TzkWexoAddClientExtensionHeaders(const HeaderEntry* responseHeaders, HTTPRequest* request);
