// The dispatcher's slots and transactions against the simulated management
// processor: slot claims, discarded answers, busy answers and time-outs,
// waits without limit, the Get Message loop, forwarded answers reaching a
// client's slot, the counters and the timing settings.
#include "tc/rack/TZKCHIF/ipmb/tests/TzkCiFixture.h"

#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;
using Dispatcher = DispatcherServer;

// The last packet that arrived with this outer netFn and command.
Bytes LastRequestOf(int netFn, int cmd) {
    std::vector<Bytes> requests = tzkci::Simulator::Requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        if (it->size() > 13 && ((*it)[9] >> 2) == netFn && (*it)[13] == cmd)
            return *it;
    return {};
}

TEST_F(Dispatcher, TransExGoesOutAsTheSimulatorReceivesIt) {
    int before = tzkci::Simulator::Count(6, 0x32);
    ipmb_buffer answer{};
    int copied = ipmb_trans_ex(&answer, 0, 0, 6, 0x32, 2, 0, 1);
    ASSERT_GT(copied, 11);
    EXPECT_EQ(before + 1, tzkci::Simulator::Count(6, 0x32));
    Bytes sent = LastRequestOf(6, 0x32);
    ASSERT_EQ(17u, sent.size());
    EXPECT_EQ(17, sent[0]);
    const uint8_t* m = sent.data() + 8;
    EXPECT_EQ(0x00, m[0]);       // address 0
    EXPECT_EQ(6 << 2, m[1]);     // App, LUN 0
    EXPECT_EQ(requester, m[3]);  // the address the first handshake handed out
    EXPECT_EQ(0x32, m[5]);
    EXPECT_EQ(Bytes({0, 1}), Bytes(m + 6, m + 8));
    EXPECT_EQ(copied, answer.length);
    EXPECT_EQ(requester, answer.buffer[11]);
}

TEST_F(Dispatcher, ARequestPastTheControllerIsAnsweredThroughGetMessage) {
    uint32_t acks = Stat(&shared_memory_stats::packets_broskack);
    uint32_t unsolicited = Stat(&shared_memory_stats::packets_unsolicited);
    uint32_t getMessages = Stat(&shared_memory_stats::packets_getmessage);
    uint32_t empty = Stat(&shared_memory_stats::packets_getmessage_nodata);
    // The start's rack read has sent requests of its own.
    int sends = tzkci::Simulator::Count(6, 0x34);
    ipmb_buffer answer{};
    const uint16_t device[] = {0x20};
    int copied = ipmb_xx_trans(&answer, 1, device, 6, 0x01, 0, nullptr);
    ASSERT_GT(copied, 7);
    EXPECT_EQ(sends + 1, tzkci::Simulator::Count(6, 0x34));
    EXPECT_EQ(1, tzkci::Simulator::CountCarried(6, 0x01));
    Bytes sent = LastRequestOf(6, 0x34);
    ASSERT_GT(sent.size(), 20u);
    EXPECT_EQ(0x00, sent[8 + 6]);       // channel byte
    EXPECT_EQ(0x20, sent[8 + 7]);       // the inner request's target
    EXPECT_EQ(2, sent[8 + 7 + 4] & 3);  // requester LUN 2
    // The answer as Get Message forwards it: channel byte first, then the
    // answer from its netFn on: completion code at 6, data after it.
    EXPECT_EQ(0x00, answer.buffer[0]);
    EXPECT_EQ(7 << 2, answer.buffer[1] & 0xFC);
    EXPECT_EQ(0x00, answer.buffer[6]);
    EXPECT_EQ(Bytes({0x20, 0x81, 0x05, 0x12, 0x02, 0xBF}), Bytes(answer.buffer + 7, answer.buffer + 13));
    // An acknowledgement and an unsolicited header (each wakes the Get
    // Message loop), one Get Message with the answer and at least one that
    // finds the queue empty.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Stat(&shared_memory_stats::packets_getmessage_nodata) > empty &&
                   Stat(&shared_memory_stats::packets_getmessage) >= getMessages + 2;
        },
        5000));
    EXPECT_EQ(acks + 1, Stat(&shared_memory_stats::packets_broskack));
    EXPECT_EQ(unsolicited + 1, Stat(&shared_memory_stats::packets_unsolicited));
    EXPECT_GE(Stat(&shared_memory_stats::packets_getmessage), getMessages + 2);
    EXPECT_EQ(0, tzkci::Simulator::QueuedMessages());
}

