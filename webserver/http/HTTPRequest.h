// The per-connection request record. The accept thread makes it inside a
// new memory group of the instance's root and the request thread reuses it
// for every request of a kept-alive connection; clearing the group frees it.
#pragma once

#include <atomic>
#include <cstdint>
#include <openssl/types.h>
#include <sys/stat.h>

struct WorkingSet;
struct ConnectionData;
struct WEXOIsapiReference;
struct EXTENSION_CONTROL_BLOCK;
struct TagEntry;        // a row of a page-tag table (the template engine)
struct BufferedStream;  // a stream of the template engine
struct TemplateMemo;    // the template engine's memory of one request
struct HttpSession;     // the session a request runs in (the web-server services)
struct CookieToken;     // the session token of a request's cookie, as read (the web-server services)

// One server variable of a request: a name of the fixed list and its value.
struct ServerVariable {
    const char* Name;
    char* Value;
};

// One header of a header table, in the order received or added.
struct HeaderEntry {
    HeaderEntry* Next;
    char* Name;
    char* Value;
};

// The user a request runs for: its session's user and group as the
// request last saw them.
struct UserRecord {
    char UserName[64];
    char UserGroup[64];
};

// One entry of a request's file-name stack: the path, its parts and the
// file's status when it was pushed.
struct FileNameEntry {
    FileNameEntry* Next;
    char* Path;
    char* Drive;
    char* Directory;
    char* Name;
    char* Extension;
    struct stat Information;
    int StatResult;  // 0 when the file existed
};

// A form tag of the template engine.
struct FormTag {
    FormTag* Next;
    char* Name;
    char* Value;
};

// One parameter of a single-login or secure-task link.
struct SteParameter {
    const char* Name;
    char* Value;
};

// ContentMode of a reply.
enum : uint32_t { ContentModeNone = 0, ContentModeText = 1, ContentModeRaw = 2 };
// ReplyFlags: a forwarded answer was relayed; the reply's head went out
// (the server's, or in the first bytes an extension wrote itself); the
// extension wrote bytes of its own (WriteClient).
// ReplyPlainBody: the content buffer is the finished page (one that tells
// why the page could not be made) and goes out as it stands.
enum : uint32_t { ReplyForwardedRelayed = 0x4, ReplyHeadSent = 0x8, ReplyWritten = 0x10, ReplyPlainBody = 0x20 };
// Method.
enum : uint32_t {
    MethodNone = 0,
    MethodGet = 1,
    MethodPost = 2,
    MethodHead = 3,
    MethodPut = 4,
    MethodOptions = 5,
    MethodMGet = 6,
    MethodMPost = 7,
};
// ReadPhase: where the connection stands between requests, for the
// time-outs (ConnectionLimits.h).
enum : uint32_t {
    ReadNone = 0,     // a request is being processed or its body read
    ReadWaiting = 1,  // waiting for a request (since WaitStart), the TLS handshake included
    ReadHead = 2,     // bytes of the next request's head came
};
// Standing: whether the client proved itself. The instance's own
// addresses and a logged-in session have; a connection from elsewhere
// counts among the unproved requests (UnprovedRequestsMost, Listeners.h)
// while its current request shows no logged-in session, and one without a
// cookie counts from its admission (one with a cookie is not counted until
// its request's cookie decides). A logged-in session of a user who is no
// administrator counts among the lower logins' requests
// (LowerRequestsMost).
enum : uint32_t {
    ClientProved = 0,
    ClientUnproved = 1,  // counted in the working set's UnprovedRequestCount
    ClientLower = 2,     // counted in the working set's LowerRequestCount
};
// ForwardingFlags: a File-Redirect header was present.
constexpr uint32_t ForwardingFileRedirect = 0x80000000u;
constexpr int ReplyPathSize = 260;

constexpr int RequestAddressTextSize = 64;

