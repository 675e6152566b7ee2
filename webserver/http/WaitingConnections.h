// Connections that an accept thread took and that have not sent anything
// yet. They wait in the accept thread's wait set, without a request thread
// or a request record: a connection gets its request thread once it has
// input, is closed when it ends before that, and is closed once it has
// stayed silent for the idle time-out (ConnectionLimits.h). So silent
// connections, plain or TLS, never keep a request out.
#pragma once

#include <cstdint>
#include <deque>
#include <netinet/in.h>
#include <unordered_map>

struct WorkingSet;

class WaitingConnections {
public:
    // Starts the request of a connection with input; false when the accept
    // thread is to end.
    typedef bool (*Admit)(WorkingSet* ws, int socket, const sockaddr_in& peer, int64_t acceptedAt);

    WaitingConnections(WorkingSet* ws, Admit admit);
    // Closes every connection still waiting.
    ~WaitingConnections();
    WaitingConnections(const WaitingConnections&) = delete;
    WaitingConnections& operator=(const WaitingConnections&) = delete;

    // Adds a connection just accepted; one that has sent something already
    // is admitted at once.
    void Add(int socket, const sockaddr_in& peer);
    // Waits at most `milliseconds` for the listener (-1: none) or a waiting
    // connection; admits the connections with input, closes those that
    // ended or stayed silent too long. True when the listener has a
    // connection to accept; false also when the accept thread is to end
    // (Ended tells).
    bool Wait(int listener, int milliseconds);
    bool Ended() const { return ended_; }
    // Closes the connection that has waited longest, to make room; false
    // when none waits.
    bool DropOldest();
    size_t Count() const { return waiting_.size(); }
    // Takes a connection from the listener once Wait said it has one: the
    // connection, or -1 with *error -1 when none was there after all, 0
    // after an error the thread carries on after, else the error number.
    int Accept(int listener, sockaddr_in* peer, int* error);

private:
    struct Entry {
        sockaddr_in peer;
        int64_t acceptedAt;  // OSMonotonicMilliseconds
        uint64_t serial;
        int sendLimit;  // the send time-out it took from the listener (0: none)
    };
    struct Order {
        int64_t acceptedAt;
        int socket;
        uint64_t serial;
    };
    void Watch(int listener);
    void Ready(int socket);
    void Expire(int64_t now);
    void Close(int socket);
    void Compact();
    void AcceptFailed(int error);
    void LimitSends(int listener);
    bool Admitted(int socket, const sockaddr_in& peer, int64_t acceptedAt, int sendLimit);

    WorkingSet* ws_;
    Admit admit_;
    int set_;
    int listener_ = -1;
    uint64_t nextSerial_ = 0;
    bool ended_ = false;
    bool listenerSeen_ = false;  // the last wait reported the listener
    int acceptStreak_ = 0;       // connections accepted since the last wait
    // The send time-out set on the listener, which accepted connections
    // take with them (0: none), and the listener it was set on. A
    // connection takes the listener's options when its handshake ends, not
    // at its accept: those waiting to be accepted when the time-out changed
    // have the earlier one, until an accept finds none left (unsure).
    int sendLimit_ = 0;
    int sendLimitListener_ = -1;
    bool sendLimitUnsure_ = true;
    int acceptedSendLimit_ = 0;  // that of the connection accepted last (0: not known)
    std::unordered_map<int, Entry> waiting_;
    std::deque<Order> order_;  // oldest first; entries of sockets gone are skipped
};

// More connections than this wait per listener: the oldest is closed.
constexpr size_t WaitingConnectionsMost = 8192;
