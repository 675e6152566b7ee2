// The server's own HTTP and HTTPS client. One request is one HTTPClient
// record in a pool group of its own in the server's root; it connects
// (plainly, or over TLS 1.2 or later), lets the caller's callback judge the
// server certificate, sends the request with its headers and cookies, reads
// the response into a cache file and reports every step to the callback
// through the record's state. A request runs on the calling thread; the
// record is freed before the request's function returns, so callbacks must
// not keep it.
//
// Connects give up after the client's connect time-out and a connection
// that stays silent longer than its read time-out ends the request
// (ClientTimeouts.h).
#pragma once

#include <cstdint>
#include <openssl/types.h>

struct WorkingSet;
struct HeaderEntry;
struct HTTPRequest;
struct EXTENSION_CONTROL_BLOCK;
struct HTTPClient;

// Progress callback: called after each state change; its answer matters
// where a state says so.
typedef int (*HTTPClientCallback)(HTTPClient* client);
// Called once when the response is complete.
typedef void (*HTTPClientCompletion)(HTTPClient* client);

// HTTPClient::Flags.
enum : uint32_t { ClientFlagNoCookie = 0x1, ClientFlagForwardingKey = 0x2, ClientFlagLocalClientKey = 0x4 };

// HTTPClient::State as reported to the progress callback.
enum : uint32_t {
    ClientStateCreated = 0,  // before connecting; proxy and cookies may still be disabled
    ClientStateRequestLineSent = 1,
    ClientStateHeadersSent = 2,
    ClientStateRequestSent = 3,
    ClientStateStatusLine = 4,
    ClientStateHeaderLine = 5,
    ClientStateOpeningCache = 6,  // the callback may still name the cache file
    ClientStateCacheOpenFailed = 7,
    ClientStateCacheOpen = 8,
    ClientStateCacheWriteFailed = 9,
    ClientStateReceivingBody = 10,
    ClientStateCacheClosed = 11,
    ClientStateConnectionEnded = 12,
    ClientStateResponseComplete = 13,
    ClientStateFinal = 14,  // a non-zero answer deletes the cache file
    ClientStateBadUrl = 15,
    ClientStateSendingHeader = 16,  // WEXOClientUpdateHeader may replace the value
    ClientStateSendingBody = 17,
    ClientStateBodySent = 18,
    ClientStateConnected = 19,
    ClientStateCertificateUnverified = 22,    // a non-zero answer accepts the certificate
    ClientStateCertificateNameMismatch = 23,  // a non-zero answer accepts the name
    ClientStateCertificateChecked = 24,       // a zero answer abandons the request
    ClientStateLoginRequired = 25,
    ClientStateAbandoned = 26,  // also when no connection came about (Error says why)
    ClientStateUrlTooLong = 27,
};

// Results of ClientProcessUrl.
enum : int { ClientUrlProcessed = 0, ClientUrlTooLong = 1, ClientLoginRequired = 450 };
constexpr int ClientUrlMost = 1000;
// HTTPClient::Error when no TLS object could be made.
constexpr int ClientNoTlsObject = 999;
// HTTPClient::Error when a request that carries a key was not sent: the
// kernel does not show the peer as a process of this installation's user
// (its owner, when shown, in PeerOwner).
constexpr int ClientPeerNotOwnUser = 998;
constexpr int ClientCacheBufferSize = 4096;

struct HTTPClient {
    uint32_t Size;
    int MemoryGroup;      // the record's own group in the server's root
    int Socket;           // -1 when closed
    int ConnectedSocket;  // the socket as connected, for trace lines
    uint32_t KeepAlive;   // never set
    int Error;            // 0, a socket error, ClientNoTlsObject or the handshake's error
    uint32_t Flags;
    char* FullUrl;  // the URL given to ClientProcessUrl; none when forwarding
    char* Unused;
    uint32_t Address;  // IPv4 of the server contacted, network order
    uint16_t Port;
    // Receive buffer shared with the line reader.
    char* ReceiveBuffer;
    int ReceiveSize;
    int BytesReceived;
    int BytesParsed;
    char* Method;
    char* Uri;
    char* Version;  // or a whole request line when method and URI are none
    HeaderEntry* RequestHeaders;
    HeaderEntry* CurrentHeader;  // during state 16
    char* StatusLine;
    char* HeaderLine;  // the response header line last read
    uint32_t Status;
    uint32_t State;
    HeaderEntry* ResponseHeaders;
    uint32_t ContentLength;
    uint32_t ContentLengthGiven;  // 1 once the response named its Content-Length
    char* Location;
    // Cache file of the response body.
    char* CacheFile;
    int CacheDescriptor;  // -2 before opening, -3 after closing, -1 failed
    int CacheError;
    char* CacheBuffer;
    uint32_t CacheBufferSize;
    uint32_t BytesCached;
    uint32_t LastLength;
    void* UserObject;
    char* ProxyUrl;   // the client proxy at creation; none: direct
    char* ProxyText;  // kept, not used
    HTTPClientCallback Callback;
    HTTPClientCompletion Completion;
    EXTENSION_CONTROL_BLOCK* ForwardedRequest;
    WorkingSet* ws;
    void* ThreadToken;  // always none: requests run on the caller's thread
    void* RequestEvent;
    void* CompletionEvent;
    uint32_t Tls;  // 1 for HTTPS
    SSL* TlsConnection;
    SSL_CTX* TlsContext;  // a reference on the server's client context
    uint32_t PeerOwner;   // with ClientPeerNotOwnUser: the peer socket's owner, or (uint32_t)-1 when none was shown
};

