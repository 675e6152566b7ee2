// A peer for client tests on a loopback port (an ephemeral one unless a
// port is given): it takes one
// connection at a time (plain, or TLS with a given certificate), records
// the request it reads (headers and a body of the Content-Length given)
// and answers with a fixed reply, then closes; or, when silent, never
// answers and holds the connection until the peer ends.
#pragma once

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs a one-thread server: the constructor binds and listens before it starts the thread, so a
// client may connect as soon as construction ends. Run then accepts, reads one request through
// ReadRequest, records it, and replies or holds the connection before it takes the next one. The
// test's thread shares the request list under a lock, and the connection count and stop flag as
// atomics. Wait polls in short slices so that the destructor's stop flag is noticed while nothing
// arrives.
class ScriptedPeer {
public:
    // An empty reply makes a silent peer. With a certificate the peer speaks
    // TLS, up to the given version when one is given.
    explicit ScriptedPeer(std::string reply, const std::string& certificatePem = "", const std::string& keyPem = "",
                          int maxVersion = 0, unsigned fixedPort = 0)
        : reply_(std::move(reply)) {
        if (!certificatePem.empty())
            context_ = MakeContext(certificatePem, keyPem, maxVersion);
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(fixedPort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // With fixedPort 0 the kernel picks the port at bind, so the number to publish has to be
        // read back from the socket.
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        listen(listener_, 8);
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedPeer() {
        // The thread uses the listener and the context, so it is joined before either is released.
        // SSL_CTX_free accepts the null context of a plain peer.
        stop_ = true;
        thread_.join();
        close(listener_);
        SSL_CTX_free(context_);
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // Returns a copy taken under the lock, as the thread may append meanwhile.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> hold(lock_);
        return requests_;
    }
    int Connections() const { return connections_; }

    unsigned port = 0;

private:
    static SSL_CTX* MakeContext(const std::string& certificatePem, const std::string& keyPem, int maxVersion) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (maxVersion) {
            // Level 0 lets OpenSSL accept old protocol versions and weak ciphers and keys, which
            // higher levels refuse. It is set before the certificate is loaded because the level
            // is checked there too. A minimum version of 0 means the lowest one the library
            // supports.
            SSL_CTX_set_security_level(context, 0);
            SSL_CTX_set_cipher_list(context, "DEFAULT@SECLEVEL=0");
            SSL_CTX_set_min_proto_version(context, 0);
            SSL_CTX_set_max_proto_version(context, maxVersion);
        }
        BIO* bio = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
        X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        bio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        SSL_CTX_use_certificate(context, certificate);
        SSL_CTX_use_PrivateKey(context, key);
        // The context holds its own references by now, so these only drop the local ones.
        X509_free(certificate);
        EVP_PKEY_free(key);
        return context;
    }

    // True when fd has input or has been closed by the other side, false once the peer is
    // stopping. Each poll lasts at most 20 ms, which bounds how late a stop is seen here.
    bool Wait(int fd) {
        while (!stop_) {
            pollfd waiting = {fd, POLLIN, 0};
            if (poll(&waiting, 1, 20) > 0)
                return true;
        }
        return false;
    }

    // Only plain sockets are polled first: OpenSSL may already hold decrypted bytes that poll on
    // the descriptor can't show. A stop during the wait returns 0, which callers treat like a
    // closed connection.
    int Read(int fd, SSL* tls, char* buffer, int size) {
        if (!tls && !Wait(fd))
            return 0;
        return tls ? SSL_read(tls, buffer, size) : static_cast<int>(recv(fd, buffer, static_cast<size_t>(size), 0));
    }

    // Returns whatever has arrived if the connection ends early, so a recorded request may be
    // partial or empty.
    std::string ReadRequest(int fd, SSL* tls) {
        std::string request;
        char buffer[4096];
        size_t end = std::string::npos;
        while ((end = request.find("\r\n\r\n")) == std::string::npos) {
            int n = Read(fd, tls, buffer, sizeof buffer);
            if (n <= 0)
                return request;
            request.append(buffer, static_cast<size_t>(n));
        }
        size_t body = 0;
        size_t at = 0;
        // Each pass steps past a line end and tests the header that follows, which skips the
        // request line. For "POST / HTTP/1.1", "Content-Length: 5" and the blank line, the first
        // line end is at 15, the header at 17 and end is 34. The name match ignores case, a
        // repeated header's last value wins, and without one the body length stays 0.
        while ((at = request.find("\r\n", at)) != std::string::npos && at < end) {
            at += 2;
            if (strncasecmp(request.c_str() + at, "Content-Length:", 15) == 0)
                body = std::strtoul(request.c_str() + at + 15, nullptr, 10);
        }
        // The 4 is the blank line's own bytes: in the example above, reading goes on until 34 + 4
        // + 5 = 43 bytes are there. Body bytes that came along with the headers already count.
        while (request.size() < end + 4 + body) {
            int n = Read(fd, tls, buffer, sizeof buffer);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<size_t>(n));
        }
        return request;
    }

    void Run() {
        while (Wait(listener_)) {
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            // Counted before the handshake, so a client that fails TLS raises Connections() but
            // leaves no entry in Requests().
            ++connections_;
            SSL* tls = nullptr;
            if (context_) {
                tls = SSL_new(context_);
                SSL_set_fd(tls, fd);
                if (SSL_accept(tls) <= 0) {
                    SSL_free(tls);
                    close(fd);
                    continue;
                }
            }
            std::string request = ReadRequest(fd, tls);
            {
                // Recorded before the reply goes out, so a client that has its answer finds its
                // request in the list.
                std::lock_guard<std::mutex> hold(lock_);
                requests_.push_back(request);
            }
            if (reply_.empty()) {
                // Silent: hold the connection until the client ends it.
                char byte;
                // Peeking sees the client's close as 0 without consuming data. Unread bytes would
                // make Wait return at once each time, and the sleep keeps that from becoming a
                // busy loop.
                while (Wait(fd) && recv(fd, &byte, 1, MSG_PEEK) > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            } else if (tls) {
                SSL_write(tls, reply_.data(), static_cast<int>(reply_.size()));
                // Sends close_notify, so the client sees an orderly end of the TLS session rather
                // than a cut connection.
                SSL_shutdown(tls);
            } else {
                send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            }
            SSL_free(tls);
            close(fd);
        }
    }

    std::string reply_;
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread thread_;
};
