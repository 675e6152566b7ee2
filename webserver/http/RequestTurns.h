// The hand-off of the turn of serialised requests. A request that waits
// for an older one holding its key (RequestProcessing.cpp) sleeps on a
// condition of its own, listed in its working set's TurnWaiters with the
// request it waits for. Whatever makes a request hold a turn no longer (it
// gives its turn back, its body begins to come, its head has been read, it
// waits for its next request, it ends) hands the turn on: only the
// requests waiting for that one wake and look again, the oldest of a key
// first, since each waits for the nearest older request that holds it.
// Everything here runs under critical section 2.
#pragma once

#include "webserver/os/OSCriticalSections.h"

#include <ctime>

struct HTTPRequest;

// One waiting request, on its thread's stack while it waits.
struct TurnWaiter {
    TurnWaiter* Next;
    HTTPRequest* Request;
    // The request it waits for; none once the turn has been handed on.
    HTTPRequest* Blocker;
    OSSectionCondition Wake;
    // How often it woke: once a hand-off, when only the requests waiting
    // for the one that let go are woken.
    unsigned Wakes;
};

// Sleeps until the turn is handed on from `blocker` or the wall-clock
// second `until` has come. The caller holds section 2 and looks again
// afterwards.
void WaitForTurnHandOff(HTTPRequest* request, HTTPRequest* blocker, time_t until);
// The request may hold a turn no longer: the requests waiting for it wake.
// The caller holds section 2 and has changed the request's state.
void HandTurnOn(HTTPRequest* request);
// The same for a caller that does not hold section 2.
void EnterAndHandTurnOn(HTTPRequest* request);
