// Connections that an accept thread took and that have not sent a whole
// request head yet. They wait in the accept thread's wait set, without a
// request thread or a request record. A client of the instance's own
// addresses gets its request thread once it has input, as before. Any
// other client has its TLS handshake made (a step at a time, by the
// handshake threads: HandshakeWorkers.h) and its request head read here,
// without waiting on it: its connection goes on once the head is whole (or
// has reached the request reader's buffer limit, which answers it). A
// connection is closed when it ends before that, at the idle time-out while
// nothing of its request came (its handshake included), and at the head
// time-out (ConnectionLimits.h) once something came. So silent and slow
// connections, plain or TLS, never keep a request out. A POST body of such
// a client is read here too, whatever its target (a client proves itself by
// a logged-in session, which the request thread checks; until then it is to
// hold no request thread while its request comes): the request goes on
// once the body is whole; a body longer than a client that proved nothing
// may send is answered with 413 unread when the head has no cookie or is
// the login form's (else it goes on to its request thread, which knows the
// session); a body that stops coming is answered with 408 at the body time-out
// and minimum rate (ConnectionLimits.h) counted from the head's end, and
// at the idle time when the head has no cookie. When too many wait, or
// their heads and bodies hold too many bytes, or the process is out of
// descriptors, the table gives way from its largest share (ClientShares.h):
// the oldest connection of the address that holds the most of the network
// that holds the most is closed, and a newcomer whose network and address
// would hold as many as any is refused. The connections of proven clients
// (the instance's own, and addresses that finish their TLS handshakes:
// HandshakeStanding.h) have shares of their own, which give way only when
// no other connection waits: a newcomer of an unproven address is then
// refused. A connection whose handshake step is with the handshake threads
// holds its place like any other and gives way like any other: it leaves
// the count at once and is closed when its thread is done with it.
#pragma once

#include "webserver/http/ClientShares.h"
#include "webserver/http/HandshakeStanding.h"
#include "webserver/http/HandshakeTurns.h"

#include <cstdint>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <openssl/types.h>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class HandshakeWorkers;
struct WorkingSet;

class WaitingConnections {
public:
    // Starts the request of a connection with input; false when the accept
    // thread is to end. `head` holds what was read of the request (empty for
    // the instance's own clients), `tls` the session it was read through
    // (none for plain connections and the instance's own clients); both
    // pass to the admission.
    typedef bool (*Admit)(WorkingSet* ws, int socket, const sockaddr_in& peer, int64_t acceptedAt,
                          const std::string& head, SSL* tls);
    // A new TLS session for a connection (the TLS listener's); none ends
    // the accept thread.
    typedef SSL* (*NewSession)(WorkingSet* ws);

    WaitingConnections(WorkingSet* ws, Admit admit, NewSession newSession = nullptr);
    // Closes every connection still waiting.
    ~WaitingConnections();
    WaitingConnections(const WaitingConnections&) = delete;
    WaitingConnections& operator=(const WaitingConnections&) = delete;

    // Adds a connection just accepted; one that has sent what it needs
    // already is admitted at once.
    void Add(int socket, const sockaddr_in& peer);
    // Waits at most `milliseconds` for the listener (-1: none) or a waiting
    // connection; reads and admits the connections with input, closes those
    // that ended or are out of time. True when the listener has a
    // connection to accept; false also when the accept thread is to end
    // (Ended tells).
    bool Wait(int listener, int milliseconds);
    bool Ended() const { return ended_; }
    // The connections that hold a place (those given way while their
    // handshake thread has them hold none).
    size_t Count() const { return places_[0].shares.Size() + places_[1].shares.Size(); }
    // Bytes of request heads (and bodies) held now.
    size_t HeadBytes() const { return headBytes_; }
    // Takes a connection from the listener once Wait said it has one: the
    // connection, or -1 with *error -1 when none was there after all, 0
    // after an error the thread carries on after, else the error number.
    int Accept(int listener, sockaddr_in* peer, int* error);

private:
    typedef std::pair<int64_t, uint64_t> Due;  // deadline (OSMonotonicMilliseconds), serial
    struct Entry {
        sockaddr_in peer;
        int64_t acceptedAt;  // OSMonotonicMilliseconds
        Due due;
        int sendLimit;             // the send time-out it took from the listener (0: none)
        bool reads;                // its head is read here
        SSL* tls;                  // the session its handshake and head go through
        std::string head;          // the head, and the body once the head is whole
        bool body = false;         // the head is whole and its body is read here
        size_t whole = 0;          // the bytes of head and body (0: the head is not whole yet)
        bool output = false;       // watched for room to send, not for input
        bool handshaking = false;  // its handshake step is queued or a handshake thread has its session
        bool dropped = false;      // closed while handshaking: goes once the thread is done
        bool begun = false;        // a handshake thread made a step of its handshake
        bool proven = false;       // its place is among the proven clients'
        int32_t share = -1;        // its address's record in the shares (-1: it holds no place)
        int older = -1, newer = -1;  // the address's connections before and after it
    };
    // An address's connections, oldest first, by its record in the shares.
    struct Held {
        int oldest, newest;
    };
    // The places of unproven clients, or of proven ones.
    struct Places {
        explicit Places(size_t most) : shares(most), held(most) {}
        ClientShares shares;
        std::vector<Held> held;
    };
    void Watch(int listener);
    void Ready(int socket);
    void ReadHead(int socket);
    bool HeadRead(int socket, Entry* entry);
    void Refuse(int socket, int status);
    void Handshake(int socket, Entry* entry);
    void RefuseHandshake(int socket, const Entry& entry, HandshakeQueued why);
    void Handshaken();
    bool WatchFor(int socket, Entry* entry, bool output);
    void Reschedule(int socket, Entry* entry, int64_t deadline);
    void Expire(int64_t now);
    void Close(int socket);
    void Forget(int socket);
    void Hold(int socket, Entry* entry);
    void Release(Entry* entry);
    bool GiveWay(bool* freed = nullptr);
    void GiveWayTo(Places& places, int32_t at, bool* freed = nullptr);
    bool Proven(uint32_t address) const;
    void KeepWithinBytes();
    void AcceptFailed(int error);
    void LimitSends(int listener);
    bool Admitted(int socket, const Entry& entry);

    WorkingSet* ws_;
    Admit admit_;
    NewSession newSession_;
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
    size_t headBytes_ = 0;
    std::unordered_map<int, Entry> waiting_;
    std::map<Due, int> due_;                        // the waiting sockets, soonest deadline first
    Places places_[2];                              // of unproven clients, of proven ones
    std::unique_ptr<HandshakeWorkers> handshakes_;  // for TLS listeners
    std::unique_ptr<HandshakeStanding> standing_;   // the same
    int handshakesWake_ = -1;
};

// More connections than this wait per listener: the table gives way from
// its largest share.
constexpr size_t WaitingConnectionsMost = 8192;
// More bytes of request heads than this wait per listener: the same.
constexpr size_t WaitingHeadBytesMost = 64u << 20;
// The places of the wait sets made from now on (0: WaitingConnectionsMost);
// tests fill a small one.
void SetWaitingConnectionsSize(size_t places);

// True when the bytes hold a whole request head: a request line and the
// empty line after the header lines (blank lines before the request line
// are skipped, as the request reader does).
bool RequestHeadWhole(const std::string& bytes);
// True when the bytes' request head (as far as it came) has a Cookie
// header: only such a request can name a logged-in session.
bool RequestHeadHasCookie(const std::string& bytes);
