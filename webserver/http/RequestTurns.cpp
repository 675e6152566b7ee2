// The hand-off of the turn of serialised requests: the list of waiting
// requests, the wait of one and the wake-up of those waiting for a request.
#include "webserver/http/RequestTurns.h"

#include "webserver/core/WorkingSet.h"
#include "webserver/http/HTTPRequest.h"

namespace {

const char* const tag = "turns";

// The waiter is in its working set's list while it sleeps, and out of it
// on every way out of the wait.
class ListedWaiter {
public:
    ListedWaiter(TurnWaiter* waiter, WorkingSet* ws) : waiter_(waiter), ws_(ws) {
        waiter_->Next = ws_->TurnWaiters;
        ws_->TurnWaiters = waiter_;
    }
    ~ListedWaiter() {
        for (TurnWaiter** link = &ws_->TurnWaiters; *link; link = &(*link)->Next)
            if (*link == waiter_) {
                *link = waiter_->Next;
                return;
            }
    }
    ListedWaiter(const ListedWaiter&) = delete;
    ListedWaiter& operator=(const ListedWaiter&) = delete;

private:
    TurnWaiter* waiter_;
    WorkingSet* ws_;
};

}  // namespace

void WaitForTurnHandOff(HTTPRequest* request, HTTPRequest* blocker, time_t until) {
    TurnWaiter waiter;
    waiter.Next = nullptr;
    waiter.Request = request;
    waiter.Blocker = blocker;
    waiter.Wakes = 0;
    ListedWaiter listed(&waiter, request->ws);
    while (waiter.Blocker && time(nullptr) < until) {
        OSWaitForSectionCondition(SectionWorkingSet, &waiter.Wake, until, tag, __LINE__);
        ++waiter.Wakes;
    }
}

void HandTurnOn(HTTPRequest* request) {
    if (!request || !request->ws)
        return;
    for (TurnWaiter* waiter = request->ws->TurnWaiters; waiter; waiter = waiter->Next)
        if (waiter->Blocker == request) {
            waiter->Blocker = nullptr;
            OSWakeSectionCondition(&waiter->Wake);
        }
}

void EnterAndHandTurnOn(HTTPRequest* request) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    HandTurnOn(request);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}
