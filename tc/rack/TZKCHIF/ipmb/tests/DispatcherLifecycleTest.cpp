// The dispatcher's lifecycle: alerts to the handlers of the server and of
// client processes, a client that does not answer, handlers that consume,
// short alerts, repeated client starts and handler removals, the handshake,
// the watchdog reopening a dead channel, and a client starting while the
// server stops.
#include "tc/rack/TZKCHIF/ipmb/tests/TzkCiFixture.h"

#include <atomic>
#include <mutex>

namespace {

using Bytes = std::vector<uint8_t>;
using Lifecycle = DispatcherServer;

// An event message as Get Message hands it out: channel byte, netFn 4
// (even: not an answer), then the rest of the message.
const Bytes eventMessage = {0x00, 0x10, 0xF0, 0x20, 0x00, 0x02, 0x04, 0x12, 0x34};
// What the handlers get: the message and the Get Message answer's checksum.
const Bytes delivered = {0x00, 0x10, 0xF0, 0x20, 0x00, 0x02, 0x04, 0x12, 0x34, 0x61};
const char* const eventLine = "alert 10 00 10 f0 20 00 02 04 12 34 61";

std::mutex seenMutex;
std::vector<Bytes> seenFirst, seenSecond;

int FirstHandler(int length, const uint8_t* bytes) {
    std::lock_guard<std::mutex> lock(seenMutex);
    seenFirst.emplace_back(bytes, bytes + length);
    return 0;
}
int ConsumingHandler(int length, const uint8_t* bytes) {
    std::lock_guard<std::mutex> lock(seenMutex);
    seenFirst.emplace_back(bytes, bytes + length);
    return 1;
}
int SecondHandler(int length, const uint8_t* bytes) {
    std::lock_guard<std::mutex> lock(seenMutex);
    seenSecond.emplace_back(bytes, bytes + length);
    return 0;
}

size_t Seen(const std::vector<Bytes>& list) {
    std::lock_guard<std::mutex> lock(seenMutex);
    return list.size();
}

class Alerts : public Lifecycle {
protected:
    void SetUp() override {
        Lifecycle::SetUp();
        std::lock_guard<std::mutex> lock(seenMutex);
        seenFirst.clear();
        seenSecond.clear();
    }
};

TEST_F(Alerts, AnAlertReachesTheServerAndTwoClients) {
    ClientProcess first({"listen", "0"}), second({"listen", "0"});
    for (ClientProcess* client : {&first, &second}) {
        ASSERT_EQ("started 0", client->ReadLine());
        ASSERT_EQ("listening", client->ReadLine());
    }
    ASSERT_NE(nullptr, setup_alert_handler(FirstHandler));
    tzkci::OutputCapture capture;
    tzkci::Simulator::QueueAlert(eventMessage);
    EXPECT_EQ(eventLine, first.ReadLine());
    EXPECT_EQ(eventLine, second.ReadLine());
    ASSERT_TRUE(WaitUntil([] { return Seen(seenFirst) == 1; }));
    EXPECT_EQ(delivered, seenFirst[0]);
    // Each got it once.
    EXPECT_EQ("", first.ReadLine(300));
    EXPECT_EQ("", second.ReadLine(10));
    EXPECT_EQ(std::string::npos, capture.Text().find("Alert only seems"));
    first.CloseInput();
    second.CloseInput();
    EXPECT_EQ("stopped 0", first.ReadLine());
    EXPECT_EQ("stopped 0", second.ReadLine());
    EXPECT_EQ(0, first.Wait(10000));
    EXPECT_EQ(0, second.Wait(10000));
    EXPECT_EQ(0, shm->the_dispatch.number_clients);
}

TEST_F(Alerts, AClientThatDoesNotAnswerIsReported) {
    ClientProcess live({"listen", "0"}), mute({"listen", "0"});
    for (ClientProcess* client : {&live, &mute}) {
        ASSERT_EQ("started 0", client->ReadLine());
        ASSERT_EQ("listening", client->ReadLine());
    }
    ASSERT_NE(nullptr, setup_alert_handler(FirstHandler));
    tzkci::OutputCapture capture;
    ASSERT_EQ(0, kill(mute.Pid(), SIGSTOP));
    // kill() only sends the signal: the alert goes out once every thread of
    // the client has stopped, or its alert thread could take its turn first.
    int status = 0;
    ASSERT_EQ(mute.Pid(), waitpid(mute.Pid(), &status, WUNTRACED));
    ASSERT_TRUE(WIFSTOPPED(status));
    tzkci::Simulator::QueueAlert(eventMessage);
    EXPECT_EQ(eventLine, live.ReadLine());
    ASSERT_TRUE(WaitUntil([&] { return capture.Text().find("client applications") != std::string::npos; }));
    EXPECT_NE(std::string::npos, capture.Text().find("Alert only seems to reach 1 out of 2 client applications\n"));
    // The live client did not take the mute one's turn.
    EXPECT_EQ("", live.ReadLine(300));
    EXPECT_EQ(1u, Seen(seenFirst));
    // A turn the live client gives back just as the server stops waiting
    // outlives the reset: whoever takes it later drops it.
    ASSERT_EQ(0, semaphore_up(shm->the_dispatch.sem_1));
    ASSERT_EQ(0, kill(mute.Pid(), SIGCONT));
    EXPECT_EQ("", mute.ReadLine(300));
    live.CloseInput();
    mute.CloseInput();
    EXPECT_EQ(0, live.Wait(10000));
    EXPECT_EQ(0, mute.Wait(10000));
}

TEST_F(Alerts, AConsumingHandlerHidesTheAlertFromTheNext) {
    void* consuming = setup_alert_handler(ConsumingHandler);
    void* second = setup_alert_handler(SecondHandler);
    ASSERT_NE(nullptr, consuming);
    ASSERT_NE(nullptr, second);
    Bytes answer(7, 0);
    answer.insert(answer.end(), eventMessage.begin(), eventMessage.end());
    master_alert_handler_server(int(answer.size()), answer.data());
    ASSERT_TRUE(WaitUntil([] { return Seen(seenFirst) == 1; }));
    EXPECT_EQ(eventMessage, seenFirst[0]);
    // Without the consuming handler the next one sees the alerts.
    EXPECT_EQ(0, remove_alert_handler(consuming));
    EXPECT_EQ(-4096, remove_alert_handler(consuming));
    master_alert_handler_server(int(answer.size()), answer.data());
    ASSERT_TRUE(WaitUntil([] { return Seen(seenSecond) == 1; }));
    EXPECT_EQ(1u, Seen(seenFirst));
    EXPECT_EQ(0, remove_alert_handler(second));
    EXPECT_EQ(-4096, remove_alert_handler(second));
    EXPECT_EQ(-4096, remove_alert_handler(nullptr));
}

TEST_F(Alerts, OnlyAlertsLongerThanTheirHeaderAreDelivered) {
    ASSERT_NE(nullptr, setup_alert_handler(FirstHandler));
    const Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int length : {0, 1, 7})
        master_alert_handler_server(length, bytes.data());
    master_alert_handler_server(8, bytes.data());
    // Alerts are delivered in turn: once one sent after the short ones is
    // seen, a short one delivered would have been seen too.
    const Bytes last = {1, 2, 3, 4, 5, 6, 7, 9};
    master_alert_handler_server(8, last.data());
    ASSERT_TRUE(WaitUntil([] { return Seen(seenFirst) >= 2; }));
    EXPECT_EQ(2u, Seen(seenFirst));
    EXPECT_EQ(Bytes({8}), seenFirst[0]);
    EXPECT_EQ(Bytes({9}), seenFirst[1]);
}

