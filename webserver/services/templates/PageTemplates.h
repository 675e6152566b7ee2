// The page-template engine. A template is HTML in which markup that begins
// with "<!" and ends with ">" on one line stands for something put in its
// place at request time:
//   <!.Name>, <!.Name=argument>   the output of tag Name
//   <!./ext/Name...>              tag Name of extension /ext (asked of the
//                                 server process that serves it)
//   <!#file>                      the extension's file, expanded
//   <!^Param>, <!^Param=default>  a request parameter (HTML-escaped)
//   <!=Name>text<!/Name>          the translation of Name, else the text
//   any other <!...>              copied, then looked up as a tag
// A tag name is looked up in the request's form tags (newest first), the
// extension's table, then SystemTagTable; a row matches when its name
// begins with the tag name, case ignored, and the first match wins. Tag
// output goes to a tag file of its own (kept in memory), which is then
// expanded again as a template, so tag output may hold markup; expansions nest at most
// TemplateNestingMost deep.
#pragma once

#include "webserver/core/TagWriter.h"
#include "webserver/http/WebServicesRequests.h"

#include <cstdint>

struct EXTENSION_CONTROL_BLOCK;
struct HTTPRequest;
struct HTTPClient;
struct WEXOIsapiReference;
struct BufferedStream;

// A page-tag handler: writes the tag's text through the writer (printf-like,
// the control block first) and returns bits for the page-flags word. The
// argument is 0 from the engine; -1 asks for the tag's documentation text.
typedef int (*TagHandler)(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);

// One row of a tag table; a table ends with a row whose name is none.
struct TagEntry {
    const char* Name;
    TagHandler Handler;
};

// The server's own tags, searched after the extension's table.
extern const TagEntry SystemTagTable[];

// Templates expanded one inside another, the page itself counted; a deeper
// one is answered like a recursion.
constexpr int TemplateNestingMost = 16;
// Templates (pages, includes, tag texts) expanded in one request; tag
// output that names its tag several times would otherwise multiply at
// every level. Further ones are answered like a recursion.
constexpr unsigned TemplateExpansionsMost = 10000;
// Parameter and translation markup longer than this after its mark
// disappears.
constexpr int MarkupArgumentMost = 511;
// The port a remote lookup goes to when the extension is not registered.
constexpr unsigned RemoteLookupDefaultPort = 2301;

// Expands one template file into the output stream. The result of the last
// nested TzkWexoProcessHtmlForm, else 0.
int ParseHtmlForm(EXTENSION_CONTROL_BLOCK* ecb, const char* path, const TagEntry* table, BufferedStream* out,
                  int* flags, int argument);

// Opens a new tag file as the request's TagStream, named by IncludeFile (a
// name in the user directory that no other tag file of the process had).
// Its bytes stay in memory. 0, or 1 when a tag file is open already.
int CreateTagFile(HTTPRequest* request);
// Ends the TagStream: its text is kept as the request's TagText until it is
// expanded or the next tag file is made. 0, or the error the tag file had.
int CloseTagFile(HTTPRequest* request);
// The request's IncludeFile becomes the path; false (and no change) for a
// path longer than TemplatePathMost.
bool SetIncludeFile(HTTPRequest* request, const char* path);
// True when the path names the kept text of the last tag file.
bool IsTagText(HTTPRequest* request, const char* path);
// The kept text of the last tag file as a read stream when the path names
// it (the request keeps it no longer), else none.
BufferedStream* TakeTagText(HTTPRequest* request, const char* path);
// printf into the request's tag file: the number of bytes written, or -1
// when there is no tag file or it could not be written.
int WriteTagFile(EXTENSION_CONTROL_BLOCK* ecb, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The registered extension of that name (case ignored): *known 1 and *port
// its owner's port; returned only when this server serves it. None with
// *known 0 (and *port untouched) when no extension has the name.
WEXOIsapiReference* TzkWexoIsLocalExtension(HTTPRequest* request, const char* name, unsigned* port, int* known);
// Progress callback of remote lookups: keeps the response status in the
// request's TagStatus and a non-empty 200 body as its IncludeFile.
int FormProgress(HTTPClient* client);
// Asks the server process on this host at the port for a tag or
// translation: "GET <path><extension>?<query> HTTP/1.0". The request's
// TagStatus tells the outcome; with 200 the body file is its IncludeFile.
void RemoteTemplateLookup(HTTPRequest* request, const char* path, const char* extension, const char* query,
                          unsigned port);
