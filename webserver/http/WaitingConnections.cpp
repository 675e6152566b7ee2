#include "webserver/http/WaitingConnections.h"

#include "webserver/http/ConnectionLimits.h"
#include "webserver/http/HandshakeWorkers.h"
#include "webserver/http/ConnectionRefusal.h"
#include "webserver/http/HttpParse.h"
#include "webserver/http/HttpReceive.h"
#include "webserver/http/HttpText.h"
#include "webserver/core/DebugLog.h"
#include "webserver/http/Listeners.h"
#include "webserver/http/RequestLimits.h"
#include "webserver/os/OSSocketTimeouts.h"
#include "webserver/os/OSSockets.h"
#include "webserver/os/OSThreads.h"
#include "webserver/os/OSWaitSet.h"
#include "webserver/core/WorkingSet.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <strings.h>
#include <sys/socket.h>

namespace {
constexpr int ReadyAtOnce = 64;
constexpr int OutOfDescriptorsPause = 50;
constexpr int AcceptsWithoutWait = 16;
constexpr size_t ReadStep = 4096;
std::atomic<size_t> placesMost{0};

// Where the request head in the bytes ends (just after its empty line), or
// npos while it is not whole.
size_t RequestHeadEnd(const std::string& bytes) {
    size_t start = bytes.find_first_not_of("\r\n");
    if (start == std::string::npos)
        return std::string::npos;
    for (size_t at = bytes.find('\n', start); at != std::string::npos; at = bytes.find('\n', at + 1)) {
        size_t next = at + 1;
        if (next < bytes.size() && bytes[next] == '\r')
            ++next;
        if (next < bytes.size() && bytes[next] == '\n')
            return next + 1;
    }
    return std::string::npos;
}

// The line of the bytes from `at` up to its line end, as the request reader
// takes it: it ends at a NUL too, and a CR before the LF is dropped.
std::string LineAt(const std::string& bytes, size_t at, size_t* next) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos)
        end = bytes.size();
    *next = end + 1;
    std::string line(bytes.c_str() + at, end - at);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return std::string(line.c_str());
}

bool BeginsWithName(const std::string& line, const char* name) {
    return strncasecmp(line.c_str(), name, std::strlen(name)) == 0;
}

// What a whole head asks of the wait set about its body.
enum class WaitingBody {
    None,     // nothing to wait for: the request goes on as it is
    Read,     // a body to read here; *whole: the bytes of head and body
    TooLong,  // a body longer than a client that proved nothing may send
};

// Read here rather than held to a share of threads: any crowd fills a share, a wait costs no thread.
// A POST body with one length (or several that agree) is read here, for any
// target: whoever has not proved itself is to hold no request thread while
// its request comes. Without a cookie the client cannot name a session, so
// a longer body is refused here; with one, its request thread decides once
// the session is known (a logged-in client's upload has no such limit),
// unless it is a login form, whose body is small whoever sends it. A head
// the request reader refuses (a length it cannot read or lengths that
// disagree, a transfer coding) goes on to be answered at once.
WaitingBody BodyOf(const std::string& bytes, size_t headEnd, size_t* whole) {
    size_t at = bytes.find_first_not_of("\r\n");
    std::string line = LineAt(bytes, at, &at);
    size_t method = 0;
    for (const char* name : {"POST ", "M-POST "})
        if (BeginsWithName(line, name))
            method = std::strlen(name);
    if (!method)
        return WaitingBody::None;
    std::string target = line.substr(method, line.find(' ', method) - method);
    target.resize(std::min(target.size(), target.find('?')));
    FilterCharacters(&target[0], FilterUriClass);
    static const char lengthName[] = "Content-length:";
    bool known = false;
    uint32_t length = 0;
    while (at < headEnd) {
        line = LineAt(bytes, at, &at);
        if (BeginsWithName(line, "Transfer-Encoding:"))
            return WaitingBody::None;
        if (!BeginsWithName(line, lengthName))
            continue;
        uint32_t value = 0;
        if (!ReadContentLength(line.c_str() + sizeof lengthName - 1, &value) || (known && value != length))
            return WaitingBody::None;
        known = true;
        length = value;
    }
    if (length == 0)
        return WaitingBody::None;
    if (length > UnprovedBodyMost)
        return !RequestHeadHasCookie(bytes) || IsLoginFormTarget(target.c_str()) ? WaitingBody::TooLong
                                                                                 : WaitingBody::None;
    *whole = headEnd + length;
    return WaitingBody::Read;
}

}  // namespace

