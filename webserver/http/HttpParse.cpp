// The request reader: request line and header lines into the request record
// and its parsed head, the head into the server variables once it is
// complete, and the body's temporary file.
#include "webserver/http/HttpParse.h"

#include "webserver/http/AccessRestriction.h"
#include "webserver/http/ConnectionLimits.h"
#include "webserver/http/ConnectionRefusal.h"
#include "webserver/core/DebugLog.h"
#include "webserver/core/EventLog.h"
#include "webserver/core/ForwardingSecret.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpReceive.h"
#include "webserver/http/HttpReply.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/http/Listeners.h"
#include "webserver/http/LocalClientKeyCheck.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSPeerOwner.h"
#include "webserver/os/OSSocketTimeouts.h"
#include "webserver/os/OSSockets.h"
#include "webserver/os/OSWaitSet.h"
#include "webserver/core/PoolText.h"
#include "webserver/http/RequestLimits.h"
#include "webserver/http/RequestPath.h"
#include "webserver/http/RequestHead.h"
#include "webserver/http/RequestProcessing.h"
#include "webserver/http/RequestSource.h"
#include "webserver/http/RequestText.h"
#include "webserver/http/RequestTurns.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/core/TempFiles.h"
#include "webserver/core/UniqueNames.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

const char* const tag = "parsehttp";
constexpr uint32_t CacheBufferSize = 49152;

struct MethodName {
    const char* Text;  // with its trailing blank
    uint32_t Value;
};
const MethodName methods[] = {{"GET ", MethodGet},     {"POST ", MethodPost},       {"HEAD ", MethodHead},
                              {"PUT ", MethodPut},     {"OPTIONS ", MethodOptions}, {"M-GET ", MethodMGet},
                              {"M-POST ", MethodMPost}};

enum HeaderKind {
    HeaderContentLength,
    HeaderCookie,
    HeaderAuthorization,
    HeaderContentType,
    HeaderIfModifiedSince,
    HeaderConnection,
    HeaderUserName,
    HeaderAccountName,
    HeaderFlags,
    HeaderServerVersion,
    HeaderUserAgent,
    HeaderFileRedirect,
    HeaderOriginalProtocol,
    HeaderTransferEncoding,
    HeaderKindCount
};
const char* const knownHeaders[HeaderKindCount] = {"Content-length:",
                                                   "Cookie:",
                                                   "Authorization: Basic",
                                                   "Content-type:",
                                                   "If-Modified-Since:",
                                                   "Connection:",
                                                   "Tresko-WBEM-UserName:",
                                                   "Tresko-WBEM-AccountName:",
                                                   "Tresko-WBEM-Flags:",
                                                   "Tresko-HTTPServerVersion:",
                                                   "User-Agent:",
                                                   "File-Redirect:",
                                                   "Tresko-Original-Protocol:",
                                                   "Transfer-Encoding:"};

bool IsBodyMethod(uint32_t method) { return method == MethodPost || method == MethodMPost; }

// Clears what one request of a kept-alive connection left for the next.
void ResetRequestFields(HTTPRequest* request) {
    request->KeepAlive = 0;
    request->Error = 0;
    request->RequestLine = request->FullUri = request->RequestType = request->Request = nullptr;
    request->MappedName = request->PostQuery = request->IfModifiedSince = nullptr;
    request->Cookie = request->Credentials = request->ForwardedUserName = request->ForwardedAccountName = nullptr;
    request->Method = request->MajorVersion = request->MinorVersion = 0;
    request->RequestLength = 0;
    request->ForwardingFlags = 0;
    request->Headers = nullptr;
    request->ReplyPath = request->ContentType = request->ContentBuffer = request->Response = nullptr;
    request->ReplyPage = nullptr;
    request->ReplyPageLength = 0;
    request->ReplyCheckedPath[0] = '\0';
    request->LastModified = request->SetCookieText = nullptr;
    request->ReplyOffset = request->ContentLength = request->ContentMode = request->ReplyFlags = 0;
    request->TagTable = nullptr;
    request->ReplyHeaders = nullptr;
    request->StatusCode = 0;
    request->DeleteStack = nullptr;
    request->FormTags = nullptr;
    request->TagArgument = request->IncludeFile = request->RawFormData = nullptr;
    request->FormDataText = nullptr;
    request->FormApplied = 0;
    request->Memo = nullptr;
    request->TagStream = request->TagText = nullptr;
    request->TagStatus = 0;
    request->FormStack = nullptr;
    request->Extension = nullptr;
    request->User = nullptr;
    request->UserId = 0;
    request->UserGroup[0] = '\0';
    request->LoginToken = nullptr;
    // A request that ended without its clean-up still gives its session back.
    ReleaseRequestSession(request);
    request->SessionCookie = nullptr;
    request->SessionGeneration = request->TokenWexdId = request->TokenSequence = request->SecurityFlags = 0;
    request->RedirectUrl = request->RedirectQueryString = nullptr;
    request->CacheFile = nullptr;
    request->CacheError = 0;
    request->ReadOffset = request->BytesCached = request->LastLength = 0;
    request->CacheBuffer = nullptr;
    request->LimitStatus = request->HeaderCount = request->HeaderBytes = 0;
    request->Forwarded = 0;
    request->SignedLink = 0;
    request->BodyUnread = 0;
    request->HoldsNoTurn = 0;
    request->QueryLeftOut = 0;
}