TEST_F(Dispatcher, ABridgedRequestOfAClientReachesItsSlot) {
    tzkci::Simulator::SetAnswer(2, 0x07, 0x00, {0xDE, 0xAD});
    ClientProcess client({"trans", "2", "0x20", "0x1234", "0", "0", "0x07"});
    EXPECT_EQ("started 0", client.ReadLine());
    std::string result = client.ReadLine();
    // Channel byte, the answer from its netFn on (bridge answer, LUN 2), its
    // completion code and data.
    EXPECT_EQ(0u, result.find("result 11 00 0e ")) << result;
    EXPECT_NE(std::string::npos, result.find(" 20 00 de ad ")) << result;
    EXPECT_EQ("stopped 0", client.ReadLine());
    EXPECT_EQ(0, client.Wait(10000));
    EXPECT_EQ(1, tzkci::Simulator::CountCarried(2, 0x20));
    Bytes sent = LastRequestOf(6, 0x34);
    ASSERT_GT(sent.size(), 24u);
    EXPECT_EQ(Bytes({0x12, 0x34, 0x07}), Bytes(sent.begin() + 8 + 6 + 1 + 6, sent.begin() + 8 + 6 + 1 + 9));
}

TEST_F(Dispatcher, WithEverySlotOwnedAClaimChangesNothing) {
    // Once started, the server's Get Message poll holds one slot while it
    // waits for the controller's next message.
    auto held = [&] {
        int count = 0;
        for (ipmb_thread_data& slot : shm->the_dispatch.thread_data)
            count += __atomic_load_n(&slot.pid, __ATOMIC_ACQUIRE) >= 1;
        return count;
    };
    ASSERT_TRUE(WaitUntil([&] { return held() == 1; })) << held() << " slots held";
    std::vector<int> claimed;
    int seq;
    while ((seq = mk_ipmb_buffers(nullptr, nullptr)) >= 0)
        claimed.push_back(seq);
    EXPECT_EQ(-8192, seq);
    EXPECT_EQ(size_t(IPMB_SLOTS - 1), claimed.size());
    int start = shm->the_dispatch.start;
    std::vector<int32_t> owners;
    for (ipmb_thread_data& slot : shm->the_dispatch.thread_data)
        owners.push_back(__atomic_load_n(&slot.pid, __ATOMIC_ACQUIRE));
    EXPECT_EQ(-8192, mk_ipmb_buffers(nullptr, nullptr));
    EXPECT_EQ(start, shm->the_dispatch.start);
    for (int i = 0; i < IPMB_SLOTS; ++i)
        EXPECT_EQ(owners[size_t(i)], __atomic_load_n(&shm->the_dispatch.thread_data[i].pid, __ATOMIC_ACQUIRE));
    // The last slot claimed, once free, is found again: it is looked at
    // last. Here, or by the poll if it claims first.
    ASSERT_EQ(0, mk_ipmb_buffers_unused(start));
    int again = mk_ipmb_buffers(nullptr, nullptr);
    if (again < 0)
        EXPECT_GE(__atomic_load_n(&shm->the_dispatch.thread_data[start].pid, __ATOMIC_ACQUIRE), 1);
    else
        EXPECT_EQ(start, again);
    for (int each : claimed)
        mk_ipmb_buffers_unused(each);
}