void SetWaitingConnectionsSize(size_t places) { placesMost = places; }

bool RequestHeadWhole(const std::string& bytes) { return RequestHeadEnd(bytes) != std::string::npos; }

bool RequestHeadHasCookie(const std::string& bytes) {
    static const char name[] = "\ncookie:";
    constexpr size_t length = sizeof name - 1;
    size_t end = std::min(bytes.size(), RequestHeadEnd(bytes));
    for (size_t at = bytes.find('\n'); at != std::string::npos && at + length <= end; at = bytes.find('\n', at + 1))
        if (strncasecmp(bytes.c_str() + at, name, length) == 0)
            return true;
    return false;
}

WaitingConnections::WaitingConnections(WorkingSet* ws, Admit admit, NewSession newSession)
    : ws_(ws),
      admit_(admit),
      newSession_(newSession),
      set_(OSWaitSetCreate()),
      places_{Places(placesMost ? placesMost.load() : WaitingConnectionsMost),
              Places(placesMost ? placesMost.load() : WaitingConnectionsMost)} {
    if (!newSession_ || set_ < 0)
        return;
    handshakes_.reset(new HandshakeWorkers());
    standing_.reset(new HandshakeStanding());
    int wake = handshakes_->WakeDescriptor();
    if (wake >= 0 && OSWaitSetAdd(set_, wake) == 0)
        handshakesWake_ = wake;
}

WaitingConnections::~WaitingConnections() {
    // The handshake threads end first: then no session is in use.
    handshakes_.reset();
    for (const auto& entry : waiting_) {
        SSL_free(entry.second.tls);
        OSCloseSocket(entry.first);
    }
    OSWaitSetClose(set_);
}

void WaitingConnections::Add(int socket, const sockaddr_in& peer) {
    bool reads = !IsOwnAddress(ws_, peer.sin_addr.s_addr);
    if (!reads) {
        // The instance's own client usually sends its request with the
        // connection: it goes on at once, without a turn in the wait set.
        int input = OSPeekInput(socket);
        if (input == 0) {
            OSCloseSocket(socket);
            return;
        }
        if (input > 0) {
            Entry entry = {peer, OSMonotonicMilliseconds(), Due(), acceptedSendLimit_, false, nullptr, {}};
            if (!Admitted(socket, entry))
                ended_ = true;
            return;
        }
    }
    // A full table gives way from its largest share, before the newcomer
    // costs a session; a newcomer of the largest share is the one refused.
    // The unproven clients' places give way first, and a proven client's
    // only to another proven client.
    bool proven = Proven(peer.sin_addr.s_addr);
    if (Count() >= places_[0].shares.Most()) {
        Places& unproven = places_[0];
        bool fromProven = unproven.shares.Size() == 0;
        Places& giving = places_[fromProven ? 1 : 0];
        int32_t at = -1;
        if (proven == fromProven)
            at = giving.shares.GivingWay(peer.sin_addr.s_addr);
        else if (proven)
            at = giving.shares.Largest();
        if (at < 0) {
            if (DebugCategoryEnabled(DebugSocket)) {
                char text[INET_ADDRSTRLEN] = "";
                inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
                TzkWexoDebugPrint("%s: %d waiting connections full for %s, refusing\n", ws_->Name, socket, text);
            }
            OSCloseSocket(socket);
            return;
        }
        GiveWayTo(giving, at);
    }
    SSL* tls = nullptr;
    if (reads && newSession_) {
        tls = newSession_(ws_);
        if (!tls) {
            OSCloseSocket(socket);
            ended_ = true;
            return;
        }
    }
    if ((reads && OSSetNonBlocking(socket) != 0) || (tls && SSL_set_fd(tls, socket) != 1) ||
        OSWaitSetAdd(set_, socket) != 0) {
        SSL_free(tls);
        OSCloseSocket(socket);
        return;
    }
    int64_t now = OSMonotonicMilliseconds();
    Entry& entry = waiting_[socket];
    entry = Entry{peer, now, Due(), acceptedSendLimit_, reads, tls, {}};
    entry.proven = proven;
    Hold(socket, &entry);
    Reschedule(socket, &entry, now + GetConnectionLimits().IdleMilliseconds);
    if (reads)
        ReadHead(socket);
    KeepWithinBytes();
}

