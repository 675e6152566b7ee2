#include "webserver/http/WaitingConnections.h"

#include "webserver/http/ConnectionLimits.h"
#include "webserver/core/DebugLog.h"
#include "webserver/os/OSSocketTimeouts.h"
#include "webserver/os/OSSockets.h"
#include "webserver/os/OSThreads.h"
#include "webserver/os/OSWaitSet.h"
#include "webserver/core/WorkingSet.h"

#include <algorithm>
#include <cerrno>

namespace {
constexpr int ReadyAtOnce = 64;
constexpr int OutOfDescriptorsPause = 50;
constexpr int AcceptsWithoutWait = 16;
}  // namespace

WaitingConnections::WaitingConnections(WorkingSet* ws, Admit admit) : ws_(ws), admit_(admit), set_(OSWaitSetCreate()) {}

WaitingConnections::~WaitingConnections() {
    for (const auto& entry : waiting_)
        OSCloseSocket(entry.first);
    OSWaitSetClose(set_);
}

void WaitingConnections::Add(int socket, const sockaddr_in& peer) {
    // A client usually sends its request with the connection: it goes on
    // at once, without a turn in the wait set.
    int input = OSPeekInput(socket);
    if (input == 0) {
        OSCloseSocket(socket);
        return;
    }
    if (input > 0) {
        if (!Admitted(socket, peer, OSMonotonicMilliseconds(), acceptedSendLimit_))
            ended_ = true;
        return;
    }
    if (waiting_.size() >= WaitingConnectionsMost)
        DropOldest();
    if (OSWaitSetAdd(set_, socket) != 0) {
        OSCloseSocket(socket);
        return;
    }
    int64_t now = OSMonotonicMilliseconds();
    uint64_t serial = ++nextSerial_;
    waiting_[socket] = Entry{peer, now, serial, acceptedSendLimit_};
    order_.push_back(Order{now, socket, serial});
    if (order_.size() > 2 * waiting_.size() + 1024)
        Compact();
}

// Drops the order entries of connections that have gone on or away.
void WaitingConnections::Compact() {
    std::deque<Order> kept;
    for (const Order& o : order_) {
        auto found = waiting_.find(o.socket);
        if (found != waiting_.end() && found->second.serial == o.serial)
            kept.push_back(o);
    }
    order_.swap(kept);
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
    if (!order_.empty()) {
        int64_t left = order_.front().acceptedAt + GetConnectionLimits().IdleMilliseconds - now;
        milliseconds = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(milliseconds, left)));
    }
    int ready[ReadyAtOnce];
    int count = OSWaitSetWait(set_, ready, ReadyAtOnce, milliseconds);
    bool acceptable = false;
    for (int n = 0; n < count && !ended_; ++n) {
        if (ready[n] == listener_ && listener_ != -1)
            acceptable = true;
        else
            Ready(ready[n]);
    }
    // A listener that the set reports is the one it watches; otherwise the
    // next wait asks the set again, since a listener closed and made anew
    // may have the old one's number.
    listenerSeen_ = acceptable;
    Expire(OSMonotonicMilliseconds());
    return acceptable && !ended_;
}

void WaitingConnections::Ready(int socket) {
    auto found = waiting_.find(socket);
    if (found == waiting_.end())
        return;
    int input = OSPeekInput(socket);
    if (input < 0)
        return;
    Entry entry = found->second;
    waiting_.erase(found);
    OSWaitSetRemove(set_, socket);
    if (input == 0) {
        OSCloseSocket(socket);
        return;
    }
    if (!Admitted(socket, entry.peer, entry.acceptedAt, entry.sendLimit))
        ended_ = true;
}

// A connection goes on with the send time-out of the limits in force: the
// one it took from the listener, else its own.
bool WaitingConnections::Admitted(int socket, const sockaddr_in& peer, int64_t acceptedAt, int sendLimit) {
    int limit = GetConnectionLimits().BodyMilliseconds;
    if (sendLimit != limit)
        OSSetSendQuietLimit(socket, limit);
    return admit_(ws_, socket, peer, acceptedAt);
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
    int64_t idle = GetConnectionLimits().IdleMilliseconds;
    while (!order_.empty()) {
        const Order& oldest = order_.front();
        auto found = waiting_.find(oldest.socket);
        bool current = found != waiting_.end() && found->second.serial == oldest.serial;
        if (current && oldest.acceptedAt + idle > now)
            break;
        if (current) {
            if (DebugCategoryEnabled(DebugSocket | DebugTiming))
                TzkWexoDebugPrint("%s: %d timeout, closing\n", ws_->Name, oldest.socket);
            Close(oldest.socket);
        }
        order_.pop_front();
    }
}

bool WaitingConnections::DropOldest() {
    while (!order_.empty()) {
        Order oldest = order_.front();
        order_.pop_front();
        auto found = waiting_.find(oldest.socket);
        if (found != waiting_.end() && found->second.serial == oldest.serial) {
            Close(oldest.socket);
            return true;
        }
    }
    return false;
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

// Out of descriptors, the connection that has waited longest makes room; a
// listener that no longer listens (EINVAL) is not polled in a tight loop
// while the scheduler finds it dead.
void WaitingConnections::AcceptFailed(int error) {
    bool outOfDescriptors = error == EMFILE || error == ENFILE;
    if (outOfDescriptors && DropOldest())
        return;
    if (outOfDescriptors || error == EINVAL)
        OSSleep(OutOfDescriptorsPause);
}

void WaitingConnections::Close(int socket) {
    waiting_.erase(socket);
    OSWaitSetRemove(set_, socket);
    OSCloseSocket(socket);
}
