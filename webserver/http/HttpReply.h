// Everything sent back on a connection: raw sends, header lines, the status
// line with the request log, the status page, forms, headers, the body and
// the preparation of file replies.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <openssl/types.h>

struct HTTPRequest;

// Sends everything, or fails: 0, 1 when the socket is already closed, else
// the TLS library's error code or the socket error. A failed send closes
// the socket.
int TzkWexoSendHttp(int* socket, SSL* tls, const void* data, int length, int* sent);
int TzkWexoSendHttpBytes(int* socket, SSL* tls, const void* data, int length, int* sent);
// One header line: the format takes only %s, %d and %3d; CR LF is added.
// 1 when all was sent, 0 otherwise.
int TzkWexoSendHttpString(int* socket, SSL* tls, const char* format, ...);
// Whether the browser may keep a reply: only a static picture or style
// sheet; a page, a data file, a redirect, an error is not stored.
enum class ReplyStorage { NotStored, Stored };
// The header lines every reply head carries: a browser takes the body for
// the type it is sent as, shows a page of this server only in frames of
// pages of the same origin, opens it in a window of its own that no page
// of another origin holds or counts the frames of, and, unless the reply
// is a static picture or style sheet, keeps no copy of it.
// Every head the server writes carries them, its own refusals too.
int SendBrowserSafetyHeaders(int* socket, SSL* tls, ReplyStorage storage = ReplyStorage::NotStored);
// The same lines of a reply not stored, each ended by CR LF, for a head
// written in one piece.
std::string BrowserSafetyHeaderText();

// The status text (a buffer of 80 characters, or none for a per-thread one).
char* GetHttpStatusText(int code, char* buffer);
// The status page template; a given text becomes the request's Response.
const char* SetStatusForm(HTTPRequest* request, const char* text);
const char* StatusPageTemplate();

void FormatHttpDate(const struct tm* time, char* buffer, int size);
void FormatCurrentHttpDate(char* buffer, int size);
void FormatLongDate(const struct tm* time, char* buffer, int size);

// A reply carries one head: true for the first head of the request's reply
// (it now counts as sent), false once one went out, the server's or in the
// bytes an extension wrote itself; a head refused so is not sent at all.
bool ClaimReplyHead(HTTPRequest* request);
int SendHttpStatus(HTTPRequest* request, int status);
int SendHttpForm(HTTPRequest* request);
int SendHttpHeaders(HTTPRequest* request);
int SendHttpResponse(HTTPRequest* request);
int SendHttpContent(HTTPRequest* request);
// The reply for the file ReplyPath names: its type, length and date, the
// file opened for SendHttpContent; not found (404) for anything but a plain
// file that is none of the server's secrets, or when the file opened is not
// the one checked. The status the page search took of the path
// (RecordCheckedReplyFile) spares a second look-up.
int ProcessHttpFile(HTTPRequest* request);
// Records the status the page search took of the reply's file at the path.
void RecordCheckedReplyFile(HTTPRequest* request, const char* path, const struct stat& status);
// At the request's end: closes the reply's file when ProcessHttpFile opened
// one that was not sent, and forgets the status the search took.
void ReleaseReplyFile(HTTPRequest* request);
// The page that ReplyPath names, expanded in memory: ProcessHttpFile and
// SendHttpContent take it in place of a file. A copy is kept; none clears it.
void SetReplyPage(HTTPRequest* request, const char* page, size_t length);
bool IsDosDeviceName(const char* name);

// The reply's body is empty by definition for these statuses.
bool StatusHasNoBody(unsigned status);
// The reply's status-line version: 1.0, or 1.x for extensions flagged for it.
unsigned ReplyMinorVersion(HTTPRequest* request);