// The entry's deadline becomes `deadline`.
void WaitingConnections::Reschedule(int socket, Entry* entry, int64_t deadline) {
    due_.erase(entry->due);
    entry->due = Due(deadline, ++nextSerial_);
    due_.emplace(entry->due, socket);
}

// The listener's number may now be that of a new listener (closed and
// bound again in a reconfiguration): the set is asked whether it still
// watches it.
void WaitingConnections::Watch(int listener) {
    if (listener != -1 && listener == listener_ && (listenerSeen_ || OSWaitSetWatching(set_, listener) == 0))
        return;
    if (listener_ != -1 && listener_ != listener)
        OSWaitSetRemove(set_, listener_);
    listener_ = listener;
    sendLimitListener_ = -1;
    // Accepted only when ready, so that the thread never waits in accept.
    if (listener_ != -1 && (OSSetNonBlocking(listener_) != 0 || OSWaitSetAdd(set_, listener_) != 0))
        listener_ = -1;
}

bool WaitingConnections::Wait(int listener, int milliseconds) {
    Watch(listener);
    if (set_ < 0)
        return true;
    int64_t now = OSMonotonicMilliseconds();
    Expire(now);
    // While accepts succeed the listener is taken again without a wait, a
    // few times before the waiting connections get their turn.
    if (acceptStreak_ > 0 && acceptStreak_ < AcceptsWithoutWait && listener_ != -1 && listener == listener_)
        return !ended_;
    acceptStreak_ = 0;
    if (!due_.empty()) {
        int64_t left = due_.begin()->first.first - now;
        milliseconds = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(milliseconds, left)));
    }
    int ready[ReadyAtOnce];
    int count = OSWaitSetWait(set_, ready, ReadyAtOnce, milliseconds);
    bool acceptable = false;
    for (int n = 0; n < count && !ended_; ++n) {
        if (ready[n] == listener_ && listener_ != -1)
            acceptable = true;
        else if (ready[n] == handshakesWake_ && handshakesWake_ != -1)
            Handshaken();
        else
            Ready(ready[n]);
    }
    KeepWithinBytes();
    // A listener that the set reports is the one it watches; otherwise the
    // next wait asks the set again, since a listener closed and made anew
    // may have the old one's number.
    listenerSeen_ = acceptable;
    Expire(OSMonotonicMilliseconds());
    return acceptable && !ended_;
}

void WaitingConnections::Ready(int socket) {
    auto found = waiting_.find(socket);
    if (found == waiting_.end() || found->second.handshaking)
        return;
    if (found->second.reads) {
        ReadHead(socket);
        return;
    }
    int input = OSPeekInput(socket);
    if (input < 0)
        return;
    Entry entry = found->second;
    Forget(socket);
    if (input == 0) {
        OSCloseSocket(socket);
        return;
    }
    if (!Admitted(socket, entry))
        ended_ = true;
}

// The connection is watched for room to send (a TLS step that has to
// send first) or for input; false when it could not be and was closed.
bool WaitingConnections::WatchFor(int socket, Entry* entry, bool output) {
    if (entry->output == output)
        return true;
    if (OSWaitSetChange(set_, socket, output) != 0) {
        Close(socket);
        return false;
    }
    entry->output = output;
    return true;
}

// The next step of the handshake goes to a handshake thread once there is
// something to take it on (input, or room for what it has to send); the
// connection is out of the set until it is done. One that finds the queue
// full while its network and address hold as many steps as any is closed
// at once: no key exchange is made for it. One that another step displaces
// from the full queue is closed the same way.
void WaitingConnections::Handshake(int socket, Entry* entry) {
    int input = entry->output ? 1 : OSPeekInput(socket);
    if (input < 0)
        return;
    // A client that ended its side with nothing more sent can make no more
    // of its handshake: closed without a step.
    if (input == 0) {
        Close(socket);
        return;
    }
    OSWaitSetRemove(set_, socket);
    int displaced = -1;
    uint32_t address = entry->peer.sin_addr.s_addr;
    int64_t now = OSMonotonicMilliseconds();
    HandshakeClaim claim = !standing_                          ? HandshakeClaim::Unknown
                           : standing_->Doubtful(address, now) ? HandshakeClaim::Doubtful
                           : standing_->Proven(address, now)   ? HandshakeClaim::Proven
                                                               : HandshakeClaim::Unknown;
    HandshakeQueued queued = handshakes_ ? handshakes_->Queue(socket, entry->tls, address, claim, &displaced)
                                         : HandshakeQueued::QueueFull;
    if (queued == HandshakeQueued::QueueFull) {
        RefuseHandshake(socket, *entry, queued);
        return;
    }
    entry->handshaking = true;
    if (queued != HandshakeQueued::Displaced)
        return;
    auto found = waiting_.find(displaced);
    if (found == waiting_.end())
        return;
    // No thread takes its step: the connection is this thread's again.
    found->second.handshaking = false;
    RefuseHandshake(displaced, found->second, HandshakeQueued::Displaced);
}