// A header name with a blank or tab before its colon.
bool BlankInName(const char* line) {
    const char* colon = std::strchr(line, ':');
    if (!colon)
        return false;
    for (const char* c = line; c < colon; ++c)
        if (*c == ' ' || *c == '\t')
            return true;
    return false;
}

// The last coding of a Transfer-Encoding value names how the body ends.
bool EndsChunked(const char* value) {
    const char* last = std::strrchr(value, ',');
    std::string coding = SkipWhiteSpace(last ? last + 1 : value);
    while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t'))
        coding.pop_back();
    return strcasecmp(coding.c_str(), "chunked") == 0;
}

// Forwarding headers count only from a local peer of this installation:
// it shows the installation's forwarding key, and the kernel shows its
// socket is owned by this server's own user. The key shown by a process
// of another user is refused, and told in the security log: the key has
// left the installation.
void ApplyForwardingHeaders(HTTPRequest* request, RequestHead* head) {
    const char* key = FindHeaderValue(request->Headers, ForwardingKeyHeader);
    bool present = key != nullptr;
    for (HeaderEntry* h = request->Headers; h && !present; h = h->Next)
        present = !strcasecmp(h->Name, "Tresko-WBEM-UserName") || !strcasecmp(h->Name, "Tresko-WBEM-AccountName") ||
                  !strcasecmp(h->Name, "Tresko-HTTPServerVersion") || !strcasecmp(h->Name, "File-Redirect") ||
                  !strcasecmp(h->Name, OriginalProtocolHeader);
    if (!present)
        return;
    if (!IsLocalClient(request) || !ForwardingSecretMatches(request->ws, key ? SkipWhiteSpace(key) : nullptr)) {
        if (DebugCategoryEnabled(DebugSecurity))
            TzkWexoDebugPrint("ParseHttpHeader[%d]: forwarding headers from %s ignored\n", request->Socket,
                              request->ClientAddressText);
        return;
    }
    uid_t owner = static_cast<uid_t>(-1);
    if (!OSTcpPeerIsOwnUser(request->Socket, &owner)) {
        request->LimitStatus = 403;
        std::string who = owner == static_cast<uid_t>(-1) ? std::string("a process the system does not show")
                                                          : "a process of user " + std::to_string(owner);
        ReportEvent(EventSecurityError, 1,
                    "Forwarded request refused: the installation's forwarding key came from %s at %s, not from "
                    "this server's user.\n",
                    who.c_str(), request->ClientAddressText);
        return;
    }
    request->Forwarded = 1;
    for (HeaderEntry* h = request->Headers; h; h = h->Next) {
        const char* value = SkipWhiteSpace(h->Value);
        if (!strcasecmp(h->Name, "Tresko-WBEM-UserName") || !strcasecmp(h->Name, "Tresko-WBEM-AccountName")) {
            char cut[33];
            std::snprintf(cut, sizeof cut, "%s", value);
            char** field = !strcasecmp(h->Name, "Tresko-WBEM-UserName") ? &request->ForwardedUserName
                                                                        : &request->ForwardedAccountName;
            SetRequestText(request, field, cut, tag, __LINE__);
        } else if (!strcasecmp(h->Name, "Tresko-HTTPServerVersion")) {
            request->ForwardingFlags |= static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        } else if (!strcasecmp(h->Name, "File-Redirect")) {
            request->ForwardingFlags |= ForwardingFileRedirect;
        } else if (!strcasecmp(h->Name, OriginalProtocolHeader)) {
            if (CurrentPort(request->ws) != 2301)
                head->Protocol = value;
        }
    }
}

