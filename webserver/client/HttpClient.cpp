// Client requests by URL, the records and their accessors.
#include "webserver/client/HttpClient.h"

#include "webserver/client/CookieJar.h"
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpParse.h"
#include "webserver/core/LocalClientKey.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSPeerOwner.h"
#include "webserver/core/PoolText.h"
#include "webserver/core/WorkingSet.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

const char* const tag = "client";
constexpr const char* LoginPage = "/tzklogin.htm";

// Does nothing because ClientProcessUrl still reads Status and Location after the request and then
// frees the record itself.
void NothingToComplete(HTTPClient*) {}

// A URL goes into the request line as it stands: no blanks or control
// characters, which would split the line or add header lines.
bool FitForRequestLine(const char* url) {
    // Read as unsigned so that bytes from 0x80 up pass; as negative chars they would count as
    // control characters.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(url); *c; ++c)
        if (*c <= ' ' || *c == 0x7F)
            return false;
    return true;
}

// Tells the callback on a short-lived record that is never connected.
void ReportOnTemporary(WorkingSet* ws, uint32_t state, int error, HTTPClientCallback callback, void* userObject) {
    if (!callback)
        return;
    HTTPClient* client = NewHTTPClient(ws, 0);
    if (!client)
        return;
    client->Error = error;
    client->UserObject = userObject;
    client->Callback = callback;
    ReportClientState(client, state);
    TzkWexoClientFreeResources(client);
}

// Both sides are in network byte order. The loopback test is for the one standard address, not for
// the whole loopback network.
bool IsOwnAddress(const WorkingSet* ws, uint32_t address) {
    return address == htonl(INADDR_LOOPBACK) || address == ws->HostNetIp;
}

// Content-Length of the body: the body file's size when it opens, else the
// body's length.
void AddContentHeaders(HTTPClient* client, const char* contentType, const char* bodyFile, const char* body,
                       uint32_t bodyLength) {
    if (contentType)
        TzkWexoClientAddHeader(client, "Content-Type", contentType, nullptr);
    // Stays empty when there is neither an opened file nor a body, and then no Content-Length is
    // added. A file that opens wins over a body given along with it.
    char length[24] = "";
    int fd = bodyFile ? open(bodyFile, O_RDONLY | O_CLOEXEC) : -1;
    if (fd >= 0) {
        std::snprintf(length, sizeof length, "%ld", OSFileLength(fd));
        close(fd);
    } else if (body && bodyLength) {
        std::snprintf(length, sizeof length, "%u", bodyLength);
    }
    if (length[0])
        TzkWexoClientAddHeader(client, "Content-Length", length, nullptr);
}

// Only the beginning is compared, so /tzklogin.htm?x=1 counts as well, while a Location that
// starts with a scheme and host does not.
bool LoginLocation(const HTTPClient* client) {
    return client->Status == 302 && client->Location &&
           strncasecmp(client->Location, LoginPage, std::strlen(LoginPage)) == 0;
}

// A client call may connect to this server itself once: the permission is
// given as the call begins and taken back by its connection. A call that
// ends before it connects (a bad or too long URL) takes it back as it
// ends, or the next connection to this server, whoever makes it, would go
// through.
class SelfConnectionPermit {
public:
    explicit SelfConnectionPermit(WorkingSet* ws) : ws_(ws) { Set(true); }
    ~SelfConnectionPermit() {
        if (!used_)
            Set(false);
    }
    SelfConnectionPermit(const SelfConnectionPermit&) = delete;
    SelfConnectionPermit& operator=(const SelfConnectionPermit&) = delete;
    // The connection is being made: it takes the permission back itself.
    void Used() { used_ = true; }

private:
    void Set(bool allowed) { PermitSelfConnection(ws_, allowed); }
    WorkingSet* ws_;
    bool used_ = false;
};

}  // namespace