// Closes a connection whose handshake step found no room in the queue
// (QueueFull) or left it for a later step (Displaced).
void WaitingConnections::RefuseHandshake(int socket, const Entry& entry, HandshakeQueued why) {
    if (DebugCategoryEnabled(DebugSocket | DebugThreads)) {
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &entry.peer.sin_addr, text, sizeof text);
        if (why == HandshakeQueued::Displaced)
            TzkWexoDebugPrint("%s: %d handshake step of %s gave way in the full queue, closing\n", ws_->Name, socket,
                              text);
        else
            TzkWexoDebugPrint("%s: %d handshake queue full for %s, refusing\n", ws_->Name, socket, text);
    }
    Close(socket);
}

// The handshake steps that ended: a connection waits again for what its
// handshake wants next, goes on to its head once the handshake is made,
// and is closed when it failed or was closed meanwhile.
void WaitingConnections::Handshaken() {
    for (const HandshakeWorkers::Result& result : handshakes_->Take()) {
        auto found = waiting_.find(result.socket);
        if (found == waiting_.end() || !found->second.handshaking)
            continue;
        Entry* entry = &found->second;
        entry->handshaking = false;
        entry->begun = true;
        if (result.step == HandshakeStep::Done)
            standing_->Finished(entry->peer.sin_addr.s_addr, OSMonotonicMilliseconds());
        if (entry->dropped || result.step == HandshakeStep::Failed) {
            Close(result.socket);
            continue;
        }
        entry->output = result.step == HandshakeStep::WantsOutput;
        if (OSWaitSetAdd(set_, result.socket, entry->output) != 0) {
            Close(result.socket);
            continue;
        }
        if (result.step == HandshakeStep::Done)
            ReadHead(result.socket);
    }
}

// The handshake as far as it goes, then what has come of the head (and of
// a login body); the connection goes on once its head is whole (with its
// login body) or as long as the request reader takes, and is closed when
// it ended or failed.
void WaitingConnections::ReadHead(int socket) {
    Entry* entry = &waiting_.at(socket);
    SSL* tls = entry->tls;
    if (tls && !SSL_is_init_finished(tls)) {
        Handshake(socket, entry);
        return;
    }
    const size_t headMost = ReceiveBufferMost() - 1;
    auto complete = [entry, headMost] { return entry->head.size() >= (entry->whole ? entry->whole : headMost); };
    bool had = !entry->head.empty();
    bool ended = false;
    char buffer[ReadStep];
    while (!complete()) {
        size_t most = entry->whole ? entry->whole : headMost;
        int want = static_cast<int>(std::min(ReadStep, most - entry->head.size()));
        int n = 0;
        if (tls) {
            // Whether the read waits or failed is read from the thread's
            // error queue: what an earlier call of the accept thread left
            // there would close a connection that only waits.
            ERR_clear_error();
            n = SSL_read(tls, buffer, want);
            if (n <= 0) {
                int error = SSL_get_error(tls, n);
                ERR_clear_error();
                ended = error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
                if (!ended && !WatchFor(socket, entry, error == SSL_ERROR_WANT_WRITE))
                    return;
                break;
            }
        } else {
            n = static_cast<int>(recv(socket, buffer, static_cast<size_t>(want), MSG_DONTWAIT));
            if (n <= 0) {
                ended = n == 0 || !OSIsWouldBlock(errno);
                break;
            }
        }
        entry->head.append(buffer, static_cast<size_t>(n));
        headBytes_ += static_cast<size_t>(n);
        // What follows a whole head is the body: the request reader takes
        // it, not the wait set, unless it is a login body.
        if (!entry->whole && RequestHeadWhole(entry->head) && !HeadRead(socket, entry))
            return;
    }
    // A client may end its side once its request is sent: a whole request
    // is answered all the same.
    bool whole = complete();
    if (ended && !whole) {
        Close(socket);
        return;
    }
    if (!whole) {
        if (!had && !entry->head.empty() && !entry->whole)
            Reschedule(socket, entry, entry->acceptedAt + GetConnectionLimits().HeadMilliseconds);
        return;
    }
    headBytes_ -= entry->head.size();
    Entry taken = std::move(*entry);
    entry->head.clear();
    Forget(socket);
    if (OSSetBlocking(socket) != 0) {
        SSL_free(taken.tls);
        OSCloseSocket(socket);
        return;
    }
    if (!Admitted(socket, taken))
        ended_ = true;
}

