// What request handling takes from the web-server services for each
// request: its session and user, the template engine, message pages,
// file-name stacks, user directories, form data and proxy URLs.
#pragma once

#include <cstddef>
#include <cstdint>

struct HTTPRequest;
struct EXTENSION_CONTROL_BLOCK;
struct TagEntry;
struct FileNameEntry;
struct FormTag;
struct BufferedStream;
struct WEXOIsapiReference;
struct WEXOIsapiProperty;

constexpr const char* AnonymousUserName = "anonymous";

// The request has a session whose group is exactly "administrator". A
// request without a session is never an administrator.
bool IsAdministrator(HTTPRequest* request);
// No session, or the session's user name is exactly "anonymous".
bool IsAnonymousUser(HTTPRequest* request);
// The client is 127.0.0.1 or one of the server's own addresses.
bool IsLocalClient(HTTPRequest* request);
// A control request between this machine's server processes: a local
// client that forwards with the installation's key, or whose Host header,
// when it sends one, names this machine.
bool IsLocalControlClient(HTTPRequest* request);
// Local access is enabled with the type Administrator, this instance is
// the master, the client is local and its Host header names this machine.
bool IsLocalAdministratorAccess(HTTPRequest* request);
// The URL begins with one of the login pages (the built-in ones, then the
// configured ones).
bool TzkWexoIsLoginUrl(HTTPRequest* request);
// Binds the request to the session its cookie token names, or to a fresh
// anonymous one when the token is missing or not accepted; sets the
// request's user, group and the reply's cookie. 1 when the token was
// accepted.
int TzkWexoUpdateUserToken(HTTPRequest* request);
// Read before the request's body, without changing anything: true when
// the request's token (or its local administrator access) would bind it to
// a logged-in user; `lower`, where given, tells whether that user is no
// administrator (a management server's forwarded session never is lower).
bool SessionTokenNamesUser(HTTPRequest* request, bool* lower = nullptr);
// The page token of the request's session, or of its client for the local
// administrator (RequestSource.h), into `token` (33 bytes: 32 digits and
// the zero). False (an empty text) for a request that has neither.
bool PageTokenOf(HTTPRequest* request, char* token);
// The request carries its page token: in the PageTokenHeader header, or as
// the PageTokenField field of its query or of its body (url-encoded or
// multipart).
bool RequestCarriesPageToken(HTTPRequest* request);
// Binds a validated single-login or secure-task request to a fresh
// session of the user its access level names (UA: 4 administrator, 3
// operator, 2 user, else anonymous); sets the reply's cookie and the
// request's. Returns 0.
int GenerateSSOSTEUserToken(HTTPRequest* request);
// Ends the request's use of the session it was bound to, when the request
// ends (its files are removed by then).
void ReleaseRequestSession(HTTPRequest* request);

int SendMessagePage(EXTENSION_CONTROL_BLOCK* ecb, const TagEntry* tags, const char* html);
int SendBufferForm(EXTENSION_CONTROL_BLOCK* ecb, const TagEntry* tags, const char* text);
int TzkWexoSendBadPostResponse(EXTENSION_CONTROL_BLOCK* ecb);
int TzkWexoSendForbidden(EXTENSION_CONTROL_BLOCK* ecb);
int TzkWexoSendTooLong(EXTENSION_CONTROL_BLOCK* ecb);

// The page-template engine (PageTemplates.h): finds the template of the
// path (with search set), expands it when the code asks for it and leaves
// the file to send in the request's reply path. The stream is the output of
// an enclosing expansion, none at the outermost call. 0, or 1 when the
// template is missing or already being expanded.
int TzkWexoProcessHtmlForm(EXTENSION_CONTROL_BLOCK* ecb, uint32_t code, int search, const char* path,
                           const TagEntry* tags, BufferedStream* stream, int* flags, int argument);
// Closes and frees every template stream the request still owns and
// forgets its template searches; at the request's end.
void CloseRequestStreams(HTTPRequest* request);
// Gives back the request's copies of home-page archive entries; a copy no
// other request holds is removed. At the request's end.
void ReleaseExtractedEntries(HTTPRequest* request);
// 1 pushed and present, -1 pushed although missing (keepMissing 1), 0 not
// pushed (already on the stack, case ignored, or missing). The last four
// arguments are not used.
int TzkWexoPushFileName(HTTPRequest* request, FileNameEntry** stack, const char* path, int keepMissing, const char* a,
                        const char* b, const char* c, const char* d);
void TzkWexoPopFileName(HTTPRequest* request, FileNameEntry** stack);
// 1 when the text ended with the suffix (case ignored) and it was cut.
int RemoveSuffix(char* text, const char* suffix);
// "<base>/cache/USER%04X/PORT%04X<extension>/", created; 0, or 1 (and an
// empty text) when it does not fit 260 bytes.
int GetUserDirectory(EXTENSION_CONTROL_BLOCK* ecb, char* buffer);
// The same name without making the directory: for a file that is only
// named there, or held in memory under that name.
int UserDirectoryText(EXTENSION_CONTROL_BLOCK* ecb, char* buffer);
// Holds the text in memory as the template of that path (a name in the
// user directory), for the request's next expansion of it, which finds it
// there and not on disk. False (nothing held) when the request holds such
// a text already, or the path is too long.
bool KeepFormText(HTTPRequest* request, const char* path, const char* text, size_t length);
// Frees the text held for that path unless an expansion took it.
void DropFormText(HTTPRequest* request, const char* path);
// Adds the form tag in front unless one of that name (case ignored) is
// there already; 0.
int SetFormTag(HTTPRequest* request, FormTag** list, const char* name, const char* value);
// The GET query or POST data, %XX-decoded in place ('+' to blank when the
// character set holds '+'); every call decodes the text as received, so a
// second call gives the same text.
char* ParseMethodData(EXTENSION_CONTROL_BLOCK* ecb, const char* characterSet);
// Stores the file parts of the multipart POST body whose field name
// begins with `first` under the target directory `second` (flags 1: a
// read-only file may be replaced; 2: the stored file is made read-only);
// status 0 with the path stored last in `output` (260 bytes), 1 without
// memory, 11 when nothing was stored.
int ProcessMultiFormData(EXTENSION_CONTROL_BLOCK* ecb, const char* boundary, uint32_t flags, const char* first,
                         const char* second, uint32_t* status, char* output);
// The length of the leading proxy part of a URL: "/Proxy" (any case), then
// digits in groups joined by '_' and '/', up to the third '/' after it with
// exactly three '_' ("/Proxy/10_0_0_5/49400" of "/Proxy/10_0_0_5/49400/x"),
// when address and port are also read; or the whole URL when it ends after
// a '/', three '_' and a digit (address and port are then left as they
// are). 0 when there is none.
int ParseProxyUrl(const char* text, uint32_t* address, uint32_t* port);
// The extension that serves a CIM-XML request: the one its "CIMObject"
// namespace under "root/tresko/" names, else the default CIM handler; a
// "proxy" namespace turns the path info into CimProxyPathInfo. None when
// neither is registered.
WEXOIsapiReference* TzkWexoMapCIMOMNamespaceToExtension(HTTPRequest* request);
// The path info of CIM-XML requests for the proxy class, which the built-in
// extension serves.
constexpr const char* CimProxyPathInfo = "/proxy/cimom";
void TzkWexoGetAccessRights(HTTPRequest* request, const WEXOIsapiProperty* property, uint32_t* rights);
