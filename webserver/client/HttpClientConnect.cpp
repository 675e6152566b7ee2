// Connecting a client request, judging the server certificate, and ending
// the request.
#include "webserver/client/ClientTimeouts.h"
#include "webserver/core/DebugLog.h"
#include "webserver/client/HttpClient.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSSocketTimeouts.h"
#include "webserver/os/OSSockets.h"
#include "webserver/core/PoolText.h"
#include "webserver/core/TempFiles.h"
#include "webserver/core/UniqueNames.h"
#include "webserver/core/WorkingSet.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The working set whose server this thread's client call may connect to
// once (PermitSelfConnection); none without such a call.
thread_local const WorkingSet* selfConnectionPermit = nullptr;

const char* const tag = "client";
constexpr int CommonNameMost = 256;

// The error of a failed socket call: the layer's judgement, or errno when
// the layer counts it as none, so that a failure never reads as success.
int SocketError(const char* name) {
    // errno is read first because the reporting call may change it. With errno at ECONNREFUSED and
    // a judgement of 0 the result is ECONNREFUSED; with both 0 it is EIO, so a caller can treat
    // any result as the failure.
    int error = errno;
    int reported = OSReportError(name);
    return reported ? reported : (error ? error : EIO);
}

std::string AddressText(uint32_t address, unsigned port) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&address);
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d:%u", b[0], b[1], b[2], b[3], port);
    return text;
}

// "<cache>/<pid>-<unique>.tmp" that does not exist yet.
void ChooseCacheFile(HTTPClient* client) {
    WorkingSet* ws = client->ws;
    std::string directory = ws->ClientCache ? ws->ClientCache : ".";
    std::string path;
    struct stat information;
    // The name is only picked here, nothing is created. A failing stat ends the loop whatever its
    // reason, so the name is a proposal; the exclusive open in OpenCacheFile settles whether it is
    // really free.
    do {
        path = directory + "/" + OwnedFileName() + ".tmp";
    } while (stat(path.c_str(), &information) == 0);
    int root = ws->MemoryRoot;
    TzkWexoReplaceString(&client->CacheFile, path.c_str(), &root, &client->MemoryGroup, tag, __LINE__);
}

// The host of an "https://" URL, up to ':', '/' or the end.
std::string UrlHost(const char* url) {
    if (!url)
        return "";
    const char* host = url;
    if (strncasecmp(url, "https://", 8) == 0)
        host = url + 8;
    else if (strncasecmp(url, "http://", 7) == 0)
        host = url + 7;
    return std::string(host, std::strcspn(host, ":/"));
}

bool IsNumericHost(const std::string& host) {
    in_addr unused;
    return inet_pton(AF_INET, host.c_str(), &unused) == 1;
}

// Returns 0 or the value for the client's Error. It does not judge the certificate, which is left
// to ClientVerifyCert, and it frees nothing on failure: the TLS object stays in the record for
// TzkWexoClientFreeResources.
int Handshake(HTTPClient* client) {
    client->TlsConnection = client->TlsContext ? SSL_new(client->TlsContext) : nullptr;
    if (!client->TlsConnection) {
        TzkWexoDebugPrint("TzkWexoClientConnect[%d]: SSL_new failed\n", client->Socket);
        return ClientNoTlsObject;
    }
    SSL* tls = client->TlsConnection;
    SSL_set_fd(tls, client->Socket);
    std::string host = UrlHost(client->FullUrl);
    // The server name extension carries host names only, not address literals, and it must be set
    // before SSL_connect because it travels in the first handshake message.
    if (!host.empty() && !IsNumericHost(host))
        SSL_set_tlsext_host_name(tls, host.c_str());
    int rc = SSL_connect(tls);
    if (rc <= 0) {
        // SSL_get_error consults the thread's OpenSSL error queue, so it has to run before the
        // queue is cleared. The clearing keeps this failure from being blamed on the thread's next
        // TLS call.
        int error = SSL_get_error(tls, rc);
        ERR_clear_error();
        TzkWexoDebugPrint("TzkWexoClientConnect[%d]: SSL(%lx) connect error %d\n", client->Socket,
                          reinterpret_cast<unsigned long>(tls), rc);
        return error ? error : EPROTO;
    }
    if (DebugCategoryEnabled(DebugSSLClient)) {
        unsigned long id = reinterpret_cast<unsigned long>(tls);
        TzkWexoDebugPrint("TzkWexoClientConnect[%d]: SSL(%lx) connection version %s\n", client->Socket, id,
                          SSL_get_version(tls));
        SSL_SESSION* session = SSL_get_session(tls);
        unsigned int length = 0;
        const unsigned char* sessionId = session ? SSL_SESSION_get_id(session, &length) : nullptr;
        std::string idText;
        for (unsigned int n = 0; sessionId && n < length; ++n) {
            char digits[4];
            std::snprintf(digits, sizeof digits, "%02X", sessionId[n]);
            idText += digits;
        }
        TzkWexoDebugPrint("TzkWexoClientConnect[%d]: SSL(%lx) session id <%s> length=%d, not_resumable %d\n",
                          client->Socket, id, idText.c_str(), static_cast<int>(length),
                          session ? !SSL_SESSION_is_resumable(session) : 1);
        const SSL_CIPHER* cipher = SSL_get_current_cipher(tls);
        int algorithmBits = 0;
        int bits = SSL_CIPHER_get_bits(cipher, &algorithmBits);
        TzkWexoDebugPrint("TzkWexoClientConnect[%d]: SSL(%lx) cipher %s v%s effective bits %d, cipher bits %d\n",
                          client->Socket, id, SSL_CIPHER_get_name(cipher), SSL_CIPHER_get_version(cipher), bits,
                          algorithmBits);
    }
    return 0;
}

}  // namespace