// The head has come whole: the request is whole with it, or its body is
// read here from now on; a body that is too long is answered with 413 at
// once (false: the connection is gone).
bool WaitingConnections::HeadRead(int socket, Entry* entry) {
    size_t headEnd = RequestHeadEnd(entry->head);
    size_t whole = 0;
    switch (BodyOf(entry->head, headEnd, &whole)) {
    case WaitingBody::None: entry->whole = entry->head.size(); return true;
    case WaitingBody::Read: {
        entry->whole = whole;
        entry->body = true;
        entry->head.reserve(whole);
        // A body this small comes at once from any client: without a
        // cookie, one that stops sending is answered 408 after the idle
        // time (if the body's own time is not shorter), so that such
        // clients keep nothing for long; with one (a logged-in client, maybe
        // on a slow line) it has the body time-out that a request thread
        // would give it.
        ConnectionLimits limits = GetConnectionLimits();
        int64_t now = OSMonotonicMilliseconds();
        int64_t deadline = BodyDeadline(limits, now, whole - headEnd);
        if (!RequestHeadHasCookie(entry->head))
            deadline = std::min(deadline, now + limits.IdleMilliseconds);
        Reschedule(socket, entry, deadline);
        return true;
    }
    case WaitingBody::TooLong: break;
    }
    if (DebugCategoryEnabled(DebugSocket | DebugHttp))
        TzkWexoDebugPrint("%s: %d body too long, refusing\n", ws_->Name, socket);
    Refuse(socket, 413);
    return false;
}

// Answers the connection with `status` and closes it.
void WaitingConnections::Refuse(int socket, int status) {
    SSL* tls = waiting_.at(socket).tls;
    Forget(socket);
    RefuseConnection(socket, tls, true, status);
}

// A connection goes on with the send time-out of the limits in force: the
// one it took from the listener, else its own.
bool WaitingConnections::Admitted(int socket, const Entry& entry) {
    int limit = GetConnectionLimits().BodyMilliseconds;
    if (entry.sendLimit != limit)
        OSSetSendQuietLimit(socket, limit);
    return admit_(ws_, socket, entry.peer, entry.acceptedAt, entry.head, entry.tls);
}

// Sends fail once they make no progress for the body time-out. The
// listener carries that time-out, so that each connection takes it along
// from the accept rather than with a call of its own.
void WaitingConnections::LimitSends(int listener) {
    int limit = GetConnectionLimits().BodyMilliseconds;
    if (listener == sendLimitListener_ && limit == sendLimit_)
        return;
    bool set = OSSetSendQuietLimit(listener, limit) == 0;
    sendLimit_ = set ? limit : 0;
    sendLimitListener_ = set ? listener : -1;
    sendLimitUnsure_ = true;
}

void WaitingConnections::Expire(int64_t now) {
    while (!due_.empty() && due_.begin()->first.first <= now) {
        int socket = due_.begin()->second;
        if (DebugCategoryEnabled(DebugSocket | DebugTiming))
            TzkWexoDebugPrint("%s: %d timeout, closing\n", ws_->Name, socket);
        // A body that stopped coming is told so; a head or a handshake is
        // closed unanswered.
        if (waiting_.at(socket).body)
            Refuse(socket, 408);
        else
            Close(socket);
    }
}

// The connection takes a place in its address's share, as the address's
// newest.
void WaitingConnections::Hold(int socket, Entry* entry) {
    Places& places = places_[entry->proven ? 1 : 0];
    bool first = places.shares.Find(entry->peer.sin_addr.s_addr) < 0;
    entry->share = places.shares.Add(entry->peer.sin_addr.s_addr);
    Held& held = places.held[static_cast<size_t>(entry->share)];
    entry->older = first ? -1 : held.newest;
    entry->newer = -1;
    if (first)
        held.oldest = socket;
    else
        waiting_.at(held.newest).newer = socket;
    held.newest = socket;
}