TEST_F(Dispatcher, AnAnswerForAFreeSlotIsDiscardedAndWakesNobody) {
    ASSERT_EQ(0, shm->the_dispatch.thread_data[9].pid);
    uint32_t discarded = Stat(&shared_memory_stats::packets_discarded);
    // An answer with sequence number 9.
    tzkci::Simulator::SendRaw({16, 0, 0, 0, 0, 0, 1, 0, 0x93, 0x1C, 0x58, 0x00, 9 << 2, 0x01, 0x00, 0xDB});
    EXPECT_TRUE(WaitUntil([&] { return Stat(&shared_memory_stats::packets_discarded) == discarded + 1; }));
    EXPECT_EQ(0, semaphore_value(shm->the_dispatch.thread_data[9].sem));
    EXPECT_EQ(0, shm->the_dispatch.thread_data[9].pid);
}

TEST_F(Dispatcher, BusyAnswersAreSentAgainWithoutUsingTries) {
    uint32_t backoffs = Stat(&shared_memory_stats::packets_broskanswer_backoff);
    tzkci::Simulator::Busy(6, 0x01, 3);
    ipmb_change_cfg(5000, 2);
    ipmb_buffer answer{};
    EXPECT_GT(ipmb_trans_ex(&answer, 0, 0, 6, 0x01, 0), 0);
    EXPECT_EQ(4, tzkci::Simulator::Count(6, 0x01));
    EXPECT_EQ(backoffs + 3, Stat(&shared_memory_stats::packets_broskanswer_backoff));
}

TEST_F(Dispatcher, AQuietControllerAfterABusyAnswerTimesOut) {
    // One busy answer, then none: each try without answer is a time-out, so
    // two tries end the transaction (it does not keep backing off).
    tzkci::Simulator::Busy(6, 0x01, 1);
    tzkci::Simulator::Drop(6, 0x01, 10);
    ipmb_change_cfg(100, 2);
    EXPECT_EQ(-0x100, ipmb_trans_ex(nullptr, 0, 0, 6, 0x01, 0));
    EXPECT_EQ(3, tzkci::Simulator::Count(6, 0x01));
}

TEST_F(Dispatcher, ACompletionCodeComesBackNegated) {
    tzkci::Simulator::SetAnswer(6, 0x05, 0xCC, {});
    EXPECT_EQ(-0xCC, ipmb_trans_ex(nullptr, 0, 0, 6, 0x05, 0));
    EXPECT_EQ(1, tzkci::Simulator::Count(6, 0x05));
}

TEST_F(Dispatcher, AWaitWithoutLimitOutlastsASlowAnswer) {
    tzkci::Simulator::Delay(6, 0x01, 400);
    ipmb_buffer* request = nullptr;
    ipmb_buffer* response = nullptr;
    int seq = mk_ipmb_buffers(&request, &response);
    ASSERT_GT(seq, 0);
    ASSERT_EQ(1, mk_ipmb_request(request, uint8_t(seq), 0, 6, 0, 0x01, nullptr, 0));
    EXPECT_EQ(0, ipmb_transaction(seq, 1, 0x7FFFFFFF, 1));
    EXPECT_GT(response->length, 7);
    mk_ipmb_buffers_unused(seq);
}

TEST_F(Dispatcher, AnAsynchronousTransactionHandsItsAnswerOverAndFreesItsSlot) {
    static std::atomic<int> answered{0};
    static std::atomic<int> completion{-1};
    answered = 0;
    ipmb_buffer* request = nullptr;
    int seq = mk_ipmb_buffers(&request, nullptr);
    ASSERT_GT(seq, 0);
    mk_ipmb_request(request, uint8_t(seq), 0, 6, 0, 0x01, nullptr, 0);
    ASSERT_EQ(0, ipmb_transaction_async(seq, 1, 5000, 1, [](int length, const uint8_t* bytes) {
                  completion = length > 6 ? bytes[6] : -2;
                  ++answered;
                  return 0;
              }));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return answered == 1 && __atomic_load_n(&shm->the_dispatch.thread_data[seq].pid, __ATOMIC_ACQUIRE) == 0;
        },
        5000));
    EXPECT_EQ(0, completion.load());
}