// Reads the decimal digits of one version number (at most 9 of them);
// returns the character after them, or null when there are none.
const char* ReadVersionNumber(const char* text, uint32_t* value) {
    const char* at = text;
    uint32_t number = 0;
    while (*at >= '0' && *at <= '9' && at - text < 9)
        number = number * 10 + static_cast<uint32_t>(*at++ - '0');
    if (at == text || (*at >= '0' && *at <= '9'))
        return nullptr;
    *value = number;
    return at;
}

// The version of a request line's third part: "HTTP/" in any case, then
// the two numbers.
void ReadRequestVersion(const char* rest, HTTPRequest* request) {
    if (strncasecmp(rest, "HTTP/", 5) != 0)
        return;
    uint32_t major = 0, minor = 0;
    const char* at = ReadVersionNumber(rest + 5, &major);
    if (at && *at == '.' && ReadVersionNumber(at + 1, &minor)) {
        request->MajorVersion = major;
        request->MinorVersion = minor;
    }
}

bool AllDigits(const char* from, const char* to) {
    if (from == to)
        return false;
    for (const char* p = from; p < to; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// 0 for a request line this server answers: a method, a URI and an
// HTTP/1.x version, separated by blanks. 400 for a line that is not a
// request line (no version, a bare word, a version that is not two numbers;
// a NUL byte ends the line early, so a line cut by one has no version), 505
// for a well-formed version other than 1.x.
uint32_t RequestLineStatus(const char* line) {
    const char* end = line + std::strlen(line);
    while (end > line && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    const char* methodEnd = std::find(line, end, ' ');
    if (methodEnd == line || methodEnd == end)
        return 400;
    const char* uri = methodEnd + 1;
    const char* uriEnd = std::find(uri, end, ' ');
    if (uriEnd == uri || uriEnd == end)
        return 400;
    const char* version = uriEnd + 1;
    const char* dot = std::find(version, end, '.');
    if (end - version < 8 || strncasecmp(version, "HTTP/", 5) != 0 || dot == end || !AllDigits(version + 5, dot) ||
        !AllDigits(dot + 1, end))
        return 400;
    return std::atoi(version + 5) == 1 && dot - (version + 5) == 1 ? 0 : 505;
}

// Answers a request that passed a limit of the reader, or whose request line
// cannot be answered, and closes it.
void AnswerLimit(HTTPRequest* request, uint32_t status) {
    char phrase[80];
    GetHttpStatusText(static_cast<int>(status), phrase);
    // A body that could not be cached is told with its cause.
    std::string reason;
    if (request->CacheError && (status == 500 || status == 503))
        reason = std::string("<p>The body of the request could not be stored on the server: ") +
                 std::strerror(request->CacheError) + ".</p>";
    // The one refusal of the reader: a part of another site's page.
    if (status == 403)
        reason = "<p>Its marks name another site's page.</p>";
    char body[400];
    int length =
        std::snprintf(body, sizeof body, "<html><body><h2>%u %s</h2>%s</body></html>", status, phrase, reason.c_str());
    char line[120];
    std::snprintf(line, sizeof line, "HTTP/1.0 %u %s", status, phrase);
    char size[24];
    std::snprintf(size, sizeof size, "%d", length);
    bool retry = status == 503;
    if (TzkWexoSendHttpString(&request->Socket, request->Tls, line) &&
        (!retry || TzkWexoSendHttpString(&request->Socket, request->Tls, "Retry-After: %d", RefusalRetrySeconds)) &&
        SendBrowserSafetyHeaders(&request->Socket, request->Tls) &&
        TzkWexoSendHttpString(&request->Socket, request->Tls, "Content-type: text/html") &&
        TzkWexoSendHttpString(&request->Socket, request->Tls, "Content-length: %s", size) &&
        TzkWexoSendHttpString(&request->Socket, request->Tls, "")) {
        int sent = 0;
        TzkWexoSendHttp(&request->Socket, request->Tls, body, length, &sent);
    }
    if (DebugCategoryEnabled(DebugHttp | DebugSecurity))
        TzkWexoDebugPrint("TzkWexoParseHttp[%d]: request over a limit, %u\n", request->Socket, status);
    CloseAfterUnreadInput(&request->Socket, request->Tls);
}

// While a request's body comes it holds no turn of its serialisation key:
// the requests that came after its head do not wait for its client. Once
// the body is whole (or has failed) the request counts as the newest, so
// that it takes its turn behind the requests that came meanwhile.
class BodyTurn {
public:
    explicit BodyTurn(HTTPRequest* request) : request_(request) { Mark(1); }
    ~BodyTurn() { Mark(0); }
    BodyTurn(const BodyTurn&) = delete;
    BodyTurn& operator=(const BodyTurn&) = delete;

private:
    // The requests waiting behind this one look again.
    void Mark(uint32_t coming) {
        OSCriticalSection(SectionWorkingSet, tag, __LINE__);
        request_->HoldsNoTurn = coming;
        if (!coming)
            CountAsNewestRequest(request_);
        HandTurnOn(request_);
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    }

    HTTPRequest* request_;
};

// The body of a POST or M-POST with a length, once its head is complete:
// cached, left unread when the answer needs none, or refused by a limit.
void ReadRequestBody(HTTPRequest* request, const RequestLimits& limits, char** buffer, int* size, int* received,
                     int* parsed) {
    if (!IsBodyMethod(request->Method) || !request->RequestLength)
        return;
    // The login form's body is small: a longer one is refused unread,
    // whoever sends it. So is any longer than a client that has not proved
    // itself may send (its head came with a cookie that names no logged-in
    // session): such a client holds no request thread while a body comes.
    bool unproved = request->Standing == ClientUnproved;
    if (request->RequestLength > limits.BodyMost ||
        (request->RequestLength > UnprovedBodyMost && (unproved || IsLoginFormTarget(request->FullUri)))) {
        request->LimitStatus = 413;
    } else if (AccessRefusesBeforeBody(request)) {
        // The answer (a refusal or the login page) needs no body: it is not
        // read, and the connection ends with the answer.
        if (DebugCategoryEnabled(DebugHttp | DebugSecurity))
            TzkWexoDebugPrint("TzkWexoParseHttp[%d]: body of %u bytes not read\n", request->Socket,
                              request->RequestLength);
        request->RequestLength = 0;
        request->KeepAlive = 0;
        request->BodyUnread = 1;
    } else if (!ReserveCachedBody(request->RequestLength)) {
        request->LimitStatus = 503;
    } else {
        request->BodyReserved = request->RequestLength;
        BodyTurn turn(request);
        OSSectionsUnwound unwound(tag, __LINE__);
        // A body that cannot be kept whole never reaches a handler: a full
        // file system is a passing condition (503, try again), any other
        // failure of the cache file the server's own (500). A connection
        // that broke gets no answer.
        if (CacheHttpContent(request, buffer, size, received, parsed) != 0 && request->Socket != -1)
            request->LimitStatus = request->CacheError == ENOSPC || request->CacheError == EDQUOT ? 503 : 500;
    }
}

}  // namespace

bool ReadContentLength(const char* text, uint32_t* value) {
    const char* at = SkipWhiteSpace(text);
    if (*at < '0' || *at > '9')
        return false;
    uint64_t number = 0;
    for (; *at >= '0' && *at <= '9'; ++at)
        number = number > 0xFFFFFFFFull ? number : number * 10 + static_cast<uint64_t>(*at - '0');
    if (*SkipWhiteSpace(at))
        return false;
    *value = number > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(number);
    return true;
}

void NormaliseHttpDate(char* value, int size) {
    if (!value)
        return;
    int length = static_cast<int>(std::strlen(value));
    if (length < 4 || value[3] == ',' || length < 24 || length > 199)
        return;
    char out[256];
    if (value[3] == ' ') {
        // Sun Nov  6 08:49:37 1994
        if (value[13] != ':' || value[16] != ':')
            return;
        std::snprintf(out, sizeof out, "%3.3s, %2.2s %3.3s %4.4s %8.8s GMT%.200s", value, value + 8, value + 4,
                      value + 20, value + 11, value + 24);
        if (out[5] == ' ')
            out[5] = '0';
    } else {
        // Sunday, 06-Nov-94 08:49:37 GMT
        const char* comma = std::strchr(value, ',');
        if (!comma || comma - value < 3)
            return;
        std::string text = std::string(value, 3) + comma;
        if (text.size() < 12 || text[7] != '-' || text[11] != '-')
            return;
        text[7] = text[11] = ' ';
        int year = std::atoi(text.c_str() + 12);
        text.insert(12, year < 70 ? "20" : "19");
        std::snprintf(out, sizeof out, "%s", text.c_str());
    }
    std::snprintf(value, static_cast<size_t>(size), "%s", out);
}

namespace {

// The path that the forwarding's route to this server itself asks
// (PathOnThisServer), so that its page meets the decisions of its own path.
std::string WithoutOwnForwarding(HTTPRequest* request, const std::string& uri) {
    WorkingSet* ws = request->ws;
    if (!ws || strncasecmp(uri.c_str(), "/Proxy/", 7) != 0)
        return uri;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    uint32_t address = ws->HostNetIp;
    unsigned port = CurrentPort(ws);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return PathOnThisServer(uri, address, port);
}

}  // namespace

void ParseHttpMethod(char* line, int length, HTTPRequest* request, RequestHead* head) {
    request->Method = MethodNone;
    if (!line || !*line)
        return;
    if (DebugCategoryEnabled(DebugHttp))
        TzkWexoDebugPrint("ParseHttpMethod[%d]: '%s'\n", request->Socket, line);
    request->RequestLine = CopyRequestText(request, line, tag, __LINE__);
    request->FullUri = CopyRequestText(request, line, tag, __LINE__);
    const MethodName* method = nullptr;
    for (const MethodName& m : methods)
        if (strncasecmp(line, m.Text, std::strlen(m.Text)) == 0) {
            method = &m;
            break;
        }
    if (!method) {
        // A method this server does not know: an extension may still take
        // the request. Its version is read all the same, so that the
        // server's own reply reaches the client.
        const char* blank = std::strchr(line, ' ');
        const char* rest = blank ? std::strchr(blank + 1, ' ') : nullptr;
        if (rest)
            ReadRequestVersion(rest + 1, request);
        // Its head is read: the requests that waited for it look again.
        EnterAndHandTurnOn(request);
        return;
    }
    request->Method = method->Value;
    head->Method.emplace(method->Text, std::strlen(method->Text) - 1);

    int at = static_cast<int>(std::strlen(method->Text));
    int end = at;
    while (end < length && line[end] && line[end] != ' ')
        ++end;
    std::string uri(line + at, static_cast<size_t>(end - at));
    const char* rest = end < length && line[end] ? line + end + 1 : "";
    size_t question = uri.find('?');
    if (question != std::string::npos) {
        char* query = CopyRequestText(request, uri.c_str() + question + 1, tag, __LINE__);
        FilterCharacters(query, FilterQueryClass);
        if (request->Method == MethodGet || request->Method == MethodMGet) {
            request->RequestLength = static_cast<uint32_t>(std::strlen(query)) + 1;
            request->Request = query;
        } else if (IsBodyMethod(request->Method)) {
            request->PostQuery = query;
        }
        head->Query = query;
        uri.resize(question);
    }
    // The path is resolved once, here: every decision about the request
    // (its extension, its file, its page, its rights) reads the one name.
    uri.resize(static_cast<size_t>(FilterCharacters(&uri[0], FilterUriClass)));
    uri = ResolvedRequestPath(uri);
    uri = WithoutOwnForwarding(request, uri);
    request->FullUri = CopyRequestText(request, uri.c_str(), tag, __LINE__);
    TzkWexoNamePool(RequestRoot(request), request->MemoryGroup, request->FullUri, tag, __LINE__);

    uint32_t m = request->Method;
    if (!uri.empty() &&
        (m == MethodGet || m == MethodPost || m == MethodOptions || m == MethodMGet || m == MethodMPost)) {
        WorkingSet* ws = request->ws;
        OSCriticalSection(SectionWorkingSet, tag, __LINE__);
        CountAsNewestRequest(request);
        if (request->Connection) {
            request->Connection->Flags |= 1;
            TzkWexoReplaceString(&request->Connection->Url, request->FullUri, &ws->MemoryRoot, &ws->MemoryGroup, tag,
                                 __LINE__);
        }
        // A request serialised behind this one sees its URL now.
        HandTurnOn(request);
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
        head->PathInfo = request->FullUri;
    } else {
        // No page is served: the requests that waited for its head look again.
        EnterAndHandTurnOn(request);
    }
    ReadRequestVersion(rest, request);
}

void ParseHttpHeader(char* line, int length, HTTPRequest* request, RequestHead* head) {
    if (DebugCategoryEnabled(DebugHttp))
        TzkWexoDebugPrint("ParseHttpHeader[%d]: '%s'\n", request->Socket, MaskedForTrace(line).c_str());
    // A blank before the colon would let this server and a proxy in front
    // of it read different headers.
    if (BlankInName(line)) {
        request->LimitStatus = 400;
        return;
    }
    head->HeaderLines.emplace_back(line);
    int root = RequestRoot(request);
    TzkWexoAddHeaderToTable(request->Socket, &root, &request->MemoryGroup, &request->Headers, nullptr, line);

    int kind = 0;
    size_t nameLength = 0;
    for (; kind < HeaderKindCount; ++kind) {
        nameLength = std::strlen(knownHeaders[kind]);
        if (strncasecmp(line, knownHeaders[kind], nameLength) == 0)
            break;
    }
    if (kind == HeaderContentLength && !*SkipWhiteSpace(line + nameLength)) {
        request->LimitStatus = 400;
        return;
    }
    if (kind == HeaderKindCount || static_cast<int>(nameLength) >= length || !line[nameLength])
        return;
    const char* raw = line + nameLength;
    const char* value = SkipWhiteSpace(raw);
    bool body = IsBodyMethod(request->Method);
    switch (kind) {
    case HeaderContentLength: {
        uint32_t announced = 0;
        if (!ReadContentLength(raw, &announced)) {
            request->LimitStatus = 400;
            break;
        }
        // Two lengths that disagree make the body's end unknowable.
        for (HeaderEntry* h = request->Headers; h && h->Next; h = h->Next)
            if (strcasecmp(h->Name, "Content-length") == 0) {
                uint32_t earlier = 0;
                if (ReadContentLength(h->Value, &earlier) && earlier != announced)
                    request->LimitStatus = 400;
            }
        request->RequestLength = announced;
        if (body)
            head->ContentLengths.emplace_back(value);
        break;
    }
    case HeaderCookie:
        request->Cookie = CopyRequestText(request, value, tag, __LINE__);
        head->Cookies.emplace_back(value);
        break;
    case HeaderAuthorization:
        request->Credentials = CopyRequestText(request, value, tag, __LINE__);
        DecodeBase64(request->Credentials, request->Credentials, -1);
        break;
    case HeaderContentType:
        request->RequestType = CopyRequestText(request, value, tag, __LINE__);
        if (body)
            head->ContentTypes.emplace_back(value);
        break;
    case HeaderIfModifiedSince: {
        int size = static_cast<int>(std::strlen(value)) + 64;
        int rootWord = RequestRoot(request);
        request->IfModifiedSince = static_cast<char*>(
            TzkWexoCallocMemory(&rootWord, &request->MemoryGroup, 1, static_cast<size_t>(size), tag, __LINE__));
        std::memcpy(request->IfModifiedSince, value, std::strlen(value) + 1);
        NormaliseHttpDate(request->IfModifiedSince, size);
        break;
    }
    case HeaderConnection: request->KeepAlive = strcasecmp(value, "Keep-Alive") == 0 ? 1 : 0; break;
    case HeaderUserAgent: head->UserAgents.emplace_back(raw); break;
    case HeaderTransferEncoding:
        // Bodies are read by their length only: a chunked body needs one
        // (411), any other coding is not decoded at all (501).
        request->LimitStatus = EndsChunked(value) ? 411 : 501;
        break;
    default:
        // The forwarding headers are applied once all headers are read.
        break;
    }
}

namespace {

// The next receive of a body waits no longer than the body time-out, nor
// past the time by which the body must be whole (the minimum rate); false,
// with the connection closed, once that time has passed.
bool LimitBodyReceive(HTTPRequest* request, const ConnectionLimits& limits, int64_t start) {
    int64_t left = BodyDeadline(limits, start, request->BytesCached) - OSMonotonicMilliseconds();
    if (left <= 0) {
        if (DebugCategoryEnabled(DebugHttp | DebugTiming))
            TzkWexoDebugPrint("CacheHttpContent[%d]: body too slow, %u bytes %s", request->Socket, request->BytesCached,
                              CurrentTimeText());
        request->CacheError = ETIMEDOUT;
        CloseHTTP(&request->Socket);
        return false;
    }
    OSSetReceiveQuietLimit(request->Socket, static_cast<int>(std::min<int64_t>(left, limits.BodyMilliseconds)));
    return true;
}

}  // namespace

int CacheHttpContent(HTTPRequest* request, char** buffer, int* size, int* received, int* parsed) {
    WorkingSet* ws = request->ws;
    int root = RequestRoot(request);
    request->CacheBufferSize = CacheBufferSize > static_cast<uint32_t>(*size) ? CacheBufferSize
                                                                              : static_cast<uint32_t>(*size);
    uint32_t wanted = request->RequestLength;
    // A body that fits the buffer stays in memory: a login or a form needs
    // no disk. A longer one goes to a cache file of its own.
    bool inMemory = wanted && wanted <= request->CacheBufferSize;
    int fd = -1;
    if (!inMemory) {
        std::string path;
        fd = CreateOwnedFile(ws->ClientCache, ".tmp", &path);
        if (fd < 0) {
            request->CacheError = errno;
            return 1;
        }
        request->CacheFile = CopyRequestText(request, path.c_str(), tag, __LINE__);
    }
    request->CacheBuffer = static_cast<char*>(
        TzkWexoCallocMemory(&root, &request->MemoryGroup, 1, request->CacheBufferSize + 1, tag, __LINE__));
    bool failed = false;
    // The head had its own deadline; the body has the body time-out for
    // each wait and a minimum rate for the whole.
    ConnectionLimits connectionLimits = GetConnectionLimits();
    int64_t bodyStart = OSMonotonicMilliseconds();
    uint32_t loaded = static_cast<uint32_t>(*received - *parsed);
    if (wanted && loaded > wanted)
        loaded = wanted;
    if (loaded) {
        if (inMemory) {
            std::memcpy(request->CacheBuffer, *buffer + *parsed, loaded);
        } else if (!WriteAll(fd, *buffer + *parsed, loaded)) {
            request->CacheError = errno;
            failed = true;
        }
        *parsed += static_cast<int>(loaded);
        request->BytesCached += loaded;
    }
    while (!failed && (wanted == 0 || request->BytesCached < wanted)) {
        uint32_t room = request->CacheBufferSize;
        if (wanted && wanted - request->BytesCached < room)
            room = wanted - request->BytesCached;
        if (!LimitBodyReceive(request, connectionLimits, bodyStart)) {
            failed = true;
            break;
        }
        char* into = request->CacheBuffer + (inMemory ? request->BytesCached : 0);
        int n = OSReceive(request->Socket, into, static_cast<int>(room), 0, request->Tls);
        if (n <= 0) {
            request->CacheError = request->Tls ? SSL_get_error(request->Tls, n) : OSReportError("OSReceive");
            CloseHTTP(&request->Socket);
            failed = true;
            break;
        }
        TraceHttpData(request->Socket, into, n);
        if (!inMemory && !WriteAll(fd, request->CacheBuffer, static_cast<size_t>(n))) {
            request->CacheError = errno;
            failed = true;
            break;
        }
        request->BytesCached += static_cast<uint32_t>(n);
    }
    if (!failed) {
        ssize_t n = inMemory ? static_cast<ssize_t>(request->BytesCached)
                             : pread(fd, request->CacheBuffer, request->CacheBufferSize, 0);
        if (n < 0) {
            request->CacheError = errno;
            failed = true;
        } else {
            request->CacheBuffer[n] = '\0';
            request->Request = request->CacheBuffer;
            request->LastLength = static_cast<uint32_t>(n);
            if (DebugCategoryEnabled(DebugHttp | DebugHttpSummary)) {
                char title[48];
                std::snprintf(title, sizeof title, "CacheHttpContent[%d]", request->Socket);
                DebugHexDump(title, request->CacheBuffer, static_cast<int>(n));
            }
        }
    }
    if (fd >= 0)
        close(fd);
    request->CacheDescriptor = -1;
    request->ReadOffset = request->LastLength;
    return failed ? 1 : 0;
}

int TzkWexoParseHttp(HTTPRequest* request, char** buffer, int* size, int* received, int* parsed) {
    ResetRequestFields(request);
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(&request->ClientAddress);
    if (DebugCategoryEnabled(DebugHttp | DebugHttpSummary))
        TzkWexoDebugPrint("TzkWexoParseHttp[%d]: from %d.%d.%d.%d begin %s", request->Socket, ip[0], ip[1], ip[2],
                          ip[3], CurrentTimeText());
    request->ServerVariables = MakeServerVariableTable(request);
    RequestHead head;
    head.Protocol = request->Tls ? "HTTPS" : "HTTP";

    RequestLimits limits = GetRequestLimits();
    int root = RequestRoot(request);
    int state = 1;
    int result = 0;
    for (;;) {
        char* line = nullptr;
        int length = 0;
        int error = GetHttpElement(request, &request->Socket, request->Tls, &root, &request->MemoryGroup, buffer, size,
                                   received, parsed, &line, &length, 0);
        if (error == ReceiveTooLong && request->Socket != -1) {
            request->LimitStatus = state == 1 ? 413 : 400;
            break;
        }
        if (error)
            break;
        if (state == 1) {
            if (!*line)
                continue;
            if (static_cast<uint32_t>(length) > limits.RequestLineMost) {
                request->LimitStatus = 413;
                break;
            }
            if (uint32_t refused = RequestLineStatus(line)) {
                request->LimitStatus = refused;
                break;
            }
            // The headers of a method this server does not know are read
            // too, so that its reply goes out on a connection read to the
            // end of the request.
            ParseHttpMethod(line, length, request, &head);
            state = 2;
            continue;
        }
        if (*line) {
            request->HeaderBytes += static_cast<uint32_t>(length);
            if (++request->HeaderCount > limits.HeaderCountMost || request->HeaderBytes > limits.HeaderBlockMost) {
                request->LimitStatus = 400;
                break;
            }
            ParseHttpHeader(line, length, request, &head);
            if (request->LimitStatus)
                break;
            continue;
        }
        state = 3;
        break;
    }
    request->ReadPhase = ReadNone;
    // The head is complete, or the connection gave no request line: the
    // server variables come from what was read, once.
    if (state != 2 && !request->LimitStatus) {
        if (state == 3) {
            ApplyForwardingHeaders(request, &head);
            ApplyLocalClientKey(request);
        }
        FillServerVariables(request, head);
        // A part of another site's page (its script, frame, image or fetch)
        // gets nothing: refused before its body, its session or its page.
        // A client that did not prove itself waits for no body once the
        // share of such clients is full.
        // A refused forwarding (its key from another user's process) waits
        // for no body either.
        if (state == 3 && request->LimitStatus == 0 && OtherSiteOfRequest(request) == OtherSite::PagePart)
            request->LimitStatus = 403;
        else if (state == 3 && request->LimitStatus == 0 && !SettleClientStanding(request))
            request->LimitStatus = 503;
        else if (state == 3 && request->LimitStatus == 0)
            ReadRequestBody(request, limits, buffer, size, received, parsed);
    }
    if (request->LimitStatus) {
        AnswerLimit(request, request->LimitStatus);
    } else if ((state == 1 || state == 3) && request->Socket != -1 && *received > 0) {
        result = ProcessHttpRequest(request);
        if (DebugCategoryEnabled(DebugHttpSummary))
            TzkWexoDebugPrint("TzkWexoParseHttp[%d]: ProcessHttpRequest %s", request->Socket, CurrentTimeText());
    }
    if (DebugCategoryEnabled(DebugHttp | DebugHttpSummary))
        TzkWexoDebugPrint("TzkWexoParseHttp[%d]: done %s", request->Socket, CurrentTimeText());
    return result;
}