// The connection leaves its place (when it holds one).
void WaitingConnections::Release(Entry* entry) {
    if (entry->share < 0)
        return;
    Places& places = places_[entry->proven ? 1 : 0];
    Held& held = places.held[static_cast<size_t>(entry->share)];
    (entry->older >= 0 ? waiting_.at(entry->older).newer : held.oldest) = entry->newer;
    (entry->newer >= 0 ? waiting_.at(entry->newer).older : held.newest) = entry->older;
    places.shares.Remove(entry->share);
    entry->share = -1;
}

// The oldest connection of the largest share is closed, of the unproven
// clients' while they hold any; false when no connection holds a place.
bool WaitingConnections::GiveWay(bool* freed) {
    Places& giving = places_[places_[0].shares.Size() == 0 ? 1 : 0];
    int32_t largest = giving.shares.Largest();
    if (largest < 0)
        return false;
    GiveWayTo(giving, largest, freed);
    return true;
}

// The oldest connection of the address of record `at` is closed (one with
// the handshake threads leaves its place at once and goes once its thread
// is done: *freed is false then).
void WaitingConnections::GiveWayTo(Places& places, int32_t at, bool* freed) {
    int socket = places.held[static_cast<size_t>(at)].oldest;
    if (freed)
        *freed = !waiting_.at(socket).handshaking;
    if (DebugCategoryEnabled(DebugSocket))
        TzkWexoDebugPrint("%s: %d gave way in the waiting connections, closing\n", ws_->Name, socket);
    Close(socket);
}

// The instance's own clients, and addresses that finish their handshakes.
bool WaitingConnections::Proven(uint32_t address) const {
    return IsOwnAddress(ws_, address) || (standing_ && standing_->Proven(address, OSMonotonicMilliseconds()));
}

void WaitingConnections::KeepWithinBytes() {
    while (headBytes_ > WaitingHeadBytesMost && GiveWay()) {
    }
}

int WaitingConnections::Accept(int listener, sockaddr_in* peer, int* error) {
    LimitSends(listener);
    socklen_t length = sizeof *peer;
    int connection = OSAccept(listener, reinterpret_cast<sockaddr*>(peer), &length);
    *error = 0;
    if (connection >= 0) {
        ++acceptStreak_;
        acceptedSendLimit_ = sendLimitUnsure_ ? 0 : sendLimit_;
        return connection;
    }
    acceptStreak_ = 0;
    int acceptError = errno;
    if (OSIsWouldBlock(acceptError)) {
        // Every connection made before the listener's time-out was set has
        // been taken.
        sendLimitUnsure_ = false;
        *error = -1;
        return -1;
    }
    listenerSeen_ = false;
    *error = OSReportError("accept");
    if (*error == 0)
        AcceptFailed(acceptError);
    return -1;
}

// Out of descriptors, the largest share gives way to make room (after a
// pause when the connection that gave way is still with a handshake
// thread); a listener that no longer listens (EINVAL) is not polled in a
// tight loop while the scheduler finds it dead.
void WaitingConnections::AcceptFailed(int error) {
    bool outOfDescriptors = error == EMFILE || error == ENFILE;
    bool freed = false;
    if (outOfDescriptors && GiveWay(&freed) && freed)
        return;
    if (outOfDescriptors || error == EINVAL)
        OSSleep(OutOfDescriptorsPause);
}

// Takes the connection out of the set; its socket and session stay.
void WaitingConnections::Forget(int socket) {
    auto found = waiting_.find(socket);
    if (found == waiting_.end())
        return;
    due_.erase(found->second.due);
    headBytes_ -= found->second.head.size();
    Release(&found->second);
    waiting_.erase(found);
    OSWaitSetRemove(set_, socket);
}

void WaitingConnections::Close(int socket) {
    auto found = waiting_.find(socket);
    if (found != waiting_.end() && found->second.handshaking) {
        // A handshake thread has its session: it goes once the thread is
        // done; its time no longer counts, nor its place.
        due_.erase(found->second.due);
        found->second.dropped = true;
        Release(&found->second);
        return;
    }
    SSL* tls = found != waiting_.end() ? found->second.tls : nullptr;
    // A handshake begun and never finished counts against its address.
    if (tls && found->second.begun && !SSL_is_init_finished(tls))
        standing_->Abandoned(found->second.peer.sin_addr.s_addr, OSMonotonicMilliseconds());
    Forget(socket);
    SendCloseNotify(socket, tls);
    SSL_free(tls);
    OSCloseSocket(socket);
}