// The permission has two parts: a flag in the working set, which other threads can see, and a
// pointer that belongs to the calling thread. TzkWexoClientConnect goes by the pointer.
void PermitSelfConnection(WorkingSet* ws, bool allowed) {
    // Another thread's permission is not this thread's to take back.
    if (!ws || (!allowed && selfConnectionPermit != ws))
        return;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (allowed)
        ws->Flags |= WsClientRequestMade;
    else
        ws->Flags &= ~WsClientRequestMade;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    selfConnectionPermit = allowed ? ws : nullptr;
}

// A refused self connection and a failed connect or handshake both free the record, so a caller
// must go on with the returned pointer, not the one it passed in. The tls argument is used only
// for a record made here; whether a handshake follows is decided by the record's own Tls.
HTTPClient* TzkWexoClientConnect(WorkingSet* ws, HTTPClient* client, uint32_t address, unsigned port, int tls) {
    if (!ws)
        return nullptr;
    // The defaults are filled in before the self test, so address 0 with port 0 counts as this
    // server and is refused without a permission.
    if (address == 0)
        address = ws->HostNetIp;
    if (port == 0)
        port = CurrentPort(ws);
    // The permission of this thread's client call, used up by this
    // connection whatever it reaches.
    bool permitted = selfConnectionPermit == ws;
    // PermitSelfConnection enters the working set section itself, hence the call before that
    // section is entered below. The answer is kept in permitted, since the pointer is cleared by
    // then.
    if (permitted)
        PermitSelfConnection(ws, false);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool self = (address == ws->HostNetIp || address == htonl(INADDR_LOOPBACK)) && port == CurrentPort(ws) &&
                !permitted;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (self) {
        if (DebugCategoryEnabled(DebugClient))
            TzkWexoDebugPrint("TzkWexoClientConnect: %s is this server\n", AddressText(address, port).c_str());
        if (client)
            TzkWexoClientFreeResources(client);
        return nullptr;
    }
    if (!client)
        client = NewHTTPClient(ws, tls);
    if (!client)
        return nullptr;
    client->Address = address;
    client->Port = static_cast<uint16_t>(port);
    ChooseCacheFile(client);

    ClientTimeouts timeouts = GetClientTimeouts();
    int error = 0;
    client->Socket = OSSocket(AF_INET, SOCK_STREAM, 0);
    if (client->Socket < 0) {
        error = SocketError("socket");
        client->Socket = -1;
    } else {
        // Set before connecting, so the limit already holds while the handshake reads from the
        // socket.
        OSSetSocketQuietLimit(client->Socket, timeouts.ReadMilliseconds);
        sockaddr_in target = {};
        target.sin_family = AF_INET;
        target.sin_port = OSHostToNetworkShort(static_cast<uint16_t>(port));
        target.sin_addr.s_addr = address;
        if (OSConnectWithin(client->Socket, reinterpret_cast<sockaddr*>(&target), sizeof target,
                            timeouts.ConnectMilliseconds) != 0) {
            error = SocketError("connect");
        } else {
            client->ConnectedSocket = client->Socket;
            if (DebugCategoryEnabled(DebugClient | DebugSSLClient))
                TzkWexoDebugPrint("TzkWexoClientConnect[%d]: connected %s %s", client->Socket,
                                  AddressText(address, port).c_str(), CurrentTimeText());
            if (client->Tls)
                error = Handshake(client);
        }
    }
    // Failures of socket, connect and handshake meet here. Error is stored before the report so
    // that the callback can read it; the record is gone right after, so the callback has to copy
    // what it wants to keep.
    if (error) {
        client->Error = error;
        TzkWexoDebugPrint("TzkWexoClientConnect[%d]: %s not connected error %08X %s", client->Socket,
                          AddressText(address, port).c_str(), static_cast<unsigned>(error), CurrentTimeText());
        // The caller's callback learns that the request ended, and why.
        ReportClientState(client, ClientStateAbandoned);
        TzkWexoClientFreeResources(client);
        return nullptr;
    }
    return client;
}

