// A program of another user on a port of this machine: a child process
// that drops to the user `nobody` before it makes its listening socket (the
// kernel then shows every connection to it as that user's), answers each
// request head with a fixed reply, and hands every byte it read to the
// test. Dropping to another user needs root's rights: `running` is false
// without them (OtherUserListener::Possible says why).
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class OtherUserListener {
public:
    // The user `nobody`, or 65534 where the system names none.
    static uid_t NobodyUid() {
        const passwd* entry = getpwnam("nobody");
        return entry ? entry->pw_uid : 65534;
    }
    static gid_t NobodyGid() {
        const passwd* entry = getpwnam("nobody");
        return entry ? entry->pw_gid : 65534;
    }
    // Empty when a child may drop to `nobody` here, else why not.
    static std::string Possible() {
        if (geteuid() != 0)
            return "dropping to the user nobody needs root's rights";
        if (NobodyUid() == 0)
            return "the user nobody is root here";
        return "";
    }

    // Listens on 127.0.0.1 `port` (0: one the system picks) as `nobody`;
    // answers `reply` to each request head (none: reads and never answers).
    OtherUserListener(unsigned port, std::string reply) {
        if (!Possible().empty())
            return;
        int data[2], ready[2], stop[2];
        if (pipe2(data, O_CLOEXEC) != 0)
            return;
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0)
            return;
        child_ = fork();
        if (child_ == 0) {
            close(data[0]);
            close(ready[0]);
            close(stop[1]);
            _exit(Serve(port, reply, data[1], ready[1], stop[0]));
        }
        close(data[1]);
        close(ready[1]);
        close(stop[0]);
        stop_ = stop[1];
        data_ = data[0];
        uint16_t bound = 0;
        running = child_ > 0 && read(ready[0], &bound, sizeof bound) == static_cast<ssize_t>(sizeof bound);
        close(ready[0]);
        this->port = bound;
        if (running)
            reader_ = std::thread([this] { Collect(); });
    }
    ~OtherUserListener() { Stop(); }
    OtherUserListener(const OtherUserListener&) = delete;
    OtherUserListener& operator=(const OtherUserListener&) = delete;

    // Ends the child once it has read what its connections still hold.
    void Stop() {
        if (stop_ >= 0) {
            close(stop_);
            stop_ = -1;
        }
        if (child_ > 0) {
            int status = 0;
            waitpid(child_, &status, 0);
            child_ = -1;
        }
        if (reader_.joinable())
            reader_.join();
        if (data_ >= 0) {
            close(data_);
            data_ = -1;
        }
    }
    // Every byte the child read so far, all its connections in a row.
    std::string Read() {
        std::lock_guard<std::mutex> hold(lock_);
        return bytes_;
    }
    int Connections() const { return connections_.load(); }

    bool running = false;
    unsigned port = 0;

private:
    static int Serve(unsigned port, const std::string& reply, int data, int ready, int stop) {
        // Nothing of the test's own (its servers' sockets) stays open here.
        for (int fd = 3; fd < 4096; ++fd)
            if (fd != data && fd != ready && fd != stop)
                close(fd);
        if (setgroups(0, nullptr) != 0 || setresgid(NobodyGid(), NobodyGid(), NobodyGid()) != 0 ||
            setresuid(NobodyUid(), NobodyUid(), NobodyUid()) != 0)
            return 2;
        int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int on = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return 3;
        uint16_t bound = ntohs(address.sin_port);
        if (write(ready, &bound, sizeof bound) != static_cast<ssize_t>(sizeof bound))
            return 4;
        close(ready);
        struct Connection {
            int fd;
            std::string head;
            bool answered;
        };
        std::vector<Connection> open;
        for (bool stopping = false; !stopping;) {
            std::vector<pollfd> waits = {{stop, POLLIN, 0}, {listener, POLLIN, 0}};
            for (const Connection& c : open)
                waits.push_back({c.fd, POLLIN, 0});
            if (poll(waits.data(), waits.size(), -1) < 0 && errno != EINTR)
                return 5;
            stopping = waits[0].revents != 0;
            // On the stop, every connection still waiting in the queue is
            // taken too, so that nothing sent to the port goes unread.
            if (stopping)
                fcntl(listener, F_SETFL, O_NONBLOCK);
            while ((waits[1].revents & POLLIN) || stopping) {
                int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    break;
                open.push_back({fd, "", false});
                char mark = 'C';
                if (write(data, &mark, 1) != 1)
                    return 6;
                if (!stopping)
                    break;
            }
            // The connections polled are the first ones of the list (one
            // accepted in this round comes after them).
            size_t polled = waits.size() - 2;
            for (size_t n = 0; n < open.size();) {
                Connection& c = open[n];
                bool readable = n < polled && waits[n + 2].revents != 0;
                bool ended = false;
                // On the stop, what the connection still holds is read
                // without waiting.
                while (readable || stopping) {
                    char buffer[4096];
                    ssize_t got = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (got <= 0) {
                        ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                        break;
                    }
                    c.head.append(buffer, static_cast<size_t>(got));
                    if (!Pass(data, buffer, static_cast<size_t>(got)))
                        return 7;
                }
                if (!c.answered && !reply.empty() && c.head.find("\r\n\r\n") != std::string::npos) {
                    c.answered = true;
                    send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                    ended = true;
                }
                if (ended || stopping) {
                    close(c.fd);
                    open.erase(open.begin() + static_cast<long>(n));
                } else {
                    ++n;
                }
            }
        }
        return 0;
    }
    // Each piece read goes to the test as 'D', its length and its bytes.
    static bool Pass(int data, const char* bytes, size_t length) {
        uint32_t size = static_cast<uint32_t>(length);
        char mark = 'D';
        return write(data, &mark, 1) == 1 && write(data, &size, sizeof size) == static_cast<ssize_t>(sizeof size) &&
               write(data, bytes, length) == static_cast<ssize_t>(length);
    }
    bool ReadAll(void* into, size_t length) {
        char* at = static_cast<char*>(into);
        while (length) {
            ssize_t got = read(data_, at, length);
            if (got <= 0)
                return false;
            at += got;
            length -= static_cast<size_t>(got);
        }
        return true;
    }
    void Collect() {
        for (char mark; ReadAll(&mark, 1);) {
            if (mark == 'C') {
                ++connections_;
                continue;
            }
            uint32_t size = 0;
            if (!ReadAll(&size, sizeof size))
                return;
            std::string piece(size, '\0');
            if (!ReadAll(&piece[0], size))
                return;
            std::lock_guard<std::mutex> hold(lock_);
            bytes_ += piece;
        }
    }

    pid_t child_ = -1;
    int stop_ = -1;
    int data_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::string bytes_;
    std::atomic<int> connections_{0};
};
