#include "ConnectionRefusal.h"

#include "DebugLog.h"
#include "OSSocketTimeouts.h"
#include "OSSockets.h"
#include "OSThreads.h"

#include <atomic>
#include <cstdio>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <string>
#include <sys/socket.h>

namespace {

constexpr int RefusalThreadMost = 4;
constexpr int RefusalMilliseconds = 2000;

std::atomic<int> refusalThreads{0};

std::string RefusalText() {
    const char* body = "<html><body><h2>503 Service Unavailable</h2></body></html>";
    char head[256];
    std::snprintf(head, sizeof head,
                  "HTTP/1.0 503 Service Unavailable\r\nRetry-After: %d\r\nContent-type: text/html\r\n"
                  "Content-length: %zu\r\nConnection: close\r\n\r\n",
                  RefusalRetrySeconds, std::char_traits<char>::length(body));
    return std::string(head) + body;
}

// What has arrived is read first, so that closing sends the client an end
// and not a reset that could overtake the answer.
void DrainPlain(int socket) {
    char buffer[4096];
    while (recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

struct TlsRefusal {
    int socket;
    SSL* tls;
};

void RefuseTls(void* argument) {
    TlsRefusal* refusal = static_cast<TlsRefusal*>(argument);
    OSSetSocketQuietLimit(refusal->socket, RefusalMilliseconds);
    SSL* tls = refusal->tls;
    if (SSL_set_fd(tls, refusal->socket) == 1 && SSL_accept(tls) == 1) {
        char buffer[4096];
        SSL_read(tls, buffer, sizeof buffer);
        std::string text = RefusalText();
        SSL_write(tls, text.data(), static_cast<int>(text.size()));
        SSL_shutdown(tls);
    }
    ERR_clear_error();
    SSL_free(tls);
    OSCloseSocket(refusal->socket);
    delete refusal;
    --refusalThreads;
}

}  // namespace

void RefuseConnection(int socket, SSL* tls) {
    if (DebugCategoryEnabled(DebugSocket | DebugHttp))
        TzkWexoDebugPrint("RefuseConnection[%d]: 503 %s\n", socket, tls ? "TLS" : "plain");
    if (!tls) {
        DrainPlain(socket);
        std::string text = RefusalText();
        ssize_t sent = send(socket, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        (void)sent;
        OSCloseSocket(socket);
        return;
    }
    if (++refusalThreads <= RefusalThreadMost) {
        TlsRefusal* refusal = new TlsRefusal{socket, tls};
        if (OSStartThread("RefuseConnection", RefuseTls, 0, refusal))
            return;
        delete refusal;
    }
    --refusalThreads;
    SSL_free(tls);
    OSCloseSocket(socket);
}