TEST_F(Lifecycle, ASecondClientStartReturnsAtOnce) {
    ClientProcess client({"start-twice"});
    EXPECT_EQ("started 0", client.ReadLine());
    EXPECT_EQ("again 0", client.ReadLine());
    EXPECT_EQ("stopped 0", client.ReadLine());
    EXPECT_EQ(0, client.Wait(10000));
    EXPECT_EQ(0, shm->the_dispatch.number_clients);
}

TEST_F(Lifecycle, TheHandshakeHandsOutTheRequesterAddress) {
    EXPECT_EQ(requester, __atomic_load_n(&shm->fromSa, __ATOMIC_ACQUIRE));
    EXPECT_EQ(1, tzkci::Simulator::Count(6, 0x32));
    Bytes handshake = tzkci::Simulator::Requests().front();
    ASSERT_EQ(17u, handshake.size());
    EXPECT_EQ(Bytes({0, 1}), Bytes(handshake.begin() + 14, handshake.begin() + 16));
}

TEST_F(Lifecycle, TheWatchdogReopensASilentChannel) {
    tzkci::OutputCapture capture;
    tzkci::Simulator::Silence();
    ASSERT_TRUE(WaitUntil([&] { return tzkci::Simulator::Count(6, 0x32) == 2; }));
    EXPECT_EQ(1, __atomic_load_n(&shm->the_dispatch.reset, __ATOMIC_ACQUIRE));
    EXPECT_EQ(2, tzkci::Simulator::Starts());
    std::string text = capture.Text();
    size_t report = text.find("watchdog sees no dispatch threads\n");
    size_t close = text.find("tzkci watchdog: close channel!\n");
    size_t reopen = text.find("tzkci watchdog: reopen channel!\n");
    ASSERT_NE(std::string::npos, report);
    EXPECT_LT(report, close);
    EXPECT_LT(close, reopen);
    // Traffic flows again.
    ipmb_buffer answer{};
    EXPECT_GT(ipmb_trans_ex(&answer, 0, 0, 6, 0x01, 0), 0);
}

TEST_F(Lifecycle, AClientStartDuringTheStopIsRefused) {
    tzkci_periods.clients_poll_ms = 50;
    tzkci_periods.clients_polls = 100;
    ClientProcess staying({"start"});
    ASSERT_EQ("started 0", staying.ReadLine());
    std::thread stopping([] { stop_dispatch_server_helper(); });
    // The server tells its client to stop; while it waits for the client
    // count to drop, a new client is turned away.
    EXPECT_EQ(-1, staying.Wait(10000));
    ClientProcess late({"start"});
    EXPECT_EQ("started -255", late.ReadLine());
    EXPECT_EQ(1, late.Wait(10000));
    stopping.join();
    ExpectNothingLeft();
}

TEST(DispatcherClient, WithoutAServerAClientDoesNotStart) {
    ScratchDir scratch;
    ScopedEnv state("SENTRID_STATE_DIR", scratch.path);
    EXPECT_EQ(-1, start_dispatch_client_helper());
    EXPECT_EQ(nullptr, shm);
    EXPECT_EQ(0, stop_dispatch_client_helper());
}

}  // namespace
