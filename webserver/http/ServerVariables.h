// A request's server variables (a fixed list of names copied per request),
// filled from the parsed head in one step, and header tables.
#pragma once

struct HTTPRequest;
struct ServerVariable;
struct HeaderEntry;
struct RequestHead;

constexpr int ServerVariableCount = 24;

// A new table for the request, all values empty.
ServerVariable* MakeServerVariableTable(HTTPRequest* request);
// Sets a variable from prefix and value, appending after a line feed unless
// `replace`. Returns the entry, the end entry for an unknown name, or none
// when unchanged.
ServerVariable* TzkWexoPutServerVariable(HTTPRequest* request, const char* name, const char* prefix, const char* value,
                                         int replace);
// Sets every variable the head gives: a replacing text in its place, lines
// joined by line feeds. Variables the head gives nothing for keep their
// values, so a head of a request line alone changes only what it names.
void FillServerVariables(HTTPRequest* request, const RequestHead& head);
// The value, or "" for an unknown or empty variable.
const char* LookupServerVariable(HTTPRequest* request, const char* name);

// Appends a node {name, value}; without a name the text holds "name:value"
// and a text without ':' adds nothing. Returns the node or none.
HeaderEntry* TzkWexoAddHeaderToTable(int socket, int* root, int* group, HeaderEntry** list, const char* name,
                                     const char* text);
// The value of the first header of that name (case ignored), or none.
const char* FindHeaderValue(const HeaderEntry* list, const char* name);
