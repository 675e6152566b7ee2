// TLS handshakes of connections in an accept thread's wait set, over
// loopback sockets from other loopback addresses (clients that are not the
// instance's own): a handshake held up in its key exchange keeps neither
// the accept thread nor another client waiting, and a handshake whose
// server side must wait for room to send goes on once there is room.
#include "testsupport/webserver/ScratchWorkingSet.h"
#include "testsupport/webserver/ServerFixture.h"
#include "testsupport/webserver/TestCertificates.h"
#include "webserver/http/ConnectionLimits.h"
#include "webserver/http/HandshakeWorkers.h"
#include "webserver/http/WaitingConnections.h"
#include "webserver/os/OSSockets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A generous bound on waits for a state: far above what any machine takes.
constexpr seconds StateLimit{20};

// The server's context, which the sessions of the wait set come from.
SSL_CTX* serverContext = nullptr;

SSL* NewSession(WorkingSet*) { return SSL_new(serverContext); }

// The answer every admitted request gets, over its session.
const std::string answer = "HTTP/1.0 200 OK\r\n\r\nserved";

bool Answer(WorkingSet*, int socket, const sockaddr_in&, int64_t, const std::string& head, SSL* tls) {
    if (tls && head.find("\r\n\r\n") != std::string::npos)
        SSL_write(tls, answer.data(), static_cast<int>(answer.size()));
    ERR_clear_error();
    SSL_free(tls);
    close(socket);
    return true;
}

SSL_CTX* MakeServerContext(int chainCopies) {
    static const TestPem pem = MakeTestCertificate(2048, EVP_sha256(), "localhost", "handshake test");
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    BIO* memory = BIO_new_mem_buf(pem.certificate.data(), static_cast<int>(pem.certificate.size()));
    X509* certificate = PEM_read_bio_X509(memory, nullptr, nullptr, nullptr);
    BIO_free(memory);
    memory = BIO_new_mem_buf(pem.key.data(), static_cast<int>(pem.key.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(memory, nullptr, nullptr, nullptr);
    BIO_free(memory);
    SSL_CTX_use_certificate(context, certificate);
    SSL_CTX_use_PrivateKey(context, key);
    for (int n = 0; n < chainCopies; ++n)
        SSL_CTX_add1_chain_cert(context, certificate);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return context;
}

// A listener on a free loopback port and an accept loop over a wait set,
// as the TLS accept thread runs it. Its connections wait up to a minute
// (idle and head), far beyond what a test takes on a loaded machine.
class AcceptLoop {
public:
    explicit AcceptLoop(int sendBuffer = 0) {
        OSIgnoreBrokenPipe();  // as the server does
        SetConnectionLimits({60000, 60000, 0, 0, 0, 0, 0});
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Accepted connections take the listener's send buffer.
        if (sendBuffer > 0)
            setsockopt(listener_, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 4096) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            WaitingConnections waiting(scratch_.ws, Answer, NewSession);
            while (!stop_) {
                if (!waiting.Wait(listener_, 50)) {
                    if (waiting.Ended())
                        break;
                    continue;
                }
                sockaddr_in peer = {};
                int error = 0;
                int connection = waiting.Accept(listener_, &peer, &error);
                if (connection >= 0)
                    waiting.Add(connection, peer);
            }
        });
    }
    ~AcceptLoop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        close(listener_);
        SetConnectionLimits({});
    }
    unsigned Port() const { return port_; }

private:
    ScratchWorkingSet scratch_;
    int listener_ = -1;
    unsigned port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A client socket from the given loopback address to the port, with the