// Asks two questions in turn: does the certificate verify, and does its common name equal the
// URL's host. The callback may overrule either one; without a callback a failed check refuses. The
// name is looked at only when the first question was passed.
int ClientVerifyCert(HTTPClient* client) {
    SSL* tls = client->TlsConnection;
    // SSL_get1_peer_certificate hands over a reference, released at the end. A missing certificate
    // is refused without asking the callback; this test must come first because
    // SSL_get_verify_result also reports X509_V_OK when the peer sent none.
    X509* certificate = tls ? SSL_get1_peer_certificate(tls) : nullptr;
    if (!certificate)
        return 0;
    unsigned long id = reinterpret_cast<unsigned long>(tls);
    int accepted = 1;
    long verification = SSL_get_verify_result(tls);
    if (verification != X509_V_OK) {
        accepted = client->Callback ? ReportClientState(client, ClientStateCertificateUnverified) : 0;
        if (DebugCategoryEnabled(DebugSSLClient))
            TzkWexoDebugPrint(
                "ClientVerifyCert[%d]: SSL client (%lx) internal cert verification failed %d, user OK %d\n",
                client->Socket, id, static_cast<int>(verification), accepted);
    }
    if (accepted) {
        char name[CommonNameMost + 1] = "";
        int length = X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name, sizeof name);
        std::string host = UrlHost(client->FullUrl);
        // A name with an embedded NUL is shorter than its length: no match.
        bool same = length > 0 && static_cast<size_t>(length) == std::strlen(name) &&
                    static_cast<size_t>(length) == host.size() && strcasecmp(name, host.c_str()) == 0;
        if (!same) {
            accepted = client->Callback ? ReportClientState(client, ClientStateCertificateNameMismatch) : 0;
            if (DebugCategoryEnabled(DebugSSLClient))
                TzkWexoDebugPrint(
                    "ClientVerifyCert[%d]: SSL client (%lx) cert name/host mismatch %s / %s, user OK %d\n",
                    client->Socket, id, name, host.c_str(), accepted);
        }
    }
    X509_free(certificate);
    return accepted;
}

// The order matters: the TLS shutdown writes to the socket, so it precedes the close, and the pool
// group holding the record itself is cleared last. After this call no pointer into the record may
// be used.
void TzkWexoClientFreeResources(HTTPClient* client) {
    if (!client)
        return;
    WorkingSet* ws = client->ws;
    if (client->TlsConnection) {
        if (DebugCategoryEnabled(DebugSSLClient))
            TzkWexoDebugPrint("TzkWexoClientFreeResources[%d]: shutting down & freeing SSL object (%lx)\n",
                              client->Socket, reinterpret_cast<unsigned long>(client->TlsConnection));
        // Only while the socket is ours: a closed descriptor may already
        // belong to someone else.
        if (client->Socket != -1)
            SSL_shutdown(client->TlsConnection);
        SSL_free(client->TlsConnection);
        client->TlsConnection = nullptr;
        ERR_clear_error();
    }
    if (client->Socket != -1) {
        OSCloseSocket(client->Socket);
        if (DebugCategoryEnabled(DebugTiming))
            TzkWexoDebugPrint("TzkWexoClientFreeResources[%d]: socket closed %s", client->Socket, CurrentTimeText());
        client->Socket = -1;
    }
    if (client->CacheDescriptor >= 0) {
        close(client->CacheDescriptor);
        client->CacheDescriptor = -3;
    }
    if (client->TlsContext)
        SSL_CTX_free(client->TlsContext);
    TzkWexoClearPool(ws->MemoryRoot, client->MemoryGroup, tag, __LINE__);
}