TEST_F(Dispatcher, AnUnsolicitedHeaderWakesGetMessageUntilTheQueueIsEmpty) {
    // Every wake-up of the Get Message loop (an unsolicited header, or the
    // acknowledgement of a remote request) ends in one empty answer: when
    // the two counts meet, the loop waits again. The start's rack read may
    // still be asking: count from such a moment.
    auto loopWaits = [&] {
        return Stat(&shared_memory_stats::packets_getmessage_nodata) +
                   Stat(&shared_memory_stats::packets_getmessage_backoff) ==
               Stat(&shared_memory_stats::packets_unsolicited) + Stat(&shared_memory_stats::packets_broskack);
    };
    ASSERT_TRUE(WaitUntil(loopWaits));
    int polls = tzkci::Simulator::Count(6, 0x33);
    uint32_t empty = Stat(&shared_memory_stats::packets_getmessage_nodata);
    // Two queued answers for a free slot, each announced by a header: the
    // loop drains both and stops at the first empty answer, once a header.
    tzkci::Simulator::QueueAlert({0x00, 0x1C, 0x00, 0x20, 9 << 2, 0x01, 0x00, 0x00});
    tzkci::Simulator::QueueAlert({0x00, 0x1C, 0x00, 0x20, 9 << 2, 0x01, 0x00, 0x00});
    EXPECT_TRUE(WaitUntil(
        [&] {
            return tzkci::Simulator::QueuedMessages() == 0 &&
                   Stat(&shared_memory_stats::packets_getmessage_nodata) >= empty + 2 && loopWaits();
        },
        5000));
    // Nothing is asked once the queue reported empty: a third header, on the
    // empty queue, is taken only after the loop went back to waiting, so a
    // poll after an empty answer would come before the one it brings.
    tzkci::Simulator::SendRaw({8, 0, 0, 0, 0, 0, 1, 0});
    EXPECT_TRUE(
        WaitUntil([&] { return Stat(&shared_memory_stats::packets_getmessage_nodata) >= empty + 3 && loopWaits(); }));
    EXPECT_EQ(polls + 5, tzkci::Simulator::Count(6, 0x33));
    EXPECT_EQ(empty + 3, Stat(&shared_memory_stats::packets_getmessage_nodata));
}

TEST_F(Dispatcher, TimingSettingsAndRandomWaits) {
    ipmb_change_cfg(200, 1);
    EXPECT_EQ(200, latency_ms);
    EXPECT_EQ(1, max_number_retries);
    ipmb_change_cfg(0, 0);
    EXPECT_EQ(30000, latency_ms);
    EXPECT_EQ(2, max_number_retries);
    EXPECT_EQ(0, random_time(0));
    EXPECT_EQ(0, random_time(-5));
    for (int i = 0; i < 50; ++i) {
        int wait = random_time(100);
        EXPECT_GE(wait, 50);
        EXPECT_LT(wait, 150);
    }
}

TEST_F(Dispatcher, XxTransOutsideOneToThreeSendsNothing) {
    size_t before = RequestsBesidesMessagePolls();
    const uint16_t addr[] = {0x20, 0x1234, 0x30};
    ipmb_buffer answer{};
    EXPECT_EQ(0, ipmb_xx_trans(&answer, 4, addr, 6, 1, 0, nullptr));
    EXPECT_EQ(0, ipmb_xx_trans(&answer, 0, addr, 6, 1, 0, nullptr));
    EXPECT_EQ(0, ipmb_xx_trans_ex(&answer, 4, addr, 6, 1, 0));
    EXPECT_EQ(before, RequestsBesidesMessagePolls());
    // More data than the ex forms take is refused before anything is sent.
    EXPECT_EQ(-0x4000, ipmb_trans_ex(&answer, 0, 0, 6, 1, 23));
    EXPECT_EQ(before, RequestsBesidesMessagePolls());
}

}  // namespace