// given receive buffer (0: the system's).
int Connect(unsigned port, const char* from, int receiveBuffer = 0) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    timeval limit = {static_cast<time_t>(StateLimit.count()), 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in source = {};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A TLS client on a connected socket; the server is not checked.
class TlsClient {
public:
    explicit TlsClient(int fd) : fd_(fd) {
        context_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_max_cert_list(context_, 1 << 20);
        tls_ = SSL_new(context_);
        SSL_set_fd(tls_, fd_);
    }
    ~TlsClient() {
        SSL_free(tls_);
        SSL_CTX_free(context_);
        if (fd_ >= 0)
            close(fd_);
    }
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // Sends the ClientHello only (the socket does not wait meanwhile).
    void Hello() {
        int flags = fcntl(fd_, F_GETFL, 0);
        fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        SSL_connect(tls_);
        ERR_clear_error();
        fcntl(fd_, F_SETFL, flags);
    }
    // The handshake made to its end, a request sent and the whole answer
    // read; empty when any of it failed.
    std::string Fetch() {
        std::string text;
        if (SSL_connect(tls_) != 1) {
            ERR_clear_error();
            return text;
        }
        const std::string request = "GET /test/hello.txt HTTP/1.0\r\n\r\n";
        if (SSL_write(tls_, request.data(), static_cast<int>(request.size())) <= 0) {
            ERR_clear_error();
            return text;
        }
        char buffer[4096];
        for (int n; (n = SSL_read(tls_, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        ERR_clear_error();
        return text;
    }
    int Descriptor() const { return fd_; }

private:
    int fd_;
    SSL_CTX* context_ = nullptr;
    SSL* tls_ = nullptr;
};

// Handshakes of clients from 127.0.0.3 are held in their key exchange (a
// ClientHello callback waits) until released: as a handshake of costly
// keys would take a thread's time.
std::mutex heldLock;
std::condition_variable heldChange;
int heldNow = 0;
bool released = false;

int HoldSomeClients(SSL* tls, int*, void*) {
    sockaddr_in peer = {};
    socklen_t length = sizeof peer;
    getpeername(SSL_get_fd(tls), reinterpret_cast<sockaddr*>(&peer), &length);
    if (peer.sin_addr.s_addr != inet_addr("127.0.0.3"))
        return SSL_CLIENT_HELLO_SUCCESS;
    std::unique_lock<std::mutex> hold(heldLock);
    ++heldNow;
    heldChange.notify_all();
    heldChange.wait(hold, [] { return released; });
    --heldNow;
    return SSL_CLIENT_HELLO_SUCCESS;
}

int Held() {
    std::lock_guard<std::mutex> hold(heldLock);
    return heldNow;
}

// Lets the held handshakes go on whichever way the test ends.
struct Release {
    ~Release() {
        std::lock_guard<std::mutex> hold(heldLock);
        released = true;
        heldChange.notify_all();
    }
};

TEST(WaitingHandshake, HandshakesHeldUpInTheirKeyExchangeKeepNoOtherClientWaiting) {
    serverContext = MakeServerContext(0);
    SSL_CTX_set_client_hello_cb(serverContext, HoldSomeClients, nullptr);
    released = false;
    {
        AcceptLoop loop;
        ASSERT_NE(loop.Port(), 0u);
        Release release;
        // Every handshake thread but one held, and a crowd of handshakes
        // stalled half-way (half a ClientHello, then nothing), from twenty
        // addresses: each within the steps one address may queue.
        constexpr int heldCount = static_cast<int>(HandshakeThreads) - 1;
        std::vector<std::unique_ptr<TlsClient>> held;
        for (int n = 0; n < heldCount; ++n) {
            held.emplace_back(new TlsClient(Connect(loop.Port(), "127.0.0.3")));
            held.back()->Hello();
        }
        std::vector<int> stalled;
        const char halfHello[] = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03";
        for (int n = 0; n < 200; ++n) {
            stalled.push_back(Connect(loop.Port(), ("127.0.4." + std::to_string(1 + n % 20)).c_str()));
            ASSERT_GE(stalled.back(), 0);
            ASSERT_EQ(send(stalled.back(), halfHello, sizeof halfHello - 1, MSG_NOSIGNAL),
                      static_cast<ssize_t>(sizeof halfHello - 1));
        }
        ASSERT_TRUE(Eventually([] { return Held() >= 1; }, StateLimit));
        // The good client's handshake and page while those are under way.
        TlsClient good(Connect(loop.Port(), "127.0.0.2"));
        EXPECT_EQ(good.Fetch(), answer);
        EXPECT_TRUE(Eventually([] { return Held() == heldCount; }, StateLimit)) << Held();
        EXPECT_EQ(Held(), heldCount);
        for (int fd : stalled) {
            char byte = 0;
            EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), -1) << "a stalled handshake was ended early";
            close(fd);
        }
    }
    SSL_CTX_free(serverContext);
    serverContext = nullptr;
}

TEST(WaitingHandshake, AHandshakeThatMustWaitForRoomToSendGoesOnOnceThereIsRoom) {
    // The server's first flight (a long certificate chain) is many times what
    // the two sockets' buffers hold.
    serverContext = MakeServerContext(64);
    {
        AcceptLoop loop(4096);
        ASSERT_NE(loop.Port(), 0u);
        TlsClient client(Connect(loop.Port(), "127.0.0.2", 4096));
        ASSERT_GE(client.Descriptor(), 0);
        client.Hello();
        // The client reads nothing until the server's bytes stop coming: its
        // side then waits for room to send the rest.
        int queued = -1;
        ASSERT_TRUE(Eventually(
            [&] {
                int now = 0;
                ioctl(client.Descriptor(), FIONREAD, &now);
                bool still = now > 0 && now == queued;
                queued = now;
                if (!still)
                    std::this_thread::sleep_for(milliseconds(100));
                return still;
            },
            StateLimit));
        EXPECT_EQ(client.Fetch(), answer);
    }
    SSL_CTX_free(serverContext);
    serverContext = nullptr;
}

}  // namespace