// Public client functions. Both first allow the next connection to go to
// this server itself.
int WEXOClientGetUrl(WorkingSet* ws, const char* url, HTTPClientCallback callback, void* userObject);
int WEXOClientPostUrlEx(WorkingSet* ws, const char* url, const char* contentType, const char* bodyFile,
                        const char* body, uint32_t bodyLength, HTTPClientCallback callback, void* userObject);
uint32_t WEXOClientState(const HTTPClient* client);
uint32_t WEXOClientStatus(const HTTPClient* client);
int WEXOClientError(const HTTPClient* client);
const char* WEXOClientCacheFileName(const HTTPClient* client);
uint32_t WEXOClientContentLength(const HTTPClient* client);
// Why the answer's body could not be stored in the cache file (errno), or 0.
int WEXOClientCacheError(const HTTPClient* client);
void* WEXOClientGetUserObject(const HTTPClient* client);
// During state 16: the header being sent gets the text as its value; 0 for
// no text, else 1.
int WEXOClientUpdateHeader(HTTPClient* client, const char* text);
void WEXOClientDisableProxy(HTTPClient* client);
void WEXOClientDisableCookie(HTTPClient* client);

// Used by the server core and the built-in extension.
// During state 0: the request carries the installation's forwarding key,
// as the control requests between server processes do; it is sent only to
// this machine, and only to a peer the kernel shows is a process of this
// installation's user (ClientPeerProvenOwn): another peer is sent nothing,
// the request ends abandoned with ClientPeerNotOwnUser.
void ClientSendForwardingKey(HTTPClient* client);
// During state 0: the request carries the local client key of the base
// directory (LocalClientKey.h); it is sent only to 127.0.0.1, and to a peer
// proven as for the forwarding key.
void ClientSendLocalClientKey(HTTPClient* client);
// Whether the connected client's peer is a process of this installation's
// user, as the kernel's socket table shows; when it is not, Error becomes
// ClientPeerNotOwnUser and PeerOwner the owner shown. For the senders of a
// key before its first byte.
bool ClientPeerProvenOwn(HTTPClient* client);
// With ClientPeerNotOwnUser: the owner of the peer's socket; false when the
// kernel showed none.
bool WEXOClientPeerOwner(const HTTPClient* client, uint32_t* owner);
int ClientProcessUrl(WorkingSet* ws, const char* method, const char* url, const char* contentType, const char* bodyFile,
                     const char* body, uint32_t bodyLength, HTTPClientCallback callback, void* userObject);
// Gives (or takes back) the calling thread's permission to connect to this
// server itself once, for a client call it is about to make; the working
// set's WsClientRequestMade tells that one is out. The permission is the
// thread's own: a connection that another thread makes meanwhile (the
// built-in extension serving a page of this server) is still this
// server's, served where it is asked, never sent through a connection to
// itself.
void PermitSelfConnection(WorkingSet* ws, bool allowed);
// A new record in a new pool group; none when memory fails.
HTTPClient* NewHTTPClient(WorkingSet* ws, int tls);
// Address 0: this server's address; port 0: its current port. The connected
// record (made when none is given), or none: the record is then freed.
HTTPClient* TzkWexoClientConnect(WorkingSet* ws, HTTPClient* client, uint32_t address, unsigned port, int tls);
// 1 when the server certificate is accepted.
int ClientVerifyCert(HTTPClient* client);
// 1 when the request's extension lives at another address or port than
// this server, with that address and port.
int TzkWexoClientCheckRedirect(EXTENSION_CONTROL_BLOCK* ecb, uint32_t* address, unsigned* port);
HTTPClient* ClientConnectRedirect(EXTENSION_CONTROL_BLOCK* ecb);
// Forwards the request to the server at the address and port; 0.
int TzkWexoProxy(HTTPRequest* request, uint32_t address, unsigned port, const char* text, HTTPClientCallback callback,
                 void* userObject, HTTPClientCompletion completion);
// With method and URI the request line is "method uri version" (version
// "HTTP/1.0" when none); with neither, `version` is the whole request line.
void ClientStartRequest(HTTPClient* client, const char* method, const char* uri, const char* version,
                        HTTPClientCompletion completion);
// Appends a header; a header of the same name gets the value appended
// after the separator (", " when none) instead.
void TzkWexoClientAddHeader(HTTPClient* client, const char* name, const char* value, const char* separator);
// Sends the request line, the headers and the body, then reads the response.
void TzkWexoClientSendRequest(HTTPClient* client, const char* body, uint32_t bodyLength, const char* bodyFile);
// Reads the response and closes the connection.
void HTTPClientThread(HTTPClient* client);
// Ends the request and frees the record with its pool group.
void TzkWexoClientFreeResources(HTTPClient* client);

// Response reading: states 4 to 14.
void TzkWexoParseHttpClient(HTTPClient* client, char** buffer, int* size, int* received, int* parsed);
void ParseHttpStatus(const char* line, int length, HTTPClient* client);
void ParseHttpResponseHeader(const char* line, int length, HTTPClient* client);
// 0, or 1 when the body could not be stored whole.
int CacheHttpClientContent(HTTPClient* client, char** buffer, int* size, int* received, int* parsed);

// URLs. 1 for "http://", 2 for "https://", 0 for neither, -1 when the host
// is unknown; *port stays as it was when the URL names none.
int ParseUrlScheme(const char* url, uint32_t* address, unsigned* port, const char** path);
// The host part up to ':' or '/': 1 with the address (network order), the
// port when one is given and the path (from the first '/', or none); 0 when
// the host is unknown or the port unfit.
int ParseUrlForAddress(const char* text, uint32_t* address, unsigned* port, const char** path);

// Sets the state and tells the callback; its answer, or 1 without one.
int ReportClientState(HTTPClient* client, uint32_t state);