struct HTTPRequest {
    uint32_t Size;
    std::atomic<void*> Ready;  // the request thread's handle, stored before the thread runs
    int MemoryGroup;
    int Socket;              // -1 once closed
    int SocketCopy;          // the socket as accepted, held open until the record is released:
                             // where the connection ends earlier, Socket only shuts it down
                             // and becomes -1, so that its number is never reused while
                             // the scheduler or the shutdown may still shut it down
    uint32_t ClientAddress;  // IPv4, network order
    uint32_t ClientPort;
    char ClientAddressText[RequestAddressTextSize];  // dotted; also names the memory group
    uint32_t KeepAlive;
    void* ActiveEntry;  // this request's ActiveHTTPRequest
    int Error;
    char* DataInBuffer;
    int DataInSize;
    int BytesReceived;
    int BytesParsed;
    char* RequestLine;
    uint32_t Method;
    uint32_t MajorVersion, MinorVersion;
    char* FullUri;
    char* CGIReference;
    uint32_t Unused1, Unused2;
    char* RequestType;
    uint32_t RequestLength;
    uint32_t RequestMode;
    char* Request;
    char* MappedName;
    char* PostQuery;
    uint32_t ForwardingFlags;
    char* IfModifiedSince;
    char* Cookie;
    char* Credentials;
    char* ForwardedUserName;
    char* ForwardedAccountName;
    uint32_t Unused3;
    ServerVariable* ServerVariables;
    HeaderEntry* Headers;
    // Reply.
    char* ReplyPath;  // at least ReplyPathSize bytes
    uint32_t ReplyOffset;
    char* ContentType;
    uint32_t ContentLength;
    uint32_t ContentMode;
    char* ContentBuffer;
    char* ReplyPage;  // the expanded page named by ReplyPath, kept in memory; else none
    uint32_t ReplyPageLength;
    const TagEntry* TagTable;
    char* Response;
    char* LastModified;
    char* SetCookieText;
    uint32_t ReplyFlags;
    // Login.
    char* LoginToken;    // the login or password-change token made in this request
    uint32_t UserId;     // the session's user number
    char UserGroup[64];  // the group the rights are computed from
    uint32_t StatusCode;
    char* TagArgument;  // after "=" of the last tag markup; none without one
    HeaderEntry* ReplyHeaders;
    char* Language;
    FileNameEntry* DeleteStack;  // files removed when the request ends
    FormTag* FormTags;           // newest first
    WorkingSet* ws;
    WEXOIsapiReference* Extension;
    ConnectionData* Connection;
    UserRecord* User;
    char* CacheFile;
    int CacheDescriptor;  // -1 when closed
    int CacheError;
    uint32_t ReadOffset;
    char* CacheBuffer;
    uint32_t CacheBufferSize;
    uint32_t BytesCached;
    uint32_t LastLength;
    uint32_t FormLockHeld;
    uint16_t NamespaceCounter;
    SSL* Tls;  // none for plain HTTP
    SteParameter* SteParameters;
    EXTENSION_CONTROL_BLOCK* ControlBlock;
    // A limit of the request reader was passed: the status to answer with.
    uint32_t LimitStatus;
    uint32_t HeaderCount;
    uint32_t HeaderBytes;
    // Reading state and its start (OSMonotonicMilliseconds: the accept or
    // the last reply); read by the scheduler.
    std::atomic<uint32_t> ReadPhase;
    std::atomic<int64_t> WaitStart;
    // 1 while the request holds no turn of its serialisation key
    // (RequestProcessing.h) though it runs: while its body comes, and once
    // its extension has returned and only its reply is left to send, so
    // that a client that sends or reads slowly holds nobody else's request.
    // Read by the other requests' threads under critical section 2.
    std::atomic<uint32_t> HoldsNoTurn;
    // Bytes of this request's body counted among the cached bodies.
    uint64_t BodyReserved;
    // 1 when a local peer presented the installation's forwarding key: the
    // request comes from another server process of this machine.
    uint32_t Forwarded;
    // 1 when a secure-task link signed by a trusted management server
    // became this request: it comes from no page of another site.
    uint32_t SignedLink;
    // 1 when the request came from 127.0.0.1 with the local client key
    // (LocalClientKey.h): it is served as the local administrator.
    uint32_t LocalClientKey;
    // 1 when the request's body was left unread: its connection ends after
    // the answer (CloseAfterUnreadInput).
    uint32_t BodyUnread;
    // 1 when the request may not act and its page is a plain view that left
    // out what it asked (MarkQueryLeftOut): its HTML page says so.
    uint32_t QueryLeftOut;
    // Whether the client proved itself (ClientStanding): its connection
    // counts among the unproved requests while it is ClientUnproved.
    uint32_t Standing;
    // Template state of the page-template engine, empty at each request.
    char* IncludeFile;          // the file to expand next in place of a markup
    BufferedStream* TagStream;  // the open tag file, none between tags
    BufferedStream* TagText;    // the last tag file's text, kept in memory until it is expanded
    uint32_t TagStatus;         // HTTP status of the last remote lookup
    FileNameEntry* FormStack;   // the templates being expanded, innermost first
    char* RawFormData;          // the form text as received, before decoding
    const char* FormDataText;   // the control-block text that RawFormData belongs to
    // 1 once the settings form (SetObjectWorkingSet) took the request's own
    // form data: the settings page applies it before it is served, and the
    // page's settings tag then finds it done and applies it no second time.
    uint32_t FormApplied;
    TemplateMemo* Memo;  // what the template engine learned in this request
    // Session (the web-server services): the session, which of its uses
    // it is bound to, the token values of the reply's cookie, the security
    // flags (SecurityPasswordChangeFailed, SecurityPasswordChecked), and the redirect that the
    // settings form records.
    HttpSession* Session;
    // The session token of the request's cookie, read at its first use in
    // the request (none before); a new cookie handed to the request is read
    // anew.
    CookieToken* SessionCookie;
    uint32_t SessionGeneration;
    uint32_t TokenWexdId;
    uint32_t TokenSequence;
    uint32_t SecurityFlags;
    char* RedirectUrl;
    char* RedirectQueryString;
    // The reply's file as the page search found it: the status it took of
    // the path, so that the reply looks the path up no second time. Known
    // only for the path ReplyCheckedPath names (empty: none).
    char ReplyCheckedPath[ReplyPathSize];
    struct stat ReplyChecked;
    // The reply's file, opened by ProcessHttpFile and found to be the file
    // it checked; SendHttpContent sends it, and the request's end closes it
    // when nothing did. Open only while ReplyFileHeld is 1.
    int ReplyFile;
    uint32_t ReplyFileHeld;
};

// SecurityPasswordChecked: the session update compared a login's password
// (right or wrong); without it a login failed before its password counted.
enum : uint32_t { SecurityPasswordChangeFailed = 0x1, SecurityPasswordChecked = 0x2 };
