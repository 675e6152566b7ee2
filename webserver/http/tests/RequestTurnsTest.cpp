// The turns of requests for one URL, with real threads and no server: the
// requests waiting behind one that holds its turn take it one at a time,
// the oldest first, and every way a request stops holding its turn hands
// the turn on to the request waiting for it.
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/RequestProcessing.h"
#include "webserver/http/RequestTurns.h"
#include "testsupport/Eventually.h"
#include "testsupport/webserver/ScratchWorkingSet.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

char surveyUrl[] = "/diagnostics/survey.htm";

// Live requests for one URL in a working set, made oldest first: the list
// holds the newest first, as the request threads keep it.
class RequestTurnsTest : public ::testing::Test {
protected:
    struct Live {
        HTTPRequest request{};
        ActiveHTTPRequest entry{};
        ConnectionData connection{};
    };

    void TearDown() override {
        // A case that failed leaves no thread waiting for a turn.
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        for (auto& live : requests)
            live->request.HoldsNoTurn = 1;
        for (TurnWaiter* waiter = scratch.ws->TurnWaiters; waiter; waiter = waiter->Next) {
            waiter->Blocker = nullptr;
            OSWakeSectionCondition(&waiter->Wake);
        }
        OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
        for (std::thread& thread : threads)
            thread.join();
    }

    HTTPRequest* Add() {
        requests.emplace_back(new Live);
        Live& live = *requests.back();
        live.request.ws = scratch.ws;
        live.request.Socket = live.request.SocketCopy = -1;
        live.request.FullUri = surveyUrl;
        live.request.ReadPhase = ReadNone;
        live.connection.Flags = 1;  // a served method with its URL
        live.request.Connection = &live.connection;
        live.entry.Request = &live.request;
        live.request.ActiveEntry = &live.entry;
        live.entry.Next = scratch.ws->ActiveRequests;
        scratch.ws->ActiveRequests = &live.entry;
        return &live.request;
    }
    // Runs the request as its extension call does: it waits for its turn,
    // runs (records its number) and gives the turn back.
    void Run(HTTPRequest* request, int number) {
        threads.emplace_back([this, request, number] {
            WaitForSerialization(request);
            {
                std::lock_guard<std::mutex> hold(lock);
                ran.push_back(number);
            }
            GiveTurnBack(request);
        });
    }
    size_t Waiting() {
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        size_t count = 0;
        for (TurnWaiter* waiter = scratch.ws->TurnWaiters; waiter; waiter = waiter->Next)
            ++count;
        OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
        return count;
    }
    std::vector<int> Ran() {
        std::lock_guard<std::mutex> hold(lock);
        return ran;
    }

    ScratchWorkingSet scratch;
    std::vector<std::unique_ptr<Live>> requests;
    std::vector<std::thread> threads;
    std::mutex lock;
    std::vector<int> ran;
};

// Four requests come behind one that runs; their threads start in any
// order. Each release wakes the one next in line, which runs before the
// newer ones.
TEST_F(RequestTurnsTest, TheTurnGoesToTheOldestWaitingRequestFirst) {
    HTTPRequest* running = Add();
    std::vector<HTTPRequest*> behind;
    for (int n = 0; n < 4; ++n)
        behind.push_back(Add());
    for (int number : {3, 1, 4, 2})
        Run(behind[static_cast<size_t>(number - 1)], number);
    ASSERT_TRUE(Eventually([&] { return Waiting() == 4; }));
    EXPECT_TRUE(Ran().empty());
    GiveTurnBack(running);
    ASSERT_TRUE(Eventually([&] { return Ran().size() == 4; })) << Ran().size() << " ran";
    EXPECT_EQ(Ran(), (std::vector<int>{1, 2, 3, 4}));
}

// A release wakes only the request waiting for the one that let go: the
// newer ones, each waiting for the one before it, sleep on untouched while
// the next in line runs.
TEST_F(RequestTurnsTest, AReleaseWakesOnlyTheRequestNextInLine) {
    HTTPRequest* running = Add();
    HTTPRequest* next = Add();
    std::vector<HTTPRequest*> later;
    for (int n = 0; n < 3; ++n)
        later.push_back(Add());
    std::mutex gate;
    std::unique_lock<std::mutex> closed(gate);
    threads.emplace_back([this, next, &gate] {
        WaitForSerialization(next);
        {
            std::lock_guard<std::mutex> hold(lock);
            ran.push_back(1);
        }
        std::lock_guard<std::mutex> pass(gate);
        GiveTurnBack(next);
    });
    for (int number = 2; number <= 4; ++number)
        Run(later[static_cast<size_t>(number - 2)], number);
    ASSERT_TRUE(Eventually([&] { return Waiting() == 4; }));
    GiveTurnBack(running);
    ASSERT_TRUE(Eventually([&] { return Ran().size() == 1u; }));
    OSCriticalSection(SectionWorkingSet, "test", __LINE__);
    size_t asleep = 0;
    for (TurnWaiter* waiter = scratch.ws->TurnWaiters; waiter; waiter = waiter->Next) {
        ++asleep;
        EXPECT_NE(waiter->Blocker, nullptr);
        EXPECT_EQ(waiter->Wakes, 0u) << "a request that the release does not concern woke";
    }
    OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
    EXPECT_EQ(asleep, 3u);
    closed.unlock();
    ASSERT_TRUE(Eventually([&] { return Ran().size() == 4u; }));
    EXPECT_EQ(Ran(), (std::vector<int>{1, 2, 3, 4}));
}

// A request asleep behind another wakes whichever way that one stops
// holding its turn: a release that woke nobody would leave it asleep until
// its deadline, ten minutes on.
TEST_F(RequestTurnsTest, EveryWayOfHoldingNoTurnHandsItOn) {
    struct Case {
        const char* what;
        std::function<void(WorkingSet*, HTTPRequest*)> release;
    } cases[] = {
        {"its extension returned", [](WorkingSet*, HTTPRequest* older) { GiveTurnBack(older); }},
        {"its body begins to come",
         [](WorkingSet*, HTTPRequest* older) {
             older->HoldsNoTurn = 1;
             EnterAndHandTurnOn(older);
         }},
        {"it waits for its next request",
         [](WorkingSet*, HTTPRequest* older) {
             older->ReadPhase = ReadWaiting;
             EnterAndHandTurnOn(older);
         }},
        {"its next head was read",
         [](WorkingSet*, HTTPRequest* older) {
             OSCriticalSection(SectionWorkingSet, "test", __LINE__);
             CountAsNewestRequest(older);
             HandTurnOn(older);
             OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
         }},
        {"it ended",
         [](WorkingSet* ws, HTTPRequest* older) {
             OSCriticalSection(SectionWorkingSet, "test", __LINE__);
             ActiveHTTPRequest** link = &ws->ActiveRequests;
             while (*link && (*link)->Request != older)
                 link = &(*link)->Next;
             *link = (*link)->Next;
             HandTurnOn(older);
             OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
         }},
    };
    int number = 0;
    for (const Case& c : cases) {
        HTTPRequest* older = Add();
        HTTPRequest* newer = Add();
        Run(newer, ++number);
        ASSERT_TRUE(Eventually([&] { return Waiting() == 1; })) << c.what;
        c.release(scratch.ws, older);
        EXPECT_TRUE(Eventually([&] { return Ran().size() == static_cast<size_t>(number); })) << c.what;
        ASSERT_TRUE(Eventually([&] { return Waiting() == 0; })) << c.what;
        // The next case's requests are on their own.
        older->HoldsNoTurn = 1;
    }
}

}  // namespace
