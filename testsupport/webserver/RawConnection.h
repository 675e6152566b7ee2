// A client connection to a loopback port for tests of the server's
// connection handling: bytes out as they are given, over TLS once its
// handshake is made, the answer in, and whether the server ended the
// connection within a time.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class RawConnection {
public:
    // A receive buffer size other than 0 is set before the connect, so that
    // the server can have only so much on its way to a client that reads
    // nothing. A source address (another loopback address, "127.0.0.2")
    // makes the connection come from another client.
    explicit RawConnection(unsigned port, int receiveBuffer = 0, const char* from = nullptr) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && receiveBuffer > 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (fd_ >= 0 && from) {
            sockaddr_in source = {};
            source.sin_family = AF_INET;
            if (inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
                bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
                return;
        }
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() {
        if (tls_)
            SSL_free(tls_);
        if (context_)
            SSL_CTX_free(context_);
        if (fd_ >= 0)
            close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Connected() const { return connected_; }
    // The socket of a plain connection, no longer this one's: the caller
    // closes it.
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // The client side of a TLS handshake, without checking the server.
    // Reads afterwards do not wait for records that carry no data (the
    // session tickets of TLS 1.3). A pause makes the client slow to end its
    // handshake: it waits that long once the server's Finished came before
    // it sends its own, as a client on a loaded machine may.
    // A handshake begun with BeginTls goes on from where it is.
    bool StartTls(std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
        if (!tls_ && !MakeSession(pause))
            return false;
        if (SSL_connect(tls_) != 1) {
            ERR_clear_error();
            return false;
        }
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL, 0) | O_NONBLOCK);
        return true;
    }

    // Sends the ClientHello without waiting for the server's answer: the
    // server has a handshake to make, and StartTls ends it.
    bool BeginTls() {
        if (!MakeSession(std::chrono::milliseconds(0)))
            return false;
        int flags = fcntl(fd_, F_GETFL, 0);
        fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        int done = SSL_connect(tls_);
        bool sent = done == 1 || SSL_get_error(tls_, done) == SSL_ERROR_WANT_READ;
        ERR_clear_error();
        fcntl(fd_, F_SETFL, flags);
        return sent;
    }

    bool Send(const std::string& bytes) {
        if (tls_) {
            size_t sent = 0;
            while (sent < bytes.size()) {
                int n = SSL_write(tls_, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
                if (n > 0) {
                    sent += static_cast<size_t>(n);
                    continue;
                }
                int error = SSL_get_error(tls_, n);
                ERR_clear_error();
                if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ)
                    return false;
                pollfd entry = {fd_, static_cast<short>(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
                poll(&entry, 1, 1000);
            }
            return true;
        }
        return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // What comes until the server ends the connection or the time is up;
    // ended() tells which.
    std::string ReadAll(std::chrono::milliseconds limit) {
        std::string text;
        auto end = std::chrono::steady_clock::now() + limit;
        while (!ended_) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            if (!tls_ || SSL_pending(tls_) == 0) {
                pollfd entry = {fd_, POLLIN, 0};
                if (poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                    continue;
            }
            char buffer[4096];
            int n = tls_ ? SSL_read(tls_, buffer, sizeof buffer)
                         : static_cast<int>(recv(fd_, buffer, sizeof buffer, 0));
            if (n <= 0 && tls_ && SSL_get_error(tls_, n) == SSL_ERROR_WANT_READ) {
                ERR_clear_error();
                continue;
            }
            if (n <= 0) {
                closeNotify_ = tls_ && SSL_get_error(tls_, n) == SSL_ERROR_ZERO_RETURN;
                ERR_clear_error();
                ended_ = true;
            } else {
                text.append(buffer, static_cast<size_t>(n));
            }
        }
        return text;
    }
    // True once the server has ended the connection, waiting at most the
    // time given; what it sent meanwhile is dropped.
    bool EndedWithin(std::chrono::milliseconds limit) {
        ReadAll(limit);
        return ended_;
    }
    bool Ended() const { return ended_; }
    // True when the server sent something or ended the connection; nothing
    // is read or waited for.
    bool Readable() const {
        pollfd entry = {fd_, POLLIN, 0};
        return poll(&entry, 1, 0) > 0;
    }
    // True when the server ended the TLS session with its close_notify
    // before the connection ended (not a connection cut under the reply).
    bool EndedWithCloseNotify() const { return closeNotify_; }

private:
    bool MakeSession(std::chrono::milliseconds pause) {
        context_ = SSL_CTX_new(TLS_client_method());
        tls_ = context_ ? SSL_new(context_) : nullptr;
        pause_ = pause;
        if (tls_ && pause.count() > 0) {
            SSL_set_app_data(tls_, this);
            SSL_set_info_callback(tls_, PauseAfterServerFinished);
        }
        if (!tls_ || SSL_set_fd(tls_, fd_) != 1) {
            ERR_clear_error();
            return false;
        }
        return true;
    }
    static void PauseAfterServerFinished(const SSL* tls, int where, int) {
        auto* self = static_cast<RawConnection*>(SSL_get_app_data(tls));
        if (!(where & SSL_CB_CONNECT_LOOP) || SSL_get_state(tls) != TLS_ST_CR_FINISHED || self->pause_.count() <= 0)
            return;
        std::this_thread::sleep_for(self->pause_);
        self->pause_ = std::chrono::milliseconds(0);
    }

    int fd_ = -1;
    bool connected_ = false;
    bool ended_ = false;
    bool closeNotify_ = false;
    std::chrono::milliseconds pause_{0};
    SSL_CTX* context_ = nullptr;
    SSL* tls_ = nullptr;
};
