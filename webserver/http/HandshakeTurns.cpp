// The turns of queued handshake steps by network and address: the shares
// and turns of the clients (ClientShares.h), and each address's steps in a
// fixed table, linked in the order they came.
#include "webserver/http/HandshakeTurns.h"

HandshakeTurns::HandshakeTurns(size_t most) : shares_(most), steps_(most), queued_(most) {
    for (size_t n = most; n-- > 0;) {
        steps_[n].next = freeSteps_;
        freeSteps_ = static_cast<int32_t>(n);
    }
}

HandshakeQueued HandshakeTurns::Push(uint32_t address, const HandshakeJob& job, HandshakeJob* displaced) {
    bool displacing = shares_.Full();
    if (displacing) {
        int32_t owner = shares_.GivingWay(address);
        if (owner < 0)
            return HandshakeQueued::QueueFull;
        int32_t newest = queued_[static_cast<size_t>(owner)].last;
        *displaced = steps_[static_cast<size_t>(newest)].job;
        Unqueue(owner, newest);
    }
    bool made = shares_.Find(address) < 0;
    int32_t at = shares_.Add(address);
    Steps& owner = queued_[static_cast<size_t>(at)];
    if (made)
        owner.first = owner.last = -1;
    int32_t step = freeSteps_;
    freeSteps_ = steps_[static_cast<size_t>(step)].next;
    steps_[static_cast<size_t>(step)] = Step{job, owner.last, -1};
    if (owner.last >= 0)
        steps_[static_cast<size_t>(owner.last)].next = step;
    else
        owner.first = step;
    owner.last = step;
    return displacing ? HandshakeQueued::Displaced : HandshakeQueued::Queued;
}

bool HandshakeTurns::Pop(HandshakeJob* job) {
    int32_t at = shares_.TakeTurn();
    if (at < 0)
        return false;
    int32_t step = queued_[static_cast<size_t>(at)].first;
    *job = steps_[static_cast<size_t>(step)].job;
    Unqueue(at, step);
    return true;
}

// The step leaves its address's steps and its share.
void HandshakeTurns::Unqueue(int32_t at, int32_t step) {
    Steps& owner = queued_[static_cast<size_t>(at)];
    Step& left = steps_[static_cast<size_t>(step)];
    if (left.prior >= 0)
        steps_[static_cast<size_t>(left.prior)].next = left.next;
    else
        owner.first = left.next;
    if (left.next >= 0)
        steps_[static_cast<size_t>(left.next)].prior = left.prior;
    else
        owner.last = left.prior;
    left.next = freeSteps_;
    freeSteps_ = step;
    shares_.Remove(at);
}