HTTPClient* NewHTTPClient(WorkingSet* ws, int tls) {
    if (!ws)
        return nullptr;
    // The allocation starts a new memory group, whose number is kept in the record so that its
    // later strings can join the same group.
    int root = ws->MemoryRoot;
    int group = MemoryGroupNew;
    HTTPClient* client =
        static_cast<HTTPClient*>(TzkWexoCallocMemory(&root, &group, 1, sizeof(HTTPClient), tag, __LINE__));
    if (!client)
        return nullptr;
    client->Size = sizeof(HTTPClient);
    client->MemoryGroup = group;
    // The record starts out zeroed, but 0 is a valid descriptor, so "none" has to be set as -1.
    client->Socket = client->ConnectedSocket = -1;
    client->CacheDescriptor = -1;
    client->ws = ws;
    // The proxy texts and the TLS context are taken under the section so that they cannot change
    // midway. The extra reference keeps the context alive should the working set let go of its
    // own.
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    client->ProxyUrl = TzkWexoDuplicateString(ws->ClientProxy, &root, &group, tag, __LINE__);
    client->ProxyText = TzkWexoDuplicateString(ws->ConfiguredProxy, &root, &group, tag, __LINE__);
    if (tls) {
        client->Tls = 1;
        client->TlsContext = ws->SSL_client_ctx;
        if (client->TlsContext)
            SSL_CTX_up_ref(client->TlsContext);
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return client;
}

// The state is stored first so that the callback can ask for it. Without a callback the answer is
// 1, which ClientProcessUrl takes as leave to go on.
int ReportClientState(HTTPClient* client, uint32_t state) {
    client->State = state;
    return client->Callback ? client->Callback(client) : 1;
}

// Runs one request from start to end in the calling thread: check the URL, create the record,
// choose proxy or direct, connect, check certificate and peer, build the headers, send, free. The
// callback hears of the stages in between. Apart from a too long URL and a login redirect, the
// result is ClientUrlProcessed even on failure, so details must be taken from the callback.
int ClientProcessUrl(WorkingSet* ws, const char* method, const char* url, const char* contentType, const char* bodyFile,
                     const char* body, uint32_t bodyLength, HTTPClientCallback callback, void* userObject) {
    if (!ws || !url || !method)
        return ClientUrlProcessed;
    SelfConnectionPermit permit(ws);
    if (std::strlen(url) > ClientUrlMost) {
        ReportOnTemporary(ws, ClientStateUrlTooLong, 1, callback, userObject);
        return ClientUrlTooLong;
    }
    uint32_t address = 0;
    unsigned port = ws->WBEMPort;
    const char* path = nullptr;
    // An unfit URL becomes scheme 0 and is reported as error 1; a negative result is passed on as
    // the error itself, and 2 selects TLS.
    int scheme = FitForRequestLine(url) ? ParseUrlScheme(url, &address, &port, &path) : 0;
    if (scheme <= 0) {
        ReportOnTemporary(ws, ClientStateBadUrl, scheme == 0 ? 1 : scheme, callback, userObject);
        return ClientUrlProcessed;
    }
    bool tls = scheme == 2;
    HTTPClient* client = NewHTTPClient(ws, tls);
    if (!client)
        return ClientUrlProcessed;
    int root = ws->MemoryRoot;
    client->FullUrl = TzkWexoDuplicateString(url, &root, &client->MemoryGroup, tag, __LINE__);
    client->Callback = callback;
    client->UserObject = userObject;
    // The callback's first chance to switch off the proxy or cookies or to ask for a key: the
    // proxy is looked at next, the flags after the connect. Its answer is not used here.
    ReportClientState(client, ClientStateCreated);

    const char* uri = path && *path ? path : "/";
    // The target is tested before it is overwritten. Through a proxy, address and port become the
    // proxy's, and the request line carries the whole URL instead of the path alone.
    if (client->ProxyUrl && !IsOwnAddress(ws, address)) {
        uint32_t proxyAddress = 0;
        unsigned proxyPort = ws->WBEMPort;
        if (ParseUrlScheme(client->ProxyUrl, &proxyAddress, &proxyPort, nullptr) != 0) {
            address = proxyAddress;
            port = proxyPort;
            uri = client->FullUrl;
        }
    }
    permit.Used();
    client = TzkWexoClientConnect(ws, client, address, port, tls);
    // The returned pointer has replaced the record, so after null there is nothing left here to
    // report on or free.
    if (!client)
        return ClientUrlProcessed;
    ReportClientState(client, ClientStateConnected);

    int accepted = 1;
    if (tls) {
        accepted = ClientVerifyCert(client);
        client->State = ClientStateCertificateChecked;
        // The callback is asked only once the check has passed: it can turn down an accepted
        // certificate but cannot overrule a failed check.
        if (accepted && callback)
            accepted = ReportClientState(client, ClientStateCertificateChecked);
    }
    // A key goes to no peer before the kernel showed it ours: without the
    // proof nothing of the request is sent.
    bool forwardingKey = (client->Flags & ClientFlagForwardingKey) && IsOwnAddress(ws, address) &&
                         ws->ForwardingSecret[0];
    // If a proxy was chosen, address is now the proxy's, so both keys are judged by the host
    // really connected to. This key goes to loopback only, the forwarding key to HostNetIp as
    // well.
    bool localKey = (client->Flags & ClientFlagLocalClientKey) && address == htonl(INADDR_LOOPBACK);
    // The peer's owner is looked up only when a key is due, so ordinary requests to other hosts do
    // not fail here.
    if (accepted && (forwardingKey || localKey) && !ClientPeerProvenOwn(client)) {
        if (DebugCategoryEnabled(DebugClient | DebugSecurity))
            TzkWexoDebugPrint("ClientProcessUrl: url<%s> - the peer is no process of this installation, no key sent\n",
                              url);
        accepted = 0;
    }
    int result = ClientUrlProcessed;
    if (!accepted) {
        ReportClientState(client, ClientStateAbandoned);
    } else {
        // Comes before the headers below, which add to the request it begins; sending closes the
        // sequence.
        ClientStartRequest(client, method, uri, "HTTP/1.0", NothingToComplete);
        if (client->Flags & ClientFlagNoCookie)
            TzkWexoClientAddHeader(client, "Tresko-WBEM-Flags", "NoCookie", nullptr);
        else
            TzkWexoClientManageCookie(client, nullptr);
        if (forwardingKey)
            TzkWexoClientAddHeader(client, ForwardingKeyHeader, ws->ForwardingSecret, nullptr);
        if (localKey) {
            // Read only after the peer was proven. An empty key adds no header, yet the request
            // still goes out.
            std::string key = ReadLocalClientKey(ws->StartupInfo->WBEMDirectory);
            if (!key.empty())
                TzkWexoClientAddHeader(client, LocalClientKeyHeader, key.c_str(), nullptr);
            // Wipes this copy before the string gives its memory back; unlike a plain memset, the
            // call is not optimized away.
            OPENSSL_cleanse(&key[0], key.size());
        }
        AddContentHeaders(client, contentType, bodyFile, body, bodyLength);
        TzkWexoClientSendRequest(client, body, bodyLength, bodyFile);
        if (LoginLocation(client)) {
            result = ClientLoginRequired;
            if (DebugCategoryEnabled(DebugClient | DebugSSLClient))
                TzkWexoDebugPrint("ClientProcessUrl: url<%s> - vek login required\n", url);
            ReportClientState(client, ClientStateLoginRequired);
        }
    }
    TzkWexoClientFreeResources(client);
    return result;
}

int WEXOClientGetUrl(WorkingSet* ws, const char* url, HTTPClientCallback callback, void* userObject) {
    if (!ws)
        return ClientUrlProcessed;
    return ClientProcessUrl(ws, "GET", url, nullptr, nullptr, nullptr, 0, callback, userObject);
}

int WEXOClientPostUrlEx(WorkingSet* ws, const char* url, const char* contentType, const char* bodyFile,
                        const char* body, uint32_t bodyLength, HTTPClientCallback callback, void* userObject) {
    if (!ws)
        return ClientUrlProcessed;
    return ClientProcessUrl(ws, "POST", url, contentType, bodyFile, body, bodyLength, callback, userObject);
}

uint32_t WEXOClientState(const HTTPClient* client) { return client ? client->State : 0; }
uint32_t WEXOClientStatus(const HTTPClient* client) { return client ? client->Status : 0; }
int WEXOClientError(const HTTPClient* client) { return client ? client->Error : 0; }
const char* WEXOClientCacheFileName(const HTTPClient* client) { return client ? client->CacheFile : nullptr; }
uint32_t WEXOClientContentLength(const HTTPClient* client) { return client ? client->ContentLength : 0; }
// In ClientStateConnectionEnded the answer is 0 even if CacheError is set.
int WEXOClientCacheError(const HTTPClient* client) {
    return client && client->State != ClientStateConnectionEnded ? client->CacheError : 0;
}
void* WEXOClientGetUserObject(const HTTPClient* client) { return client ? client->UserObject : nullptr; }

// Changes the header the record currently points at; with none current it returns 0 and leaves
// everything as it was.
int WEXOClientUpdateHeader(HTTPClient* client, const char* text) {
    if (!client || !text || !client->CurrentHeader)
        return 0;
    int root = client->ws->MemoryRoot;
    TzkWexoReplaceString(&client->CurrentHeader->Value, text, &root, &client->MemoryGroup, tag, __LINE__);
    return 1;
}

// Has an effect only before ClientProcessUrl looks at ProxyUrl, so it belongs in the callback's
// ClientStateCreated report.
void WEXOClientDisableProxy(HTTPClient* client) {
    if (client)
        FreeAndClear(&client->ProxyUrl, tag, __LINE__);
}

// Only notes the wish. ClientProcessUrl still requires an own address, a non-empty secret and a
// proven peer, and reads the flag after the connect and certificate steps.
void ClientSendForwardingKey(HTTPClient* client) {
    if (client)
        client->Flags |= ClientFlagForwardingKey;
}

bool ClientPeerProvenOwn(HTTPClient* client) {
    if (!client)
        return false;
    // -1 stands for an owner that could not be found, and is kept in PeerOwner so that
    // WEXOClientPeerOwner can tell it from a real user id.
    uid_t owner = static_cast<uid_t>(-1);
    if (OSTcpPeerIsOwnUser(client->Socket, &owner))
        return true;
    client->Error = ClientPeerNotOwnUser;
    client->PeerOwner = static_cast<uint32_t>(owner);
    return false;
}

// Answers only after a failed proof with a known owner. User id 0 is a valid answer, so success is
// told by the return value; on false, *owner is left untouched.
bool WEXOClientPeerOwner(const HTTPClient* client, uint32_t* owner) {
    if (!client || client->Error != ClientPeerNotOwnUser || client->PeerOwner == static_cast<uint32_t>(-1))
        return false;
    if (owner)
        *owner = client->PeerOwner;
    return true;
}

void ClientSendLocalClientKey(HTTPClient* client) {
    if (client)
        client->Flags |= ClientFlagLocalClientKey;
}

// Must be set before the headers are built; the jar is then not read for this request, and a
// NoCookie header is sent instead.
void WEXOClientDisableCookie(HTTPClient* client) {
    if (client)
        client->Flags |= ClientFlagNoCookie;
}
