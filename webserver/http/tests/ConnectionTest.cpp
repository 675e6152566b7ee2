// The server's connections under silent, slow and crowding clients: the
// wait for a first request, the time-outs of a request's head and body and
// a body's minimum rate, the bounds on request threads (in all and per
// client address) with their 503 answer, pools given back, the
// control requests between server processes, bodies the rules refuse or
// the server cannot delimit, replies the client does not read, the TLS
// suites and key exchange groups offered, bursts of TLS handshakes from one address or network and a handshake queue
// full of a few networks' steps, a waiting table full of a few networks' handshakes, the request's own socket where its
// connection ends early, the scheduler's shutdown of late connections only once their own thread had its time, the
// turns of requests for one URL (or for a whole extension) beside connections that wait for theirs or whose body is
// still coming, and the hand-off of a turn from a request whose head is still coming. Against an in-process master on
// loopback.
#include "webserver/http/ConnectionLimits.h"
#include "webserver/http/ConnectionRefusal.h"
#include "webserver/http/HandshakeWorkers.h"
#include "webserver/core/ForwardingSecret.h"
#include "webserver/http/HttpReceive.h"
#include "webserver/http/Listeners.h"
#include "webserver/http/RequestTurns.h"
#include "webserver/http/WaitingConnections.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/roles/Scheduler.h"
#include "testsupport/CaseName.h"
#include "testsupport/webserver/RawConnection.h"
#include "testsupport/webserver/RequestFixture.h"
#include "testsupport/webserver/TextFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;
using Connections = std::vector<std::unique_ptr<RawConnection>>;

class ConnectionTest : public RequestTest {
protected:
    void SetUp() override {
        // Methods the server does not know reach the extension, which can
        // keep their connection; no serialisation.
        extensionFlags = 0x1;
        RequestTest::SetUp();
        // The fixture's own requests (the server's registration with
        // itself) give their request threads back before a case counts
        // threads or holds the last ones: on a loaded machine they can
        // still be finishing, and one of them would take a thread a case
        // means for its own connections.
        ASSERT_TRUE(Eventually([this] { return ActiveRequests() == 0; }));
    }
    void TearDown() override {
        RequestTest::TearDown();
        SetConnectionLimits({});
    }
    static void Limits(int idle, int head, int body, uint32_t threads = 0, uint64_t cached = 0, uint32_t perAddress = 0,
                       uint32_t bodyRate = 0) {
        SetConnectionLimits({idle, head, body, threads, cached, perAddress, bodyRate});
    }
    uint32_t ActiveRequests() {
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        uint32_t count = ws->ActiveRequestCount;
        OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
        return count;
    }
    // The start of the wait of the one request waiting for its head, if
    // one is.
    bool WaitingSince(int64_t* start) {
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        bool found = false;
        for (ActiveHTTPRequest* entry = ws->ActiveRequests; entry && !found; entry = entry->Next)
            if (entry->Request->ReadPhase == ReadWaiting) {
                *start = entry->Request->WaitStart;
                found = true;
            }
        OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
        return found;
    }
    // True while a request reads its head.
    bool AnyReading() {
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        bool found = false;
        for (ActiveHTTPRequest* entry = ws->ActiveRequests; entry && !found; entry = entry->Next)
            found = entry->Request->ReadPhase == ReadHead;
        OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
        return found;
    }
    // The requests asleep until their turn is handed on.
    size_t TurnWaiters() {
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        size_t count = 0;
        for (TurnWaiter* waiter = ws->TurnWaiters; waiter; waiter = waiter->Next)
            ++count;
        OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
        return count;
    }
    // The connections in the listener's queue that the server has not
    // taken yet.
    static uint32_t Unaccepted(int listener) {
        tcp_info info = {};
        socklen_t size = sizeof info;
        if (getsockopt(listener, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
            return UINT32_MAX;
        return info.tcpi_unacked;  // of a listener: its queue
    }
    // True once the server has taken every connection made to its two
    // listeners.
    bool AllTaken() const { return Unaccepted(ws->ListenSocket) == 0 && Unaccepted(ws->SSLSocket) == 0; }
    static Connections Open(unsigned port, int count, const std::string& bytes = "") {
        Connections opened;
        for (int n = 0; n < count; ++n) {
            opened.emplace_back(new RawConnection(port));
            EXPECT_TRUE(opened.back()->Connected());
            if (!bytes.empty())
                opened.back()->Send(bytes);
        }
        return opened;
    }
    // The status line's code of an answer read from a connection.
    static std::string StatusOf(const std::string& answer) {
        size_t blank = answer.find(' ');
        return blank == std::string::npos ? "none" : answer.substr(blank + 1, 3);
    }
    std::string Key() const { return ReadTextFile(scratch.File(ForwardingSecretFile)); }
    // What a kept connection answers to the request, read until it holds
    // `expected` or the connection ends.
    static std::string Answer(RawConnection& kept, const std::string& request, const std::string& expected) {
        kept.Send(request);
        std::string text;
        auto end = std::chrono::steady_clock::now() + seconds(60);
        while (text.find(expected) == std::string::npos && !kept.Ended() && std::chrono::steady_clock::now() < end)
            text += kept.ReadAll(milliseconds(100));
        return text;
    }
    // How many of the connections make their handshake (begun with
    // BeginTls) and have their page.
    static size_t Served(Connections& connections) {
        size_t served = 0;
        for (auto& one : connections)
            if (one->StartTls() &&
                Answer(*one, "GET /test/hello.txt HTTP/1.0\r\n\r\n", "hello, world").find("hello, world") !=
                    std::string::npos)
                ++served;
        return served;
    }
    // Sends `byte` again and again, a pause after each, until the server
    // ends the connection: true when it did within a minute.
    static bool EndsWhileTrickling(RawConnection& slow, const std::string& byte) {
        auto end = std::chrono::steady_clock::now() + seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            slow.Send(byte);
            if (slow.EndedWithin(milliseconds(200)))
                return true;
        }
        return false;
    }
};

// The test extension serialises its requests per URL, as the server's own
// extensions do, and keeps connections of the methods it alone knows.
class SerialisedConnectionTest : public ConnectionTest {
protected:
    void SetUp() override {
        extensionFlags = 0x1 | 0x8;
        RequestTest::SetUp();
    }

    // A request whose body comes slowly (its head and a first part, then
    // nothing for far less than the time-outs) holds back no request that
    // comes while it does: curl's, with its options, answers with the body
    // it begins with. The slow request is answered once its body is whole.
    void ExpectASlowBodyHoldsNothingBack(const std::string& options, const std::string& begins) {
        Limits(600000, 600000, 600000);
        const size_t length = 200000;
        RawConnection slow(2381);
        ASSERT_TRUE(slow.StartTls());
        slow.Send("POST /test/post HTTP/1.0\r\nContent-length: " + std::to_string(length) + "\r\n\r\n" +
                  std::string(100, 'a'));
        // Its head has been read once its body is counted.
        ASSERT_TRUE(Eventually([&] { return CachedBodyBytes() == length; }));
        CommandResult other = Curl("--max-time 60 " + options);
        EXPECT_EQ(Code(other), "200") << other.output;
        EXPECT_EQ(Body(other).substr(0, begins.size()), begins) << other.output;
        slow.Send(std::string(length - 100, 'a'));
        std::string answer = slow.ReadAll(seconds(60));
        EXPECT_EQ(StatusOf(answer), "200") << answer;
        EXPECT_NE(answer.find("\r\n\r\n200000 "), std::string::npos) << answer;
    }

    // A client that reads nothing of a long reply holds back no request
    // either: the reply leaves once the extension that made it has
    // returned, and comes whole when the client reads. The reader asks on
    // `port` (2301 with the forwarding key) for a file of `length` bytes.
    void ExpectASlowReaderHoldsNothingBack(const std::string& options, const std::string& begins, unsigned port = 2381,
                                           size_t length = 3u << 20) {
        Limits(600000, 600000, 600000);
        WriteFile("large.bin", std::string(length, 'x'));
        TestExtensionRecord& record = TheTestExtensionRecord();
        auto Calls = [&record] {
            std::lock_guard<std::mutex> hold(record.lock);
            return record.calls;
        };
        int before = Calls();
        RawConnection reader(port, 4096);
        if (port == 2381) {
            ASSERT_TRUE(reader.StartTls());
        }
        reader.Send("GET /test/large.bin HTTP/1.0\r\n" +
                    (port == 2381 ? std::string() : "Tresko-Forwarding-Key: " + Key() + "\r\n") + "\r\n");
        ASSERT_TRUE(Eventually([&] { return Calls() > before; }));
        CommandResult other = Curl("--max-time 60 " + options);
        EXPECT_EQ(Code(other), "200") << other.output;
        EXPECT_EQ(Body(other).substr(0, begins.size()), begins) << other.output;
        std::string answer = reader.ReadAll(seconds(60));
        EXPECT_EQ(StatusOf(answer), "200") << answer.substr(0, 200);
        size_t head = answer.find("\r\n\r\n");
        ASSERT_NE(head, std::string::npos);
        EXPECT_EQ(answer.size() - head - 4, length);
    }
};

// The extension that serves one request at a time, whatever its URL.
class OneAtATimeConnectionTest : public SerialisedConnectionTest {
protected:
    void SetUp() override {
        extensionFlags = 0x1 | 0x4;
        RequestTest::SetUp();
    }
};

// Where a connection ends early, its request's socket is only shut down:
// the descriptor stays until the record is released. Other sockets close.
TEST(RequestSocket, ClosingTheRequestsOwnSocketShutsItDownAndKeepsTheDescriptor) {
    for (bool own : {true, false}) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        int socket = pair[0];
        if (own)
            KeepSocketOpenUntilRelease(&socket);
        CloseHTTP(&socket);
        KeepSocketOpenUntilRelease(nullptr);
        EXPECT_EQ(socket, -1) << own;
        char byte = 0;
        EXPECT_EQ(recv(pair[1], &byte, 1, 0), 0) << own;  // the peer sees the end either way
        if (own) {
            EXPECT_NE(fcntl(pair[0], F_GETFD), -1);
            EXPECT_EQ(close(pair[0]), 0);
        }
        close(pair[1]);
    }
}

TEST_F(ConnectionTest, SilentConnectionsHoldNoRequestThreadAndKeepNoRequestOut) {
    Connections silent = Open(2301, 500);
    Connections silentTls = Open(2381, 500);
    // Once the server has taken every connection from its listeners, one
    // that got a request thread would hold it by now.
    ASSERT_TRUE(Eventually([this] { return AllTaken(); }));
    EXPECT_EQ(ActiveRequests(), 0u);
    CommandResult plain = Curl("-H 'Tresko-Forwarding-Key: " + Key() + "' http://127.0.0.1:2301/test/hello.txt");
    EXPECT_EQ(Code(plain), "200");
    EXPECT_EQ(Body(plain), "hello, world\n");
    CommandResult secure = Curl("https://127.0.0.1:2381/test/hello.txt");
    EXPECT_EQ(Code(secure), "200");
    EXPECT_EQ(Body(secure), "hello, world\n");
    // The two requests' threads may still be finishing after their answers
    // went out; the silent connections must not keep any of them.
    EXPECT_TRUE(Eventually([this] { return ActiveRequests() == 0; }));
}

// The head time-out lies far beyond the idle one, so that a loaded machine,
// slow to open the connections and to look at them, still sees the heads
// begun outlive the idle time-out.
TEST_F(ConnectionTest, ConnectionsWhoseRequestIsLateAreClosed) {
    Limits(1000, 6000, 20000);
    struct Case {
        const char* what;
        unsigned port;
        bool handshake;
        std::string bytes;
    } cases[] = {
        {"plain, silent", 2301, false, ""},
        {"TLS, no handshake", 2381, false, ""},
        {"TLS, half a ClientHello", 2381, false, std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)},
        {"TLS, handshake but no request", 2381, true, ""},
        {"TLS, partial head", 2381, true, "GET /test/a HTTP/1.0\r\n"},
        {"plain, partial head", 2301, false, "GET /test/a HTTP/1.0\r\nHost: x\r\n"},
    };
    std::vector<std::unique_ptr<RawConnection>> opened;
    std::vector<steady_clock::time_point> sent;
    for (const Case& c : cases) {
        opened.emplace_back(new RawConnection(c.port));
        ASSERT_TRUE(opened.back()->Connected()) << c.what;
        if (c.handshake) {
            ASSERT_TRUE(opened.back()->StartTls()) << c.what;
        }
        if (!c.bytes.empty())
            opened.back()->Send(c.bytes);
        sent.push_back(steady_clock::now());
    }
    // Each end is seen when the wait for it returns: never before the
    // connection ended, later on a loaded machine.
    std::vector<milliseconds> lived;
    for (size_t n = 0; n < opened.size(); ++n) {
        EXPECT_TRUE(opened[n]->EndedWithin(seconds(60))) << cases[n].what;
        lived.push_back(duration_cast<milliseconds>(steady_clock::now() - sent[n]));
    }
    // A head that has begun has the head time-out, not the idle one: it
    // lived well beyond the idle time-out.
    for (size_t n : {4, 5})
        EXPECT_GE(lived[n].count(), 4000) << cases[n].what;
    EXPECT_TRUE(Eventually([this] { return ActiveRequests() == 0; }));
}

TEST_F(ConnectionTest, AHeadSentByteByByteEndsAtTheHeadTimeOut) {
    Limits(1000, 3000, 20000);
    RawConnection slow(2381);
    ASSERT_TRUE(slow.StartTls());
    slow.Send("GET /test/a HTTP/1.0\r\nX-Slow: ");
    EXPECT_TRUE(EndsWhileTrickling(slow, "x"));
}

// The idle time-out is far longer than the pause between the requests, so
// that a loaded machine, slow to read the reply and send the next request,
// does not reach it.
TEST_F(ConnectionTest, AnIdleKeptConnectionIsClosedAfterItsLastReply) {
    Limits(3000, 6000, 20000);
    RawConnection kept(2381);
    ASSERT_TRUE(kept.StartTls());
    for (int n = 0; n < 2; ++n) {
        std::string answer = Answer(kept, "KEEP /test/keep HTTP/1.1\r\n\r\n", "kept");
        EXPECT_NE(answer.find("kept"), std::string::npos) << n << answer;
        EXPECT_FALSE(kept.Ended());
        // Less than the idle time-out between the requests.
        std::this_thread::sleep_for(milliseconds(500));
    }
    EXPECT_TRUE(kept.EndedWithin(seconds(60)));
}

// The result 1012 ends a connection that would otherwise be kept: its
// answer goes out and the connection closes at once. The idle, head and
// body time-outs are ten minutes, far beyond the test's waits, so that
// none of them can be what ends it, however slow the machine.
TEST_F(ConnectionTest, TheResult1012ClosesAKeptConnection) {
    Limits(600000, 600000, 600000);
    RawConnection kept(2381);
    ASSERT_TRUE(kept.StartTls());
    EXPECT_NE(Answer(kept, "KEEP /test/keep HTTP/1.1\r\n\r\n", "kept").find("kept"), std::string::npos);
    EXPECT_FALSE(kept.Ended());
    // The kept connection holds its request thread while it waits (the
    // fixture's own requests may still be giving theirs back).
    EXPECT_TRUE(Eventually([this] { return ActiveRequests() == 1; }));
    std::string last = Answer(kept, "KEEP /test/shutdown HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", "shutting down");
    EXPECT_NE(last.find("shutting down"), std::string::npos) << last;
    EXPECT_TRUE(kept.EndedWithin(seconds(60))) << "not closed after the result 1012";
    EXPECT_TRUE(Eventually([this] { return ActiveRequests() == 0; })) << "its request thread did not end";
}

// The send time-out in force when a request starts applies to its reply,
// also for connections accepted before the limits changed.
TEST_F(ConnectionTest, AReplyTheClientDoesNotReadEndsAtTheBodyTimeOut) {
    constexpr size_t Large = 16u << 20;
    WriteFile("large.bin", std::string(Large, 'x'));
    // Small receive buffers: the replies cannot be on their way whole.
    auto smallWindow = [](unsigned port) { return std::unique_ptr<RawConnection>(new RawConnection(port, 65536)); };
    std::unique_ptr<RawConnection> before = smallWindow(2301), beforeTls = smallWindow(2381);
    // Taken by the server before the limits change.
    ASSERT_TRUE(Eventually([this] { return AllTaken(); }));
    Limits(60000, 60000, 500);
    std::unique_ptr<RawConnection> after = smallWindow(2301), afterTls = smallWindow(2381);
    const std::string plain = "GET /test/large.bin HTTP/1.0\r\nTresko-Forwarding-Key: " + Key() + "\r\n\r\n";
    for (RawConnection* connection : {before.get(), after.get()}) {
        ASSERT_TRUE(connection->Connected());
        EXPECT_TRUE(connection->Send(plain));
    }
    for (RawConnection* connection : {beforeTls.get(), afterTls.get()}) {
        ASSERT_TRUE(connection->StartTls());
        EXPECT_TRUE(connection->Send("GET /test/large.bin HTTP/1.0\r\n\r\n"));
    }
    // All over well before the idle and head time-outs and the default
    // body one (30 s), each reply cut short; the wait leaves a loaded
    // machine time.
    std::this_thread::sleep_for(seconds(1));
    EXPECT_TRUE(Eventually([this] { return ActiveRequests() == 0; }, seconds(20)));
    const char* names[] = {"plain, accepted before", "plain, accepted after", "TLS, accepted before",
                           "TLS, accepted after"};
    RawConnection* connections[] = {before.get(), after.get(), beforeTls.get(), afterTls.get()};
    for (size_t n = 0; n < 4; ++n) {
        std::string answer = connections[n]->ReadAll(seconds(20));
        EXPECT_TRUE(connections[n]->Ended()) << names[n];
        EXPECT_NE(answer.find(" 200 "), std::string::npos) << names[n] << answer.substr(0, 80);
        EXPECT_LT(answer.size(), Large) << names[n];
    }
}

// The partial requests hold their threads far longer than the test takes
// (the time-outs are a minute), and end when their clients close.
TEST_F(ConnectionTest, FullRequestThreadsGive503OnBothPortsUntilTheyEnd) {
    Limits(60000, 60000, 60000, 3);
    Connections partial = Open(2301, 3, "GET /test/a HTTP/1.0\r\n");
    ASSERT_TRUE(Eventually([this] { return ActiveRequests() == 3; }));
    for (const char* url : {"http://127.0.0.1:2301/test/hello.txt", "https://127.0.0.1:2381/test/hello.txt"}) {
        CommandResult refused = Curl(std::string("-D - ") + url);
        EXPECT_EQ(Code(refused), "503") << url;
        EXPECT_NE(refused.output.find("HTTP/1.0 503 Service Unavailable\r\n"), std::string::npos) << refused.output;
        EXPECT_NE(refused.output.find("Retry-After: " + std::to_string(RefusalRetrySeconds) + "\r\n"),
                  std::string::npos)
            << refused.output;
    }
    EXPECT_EQ(ActiveRequests(), 3u);
    partial.clear();
    ASSERT_TRUE(Eventually([this] { return ActiveRequests() == 0; }));
    EXPECT_EQ(Code(Curl("https://127.0.0.1:2381/test/hello.txt")), "200");
}

// A crowd beyond the limit: each client gets its 503, those that make
// their TLS handshake and then send nothing as well; none is cut off. The
// one request thread is held by a head that does not end for as long as
// the test can take (a crowd opened on a loaded machine can outlast the
// usual time-outs, and a client taken on once the held request had ended
// would be served, not refused), and the time a refused handshake has is
// as long.
TEST_F(ConnectionTest, EveryClientBeyondTheLimitGetsItsRefusal) {
    Limits(3600000, 3600000, 0, 1);
    Connections held = Open(2301, 1, "GET /test/a HTTP/1.0\r\n");
    ASSERT_TRUE(Eventually([this] { return ActiveRequests() == 1; }));
    Connections crowd;
    for (int n = 0; n < 40; ++n) {
        crowd.emplace_back(new RawConnection(2381));
        ASSERT_TRUE(crowd.back()->Connected()) << n;
        ASSERT_TRUE(crowd.back()->StartTls()) << n;
        if (n % 2)
            crowd.back()->Send("GET /test/hello.txt HTTP/1.0\r\n\r\n");
    }
    Connections plain = Open(2301, 40, "GET /test/hello.txt HTTP/1.0\r\n\r\n");
    for (Connections* group : {&crowd, &plain})
        for (size_t n = 0; n < group->size(); ++n) {
            std::string answer = (*group)[n]->ReadAll(seconds(60));
            EXPECT_EQ(answer.substr(0, 36), "HTTP/1.0 503 Service Unavailable\r\nRe")
                << n << (group == &crowd ? " TLS" : " plain");
            EXPECT_TRUE((*group)[n]->Ended()) << n;
        }
    // The limit held throughout.
    EXPECT_EQ(ActiveRequests(), 1u);
}

// A refusal made by the TLS accept thread leaves nothing behind that could
// close the next connection whose head it waits for: a client of another
// address that sends its request a while after its handshake is answered.
// (Time-outs far longer than the test, so that a loaded machine cannot end
// a connection that the server should answer.)
TEST_F(ConnectionTest, AClientThatWaitsAfterItsHandshakeIsAnsweredAfterARefusal) {
    Limits(60000, 60000, 60000, 1);
    Connections held = Open(2301, 1, "GET /test/a HTTP/1.0\r\n");
    ASSERT_TRUE(Eventually([this] { return ActiveRequests() == 1; }));
    RawConnection refused(2381);
    ASSERT_TRUE(refused.StartTls());
    EXPECT_EQ(StatusOf(refused.ReadAll(seconds(30))), "503");
    held.clear();
    ASSERT_TRUE(Eventually([this] { return ActiveRequests() == 0; }));
    RawConnection late(2381, 0, "127.0.0.3");
    ASSERT_TRUE(late.StartTls());
    // The handshake is over and the request not yet sent.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_TRUE(late.Send("GET /test/hello.txt HTTP/1.0\r\n\r\n"));
    std::string answer = late.ReadAll(seconds(30));
    EXPECT_EQ(StatusOf(answer), "200") << answer.substr(0, 80);
}

// A refused client slow to end its handshake (as on a loaded machine, where
// the server's refusals run late too) still gets its 503: the handshake has
// the idle time-out that any connection has for it, not the short wait for
// the request that follows.
TEST_F(ConnectionTest, ARefusedClientSlowToEndItsHandshakeGetsItsRefusal) {
    Limits(60000, 60000, 60000, 1);
    Connections held = Open(2301, 1, "GET /test/a HTTP/1.0\r\n");
    ASSERT_TRUE(Eventually([this] { return ActiveRequests() == 1; }));
    RawConnection slow(2381);
    ASSERT_TRUE(slow.StartTls(seconds(3)));
    std::string answer = slow.ReadAll(seconds(30));
    EXPECT_EQ(StatusOf(answer), "503") << answer.substr(0, 80);
    EXPECT_TRUE(slow.Ended());
}

// One client address holds at most its share of the request threads:
// other addresses, and the instance's own, are still served. (The threads
// are held by bodies that do not come, read on the thread for the
// instance's own clients only, and by replies that another address does
// not read: its request takes its thread once its head and body are whole.)
TEST_F(ConnectionTest, OneClientAddressCannotTakeEveryRequestThread) {
    Limits(0, 0, 0, 0, 0, 2);
    WriteFile("large.bin", std::string(16u << 20, 'x'));
    Connections held;
    for (const char* from : {"127.0.0.2", "127.0.0.2", "127.0.0.1", "127.0.0.1"}) {
        bool own = std::string(from) == "127.0.0.1";
        held.emplace_back(new RawConnection(2381, own ? 0 : 65536, from));
        ASSERT_TRUE(held.back()->Connected()) << from;
        ASSERT_TRUE(held.back()->StartTls()) << from;
        held.back()->Send(own ? "POST /test/post HTTP/1.0\r\nContent-length: 100\r\n\r\n"
                              : "GET /test/large.bin HTTP/1.0\r\n\r\n");
    }
    ASSERT_TRUE(Eventually([this] { return ActiveRequests() == 4; }));
    const std::string key = "-H 'Tresko-Forwarding-Key: " + Key() + "' ";
    struct Case {
        const char* from;
        const char* url;
        const char* code;
    } cases[] = {
        {"127.0.0.2", "https://127.0.0.1:2381/test/hello.txt", "503"},
        {"127.0.0.2", "http://127.0.0.1:2301/test/hello.txt", "503"},
        {"127.0.0.3", "https://127.0.0.1:2381/test/hello.txt", "200"},
        {"127.0.0.1", "https://127.0.0.1:2381/test/hello.txt", "200"},
        {"127.0.0.1", "http://127.0.0.1:2301/test/hello.txt", "200"},
    };
    for (const Case& c : cases) {
        CommandResult reply = Curl(key + "--interface " + c.from + " " + c.url);
        EXPECT_EQ(Code(reply), c.code) << c.from << " " << c.url << " " << reply.output;
    }
    held.clear();
    ASSERT_TRUE(Eventually([this] { return ActiveRequests() == 0; }));
    EXPECT_EQ(Code(Curl("--interface 127.0.0.2 https://127.0.0.1:2381/test/hello.txt")), "200");
}

// One recorded ClientHello, the same bytes for every connection of a
// burst: each costs the server a key exchange and a signature, the sender
// nothing.
std::string RecordedClientHello() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* tls = SSL_new(context);
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(tls, BIO_new(BIO_s_mem()), out);
    SSL_connect(tls);
    char* bytes = nullptr;
    long size = BIO_get_mem_data(out, &bytes);
    std::string hello(bytes, static_cast<size_t>(size));
    SSL_free(tls);
    SSL_CTX_free(context);
    ERR_clear_error();
    return hello;
}

// Connections of a burst, as the server left them: answered (its
// ServerHello came), ended unanswered, or still waiting for their turn.
struct BurstState {
    size_t answered = 0, ended = 0, waiting = 0;
};

BurstState StateOf(const std::vector<int>& burst) {
    BurstState state;
    std::vector<pollfd> polled;
    for (int fd : burst)
        polled.push_back(pollfd{fd, POLLIN, 0});
    poll(polled.data(), polled.size(), 0);
    for (const pollfd& one : polled) {
        unsigned char first = 0;
        if (!(one.revents & (POLLIN | POLLHUP | POLLERR)))
            ++state.waiting;
        else if (recv(one.fd, &first, 1, MSG_PEEK | MSG_DONTWAIT) == 1 && first == 0x16)
            ++state.answered;
        else
            ++state.ended;
    }
    return state;
}

// Closes the burst's connections on every way out of a test.
struct CloseAll {
    std::vector<int>& fds;
    ~CloseAll() {
        for (int fd : fds)
            close(fd);
    }
};

// The process may hold `count` open files, as far as its hard limit lets
// it.
void AllowOpenFiles(rlim_t count) {
    rlimit files = {};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < count) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, count);
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

struct BurstCase {
    const char* name;
    int addresses;  // 127.0.1.1 and on
    int each;       // ClientHellos from each
    const char* other;
};

class HandshakeBurstTest : public ConnectionTest, public testing::WithParamInterface<BurstCase> {};

// A burst of ClientHellos from one address, or from many addresses of one
// network, keeps the handshake of a client of another address waiting at
// most a turn of that network: while it makes its handshake and has its
// page, no more than a few of the burst's waiting handshakes are made
// (where taken first come, first served, it waited for all of them). Most
// of the burst still waits when the other client comes, else the bound
// would tell nothing. Below a full queue no handshake of the burst is
// refused: each is made in its turn.
TEST_P(HandshakeBurstTest, KeepsOnlyItsOwnAddressAndNetworkWaiting) {
    const BurstCase& c = GetParam();
    Limits(60000, 60000, 0);
    const size_t count = static_cast<size_t>(c.addresses * c.each);
    AllowOpenFiles(4 * count);
    const std::string hello = RecordedClientHello();
    ASSERT_FALSE(hello.empty());
    std::vector<int> burst;
    CloseAll closeBurst{burst};
    for (int a = 1; a <= c.addresses; ++a)
        for (int n = 0; n < c.each; ++n) {
            RawConnection made(2381, 0, ("127.0.1." + std::to_string(a)).c_str());
            ASSERT_TRUE(made.Connected());
            burst.push_back(made.Release());
        }
    // Every connection taken first, then the hellos together.
    ASSERT_TRUE(Eventually([this] { return AllTaken(); }));
    for (int fd : burst)
        ASSERT_EQ(send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
    BurstState before = StateOf(burst);
    RawConnection other(2381, 0, c.other);
    ASSERT_TRUE(other.StartTls());
    std::string answer = Answer(other, "GET /test/hello.txt HTTP/1.0\r\n\r\n", "hello, world");
    BurstState after = StateOf(burst);
    EXPECT_EQ(StatusOf(answer), "200") << answer.substr(0, 80);
    EXPECT_GE(before.waiting, count / 2) << "the burst was made before the other client came";
    EXPECT_LE(after.answered - before.answered, before.waiting / 4 + 32)
        << "of " << before.waiting << " waiting when the other client came";
    ASSERT_TRUE(Eventually([&] { return StateOf(burst).waiting == 0; }));
    BurstState end = StateOf(burst);
    EXPECT_EQ(end.answered, count) << end.ended << " ended unanswered";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ConnectionTest, HandshakeBurstTest, testing::Values(
    BurstCase{"one address, a client of another network", 1, 1000, "127.0.2.3"},
    BurstCase{"one address, a client of its own network", 1, 1000, "127.0.1.200"},
    BurstCase{"100 addresses of one network, a client of another", 100, 10, "127.0.2.3"}),
    [](const testing::TestParamInfo<BurstCase>& info) { return CaseName(info.index, info.param.name); });
// clang-format on

// Handshakes whose ClientHello comes from 127.0.5.x wait in their key
// exchange (the server context's ClientHello callback) until let go, each
// holding a handshake thread; the ClientHello of the marked address is
// told once a thread takes it. One for the process: a handshake the server
// makes after a test still finds it.
struct HeldHandshakes {
    std::mutex lock;
    std::condition_variable change;
    int held = 0;
    int letGo = 0;  // held handshakes that may go on
    bool allGo = false;
    uint32_t marked = 0;
    bool markSeen = false;

    static int Callback(SSL* tls, int*, void* self) {
        auto& it = *static_cast<HeldHandshakes*>(self);
        sockaddr_in peer = {};
        socklen_t length = sizeof peer;
        getpeername(SSL_get_fd(tls), reinterpret_cast<sockaddr*>(&peer), &length);
        std::unique_lock<std::mutex> hold(it.lock);
        it.markSeen |= peer.sin_addr.s_addr == it.marked;
        if ((peer.sin_addr.s_addr & htonl(0xFFFFFF00u)) == inet_addr("127.0.5.0")) {
            ++it.held;
            it.change.notify_all();
            it.change.wait(hold, [&it] { return it.allGo || it.letGo > 0; });
            if (!it.allGo)
                --it.letGo;
            --it.held;
        }
        it.change.notify_all();
        return SSL_CLIENT_HELLO_SUCCESS;
    }
    // Every handshake thread of the server held by connections of 127.0.5.1.
    void HoldThreads(WorkingSet* ws, Connections* holders, const char* marked) {
        {
            std::lock_guard<std::mutex> hold(lock);
            held = letGo = 0;
            allGo = markSeen = false;
            this->marked = inet_addr(marked);
        }
        SSL_CTX_set_client_hello_cb(ws->SSLServerContext, Callback, this);
        for (size_t n = 0; n < HandshakeThreads; ++n) {
            holders->emplace_back(new RawConnection(2381, 0, "127.0.5.1"));
            ASSERT_TRUE(holders->back()->BeginTls());
        }
        ASSERT_TRUE(Eventually([this] { return Held() == static_cast<int>(HandshakeThreads); }));
    }
    int Held() {
        std::lock_guard<std::mutex> hold(lock);
        return held;
    }
    bool MarkSeen() {
        std::lock_guard<std::mutex> hold(lock);
        return markSeen;
    }
    void LetOneGo() {
        std::lock_guard<std::mutex> hold(lock);
        ++letGo;
        change.notify_all();
    }
    void LetAllGo() {
        std::lock_guard<std::mutex> hold(lock);
        allGo = true;
        change.notify_all();
    }
};

HeldHandshakes& TheHeldHandshakes() {
    static HeldHandshakes* held = new HeldHandshakes();
    return *held;
}

// The held handshakes go on whichever way a test ends.
struct LetHandshakesGo {
    ~LetHandshakesGo() { TheHeldHandshakes().LetAllGo(); }
};

// Connections from one address, taken by the server, their ClientHellos
// then sent together.
Connections HellosFrom(const char* from, int count) {
    Connections made;
    for (int n = 0; n < count; ++n) {
        made.emplace_back(new RawConnection(2381, 0, from));
        EXPECT_TRUE(made.back()->Connected()) << from;
    }
    return made;
}

// Forty browsers behind one address open their connections at once, while
// every handshake thread is busy: each handshake waits its turn, none is
// refused.
TEST_F(ConnectionTest, FortyHandshakesOfOneAddressAtOnceAreAllMade) {
    Limits(60000, 60000, 0);
    LetHandshakesGo letGo;
    HeldHandshakes& held = TheHeldHandshakes();
    Connections holders;
    held.HoldThreads(ws, &holders, "127.0.7.1");
    Connections crowd = HellosFrom("127.0.6.1", 40);
    ASSERT_TRUE(Eventually([this] { return AllTaken(); }));
    for (auto& one : crowd)
        ASSERT_TRUE(one->BeginTls());
    // A handshake of another network after them: once a thread took it, the
    // crowd's were queued (or refused) before it.
    RawConnection marked(2381, 0, "127.0.7.1");
    ASSERT_TRUE(Eventually([this] { return AllTaken(); }));
    ASSERT_TRUE(marked.BeginTls());
    held.LetOneGo();
    ASSERT_TRUE(Eventually([&held] { return held.MarkSeen(); }));
    held.LetAllGo();
    EXPECT_EQ(Served(crowd), 40u);
}

// An address that abandoned its handshakes (each hello answered, then the
// connection closed) has its next hellos made by the thread of doubtful
// steps, behind every other address: while the other handshake threads
// are all held, one of its hellos is answered, and the hello of an address
// that finished as many handshakes, sent before it, still waits. Once the
// threads go on both make their handshakes.
TEST_F(ConnectionTest, AnAddressThatAbandonsItsHandshakesWaitsBehindOnesThatFinishThem) {
    Limits(60000, 60000, 0);
    for (int n = 0; n < 12; ++n) {
        RawConnection finished(2381, 0, "127.0.6.1");
        ASSERT_TRUE(finished.StartTls()) << n;
    }
    for (int n = 0; n < 60; ++n) {
        RawConnection abandoned(2381, 0, "127.0.3.1");
        ASSERT_TRUE(abandoned.BeginTls());
        ASSERT_TRUE(Eventually([&] { return abandoned.Readable(); })) << n;
    }
    LetHandshakesGo letGo;
    HeldHandshakes& held = TheHeldHandshakes();
    Connections holders;
    held.HoldThreads(ws, &holders, "127.0.8.1");
    Connections proved = HellosFrom("127.0.6.1", 1);
    ASSERT_TRUE(proved.back()->BeginTls());
    // The abandoned connections' ends count once the server has seen
    // them: a new hello now and then until one is made.
    Connections doubtful;
    bool made = false;
    for (int tries = 0; tries < 100 && !made; ++tries) {
        doubtful.emplace_back(new RawConnection(2381, 0, "127.0.3.1"));
        doubtful.back()->BeginTls();
        made = Eventually(
            [&] {
                for (auto& one : doubtful)
                    if (one->Readable())
                        return true;
                return false;
            },
            milliseconds(200));
    }
    ASSERT_TRUE(made) << "no hello of the abandoning address was made while the other threads were held";
    EXPECT_FALSE(proved.back()->Readable()) << "the finishing address's hello was made with the threads held";
    held.LetAllGo();
    EXPECT_EQ(Served(proved), 1u);
}

// A handshake queue of a size of its own for the tests below.
class SmallHandshakeQueueTest : public ConnectionTest {
protected:
    static constexpr size_t queueSize = 256;
    void SetUp() override {
        SetHandshakeQueueSize(queueSize);
        ConnectionTest::SetUp();
    }
    void TearDown() override {
        ConnectionTest::TearDown();
        SetHandshakeQueueSize(0);
    }
};

// The handshake queue filled from four networks, twice over, while every
// handshake thread is busy: a client of another network that opens thirty
// connections has none closed. Each of its handshakes takes the place of
// the newest of a network that holds more, and each is made once the
// threads go on.
TEST_F(SmallHandshakeQueueTest, AQueueFullOfFourNetworksRefusesNoClientOfAnother) {
    Limits(60000, 60000, 0);
    AllowOpenFiles(4096);
    LetHandshakesGo letGo;
    HeldHandshakes& held = TheHeldHandshakes();
    Connections holders;
    held.HoldThreads(ws, &holders, "127.0.8.1");
    const std::string hello = RecordedClientHello();
    std::vector<int> burst;
    CloseAll closeBurst{burst};
    for (int network = 1; network <= 4; ++network)
        for (int a = 1; a <= 8; ++a)
            for (int n = 0; n < 16; ++n) {
                RawConnection made(2381, 0, ("127.0." + std::to_string(network) + "." + std::to_string(a)).c_str());
                ASSERT_TRUE(made.Connected());
                burst.push_back(made.Release());
            }
    ASSERT_TRUE(Eventually([this] { return AllTaken(); }));
    for (int fd : burst)
        ASSERT_EQ(send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
    // The queue is full: what it does not hold was closed.
    ASSERT_TRUE(Eventually([&] { return StateOf(burst).ended == burst.size() - queueSize; }, seconds(20)))
        << StateOf(burst).ended << " of " << burst.size() << " ended";
    Connections fresh = HellosFrom("127.0.9.1", 30);
    ASSERT_TRUE(Eventually([this] { return AllTaken(); }));
    for (auto& one : fresh)
        ASSERT_TRUE(one->BeginTls());
    // Each took the place of a step of the burst.
    EXPECT_TRUE(Eventually([&] { return StateOf(burst).ended == burst.size() - queueSize + 30; }, seconds(20)))
        << StateOf(burst).ended << " of " << burst.size() << " ended";
    // No handshake is made while the threads are held: a connection with
    // something to read was closed.
    size_t closed = 0;
    for (auto& one : fresh)
        closed += one->Readable() ? 1 : 0;
    EXPECT_EQ(closed, 0u);
    held.LetAllGo();
    EXPECT_EQ(Served(fresh), 30u);
}

// A waiting table of a size of its own for the test below.
class SmallWaitingTableTest : public ConnectionTest {
protected:
    static constexpr size_t places = 64;
    void SetUp() override {
        SetWaitingConnectionsSize(places);
        ConnectionTest::SetUp();
    }
    void TearDown() override {
        ConnectionTest::TearDown();
        SetWaitingConnectionsSize(0);
    }
};

// The waiting table filled past its size by the handshakes of two
// networks, held with the handshake threads, while new ones come: the
// clients of another network that made their handshakes and have not sent
// their request yet, and one of an address below the largest share of a
// flooding network, all have their pages once the threads go on. The
// handshakes with the threads count in their shares and are the ones that
// give way.
TEST_F(SmallWaitingTableTest, HandshakesOfTwoNetworksPastTheTableCloseNoOtherClient) {
    Limits(60000, 60000, 0);
    AllowOpenFiles(4096);
    Connections fair;
    for (const char* from : {"127.0.9.1", "127.0.9.1", "127.0.9.1", "127.0.8.4", "127.0.1.2"}) {
        fair.emplace_back(new RawConnection(2381, 0, from));
        ASSERT_TRUE(fair.back()->StartTls()) << from;
    }
    LetHandshakesGo letGo;
    HeldHandshakes& held = TheHeldHandshakes();
    Connections holders;
    held.HoldThreads(ws, &holders, "127.0.8.1");
    Connections flood;
    for (int n = 0; n < 80; ++n)
        for (const char* from : {"127.0.1.1", "127.0.2.1"}) {
            // Past the table a newcomer of the flood may be refused at once.
            flood.emplace_back(new RawConnection(2381, 0, from));
            flood.back()->BeginTls();
        }
    ASSERT_TRUE(Eventually([this] { return AllTaken(); }));
    held.LetAllGo();
    size_t served = 0;
    for (auto& one : fair)
        served += Answer(*one, "GET /test/hello.txt HTTP/1.0\r\n\r\n", "hello, world").find("hello, world") !=
                          std::string::npos
                      ? 1
                      : 0;
    EXPECT_EQ(served, fair.size());
}

// The body time-out counts silence only; a body that trickles in is also
// bounded by the minimum rate.
TEST_F(ConnectionTest, ABodyThatTricklesInEndsAtItsMinimumRate) {
    Limits(3000, 3000, 1000, 0, 0, 0, 1000);
    RawConnection slow(2381);
    ASSERT_TRUE(slow.StartTls());
    slow.Send("POST /test/post HTTP/1.0\r\nContent-length: 100000\r\n\r\n");
    EXPECT_TRUE(EndsWhileTrickling(slow, "a"));
    EXPECT_TRUE(Eventually([this] { return ActiveRequests() == 0; }));
}

TEST_F(ConnectionTest, ConnectionsOpenedAndDroppedGiveTheirPoolsBack) {
    for (int round = 0; round < 3; ++round) {
        {
            Connections plain = Open(2301, 100, "GET /test/a HTTP/1.0\r\n");
            Connections secure = Open(2381, 100);
            // Dropped once the server has taken them.
            ASSERT_TRUE(Eventually([this] { return AllTaken(); })) << round;
        }
        ASSERT_TRUE(Eventually([this] { return ActiveRequests() == 0; })) << round;
    }
    CommandResult plain = Curl("-H 'Tresko-Forwarding-Key: " + Key() + "' http://127.0.0.1:2301/test/hello.txt");
    EXPECT_EQ(Code(plain), "200");
    EXPECT_EQ(Code(Curl("https://127.0.0.1:2381/test/hello.txt")), "200");
    // The two requests' threads may still be giving their pools back.
    EXPECT_TRUE(Eventually([this] { return TzkWexoPoolCount(ws->MemoryRoot) <= AcceptPoolLimit + 1; }))
        << TzkWexoPoolCount(ws->MemoryRoot);
}

TEST_F(ConnectionTest, ControlRequestsComeOnlyFromThisInstallation) {
    TzkWexoConfigureUserOptions(ws, "RequestLogging", "on");
    for (const char* path : {"/proxy/registration", "/Proxy/Reconnect", "/Proxy/Reconnect?Flag=Reselect",
                             "/Proxy/Verify?Name=sentrid", "/proxy/resetclientcas"}) {
        EXPECT_EQ(Code(Curl(std::string("'https://127.0.0.1:2381") + path + "'")), "403") << path;
        EXPECT_EQ(Code(Curl(std::string("'http://127.0.0.1:2301") + path + "'")), "403") << path;
        EXPECT_EQ(Code(Curl("-H 'Tresko-Forwarding-Key: " + std::string(64, '0') + "' 'https://127.0.0.1:2381" + path +
                            "'")),
                  "403")
            << path;
    }
    // Nothing changed: the options stay, the master keeps its port.
    EXPECT_EQ(Code(Curl("https://127.0.0.1:2381/test/hello.txt")), "200");
    EXPECT_NE(ReadTextFile(scratch.File("log/CONFIG.LOG")).find(" 200 /test "), std::string::npos);
    EXPECT_EQ(CurrentPort(ws), 2301u);
    EXPECT_EQ(ws->Port & ~PortNumberMask, 0u);
    // With the installation's key they are answered.
    EXPECT_EQ(Code(Curl("-H 'Tresko-Forwarding-Key: " + Key() + "' 'http://127.0.0.1:2301/Proxy/Verify?Name=sentrid'")),
              "200");
}

TEST_F(ConnectionTest, ARequestTheRulesRefuseHasItsBodyUnread) {
    Limits(0, 0, 20000);
    TzkWexoConfigureUserOptions(ws, "AnonymousAccess", "off");
    int callsBefore = 0;
    {
        std::lock_guard<std::mutex> hold(TheTestExtensionRecord().lock);
        callsBefore = TheTestExtensionRecord().calls;
    }
    RawConnection big(2381);
    ASSERT_TRUE(big.StartTls());
    big.Send("POST /test/post HTTP/1.0\r\nContent-length: 100000000\r\n\r\nfirst bytes");
    std::string answer = big.ReadAll(seconds(10));
    EXPECT_TRUE(big.Ended());
    EXPECT_EQ(StatusOf(answer), "302") << answer;
    EXPECT_NE(answer.find("Location: /tzklogin.htm?RedirectUrl=/test/post"), std::string::npos) << answer;
    EXPECT_EQ(CachedBodyBytes(), 0u);
    // A whole body sent at once: the answer still arrives.
    std::string body(100000, 'b');
    std::ofstream(scratch.File("body.bin"), std::ios::binary) << body;
    EXPECT_EQ(Code(Curl("--data-binary @" + scratch.File("body.bin") + " https://127.0.0.1:2381/test/post")), "302");
    {
        std::lock_guard<std::mutex> hold(TheTestExtensionRecord().lock);
        EXPECT_EQ(TheTestExtensionRecord().calls, callsBefore);
    }
}

TEST_F(ConnectionTest, CachedBodiesAreCountedAcrossConnections) {
    Limits(0, 0, 20000, 0, 1000);
    RawConnection first(2381);
    ASSERT_TRUE(first.StartTls());
    first.Send("POST /test/post HTTP/1.0\r\nContent-length: 800\r\n\r\n" + std::string(100, 'a'));
    ASSERT_TRUE(Eventually([] { return CachedBodyBytes() == 800; }));
    CommandResult refused = Curl("-D - -d " + std::string(500, 'b') + " https://127.0.0.1:2381/test/post");
    EXPECT_EQ(Code(refused), "503");
    EXPECT_NE(refused.output.find("Retry-After: "), std::string::npos) << refused.output;
    first.Send(std::string(700, 'a'));
    std::string answer = first.ReadAll(seconds(30));
    EXPECT_EQ(StatusOf(answer), "200") << answer;
    EXPECT_NE(answer.find("\r\n\r\n800 "), std::string::npos) << answer;
    EXPECT_TRUE(Eventually([] { return CachedBodyBytes() == 0; }));
    EXPECT_EQ(Body(Curl("-d " + std::string(500, 'b') + " https://127.0.0.1:2381/test/post")).substr(0, 4), "500 ");
}

TEST_F(ConnectionTest, BodiesTheServerCannotDelimitAreRefused) {
    struct Case {
        const char* header;
        const char* status;
    } cases[] = {
        {"Transfer-Encoding: chunked", "411"},
        {"Transfer-Encoding: gzip, chunked", "411"},
        {"Transfer-Encoding: gzip", "501"},
        {"Content-Length: 5, 3", "400"},
        {"Content-Length: 5, 5", "400"},
        {"Content-Length: +5", "400"},
        {"Content-Length: -5", "400"},
        {"Content-Length : 5", "400"},
        {"Content-Length\t: 5", "400"},
        {"Content-Length: 5x", "400"},
        {"Content-Length:", "400"},
        {"X-Other : value", "400"},
        {"Content-Length:  5 ", "200"},
    };
    for (const Case& c : cases) {
        RawConnection connection(2381);
        ASSERT_TRUE(connection.StartTls()) << c.header;
        connection.Send(std::string("POST /test/post HTTP/1.0\r\n") + c.header + "\r\n\r\nhello");
        std::string answer = connection.ReadAll(seconds(30));
        EXPECT_EQ(StatusOf(answer), c.status) << c.header << "\n" << answer;
    }
}

// Every way the server ends a TLS connection sends the session's
// close_notify first, so that a client can tell the end of the reply from
// a connection cut under it.
TEST_F(ConnectionTest, TlsConnectionsEndWithTheServersCloseNotify) {
    Limits(1000, 3000, 1000);
    struct Case {
        const char* what;
        std::string request;
        const char* answer;  // what the answer holds; null: none is waited for
    } cases[] = {
        {"a reply", "GET /test/hello.txt HTTP/1.0\r\n\r\n", "hello, world"},
        {"a refused body", "POST /test/post HTTP/1.0\r\nTransfer-Encoding: gzip\r\n\r\nhello", " 501 "},
        {"a kept connection gone idle", "KEEP /test/keep HTTP/1.1\r\n\r\n", "kept"},
        {"no request after the handshake", "", nullptr},
        {"a body that stops coming", "POST /test/post HTTP/1.0\r\nContent-length: 100\r\n\r\nab", nullptr},
    };
    for (const Case& c : cases) {
        RawConnection connection(2381);
        ASSERT_TRUE(connection.StartTls()) << c.what;
        if (!c.request.empty()) {
            EXPECT_TRUE(connection.Send(c.request)) << c.what;
        }
        // Far longer than the time-outs, for a loaded machine.
        std::string answer = connection.ReadAll(seconds(60));
        EXPECT_TRUE(connection.Ended()) << c.what;
        if (c.answer) {
            EXPECT_NE(answer.find(c.answer), std::string::npos) << c.what << "\n" << answer.substr(0, 200);
        }
        EXPECT_TRUE(connection.EndedWithCloseNotify()) << c.what;
    }
    // As a command-line client sees it: the reply and then the session's end.
    CommandResult client = RunCommand(
        "(printf 'GET /test/hello.txt HTTP/1.0\\r\\n\\r\\n' | timeout 60 openssl s_client -quiet -ign_eof "
        "-connect 127.0.0.1:2381)");
    EXPECT_NE(client.output.find("hello, world"), std::string::npos) << client.output;
    EXPECT_EQ(client.output.find("unexpected eof"), std::string::npos) << client.output;
}

// The scheduler shuts down only what a request's own thread failed to end:
// driven at the thread's own deadline, as a loaded machine can make them
// meet, it leaves the connection to its thread, which ends it with its
// close_notify; well past the deadline it shuts it down.
TEST_F(ConnectionTest, TheSchedulerLeavesALateConnectionToItsOwnThreadFirst) {
    struct Case {
        const char* what;
        int idle;
        int64_t pastDeadline;  // when the scheduler looks, after the idle time-out
        bool cut;              // the scheduler ends the connection
    } cases[] = {
        {"at the thread's own deadline", 2000, 1, false},
        {"past the thread's deadline by the margin", 120000, LateConnectionMarginMilliseconds + 1, true},
    };
    for (const Case& c : cases) {
        Limits(c.idle, 240000, 20000);
        RawConnection connection(2381);
        ASSERT_TRUE(connection.StartTls()) << c.what;
        int64_t start = 0;
        ASSERT_TRUE(Eventually([&] { return WaitingSince(&start); })) << c.what;
        ShutDownLateConnections(ws, start + c.idle + c.pastDeadline);
        if (c.cut) {
            // Long before the idle time-out of two minutes.
            EXPECT_TRUE(connection.EndedWithin(seconds(60))) << c.what;
        } else {
            connection.ReadAll(seconds(60));
            EXPECT_TRUE(connection.Ended()) << c.what;
            EXPECT_TRUE(connection.EndedWithCloseNotify()) << c.what;
        }
        EXPECT_TRUE(Eventually([this] { return ActiveRequests() == 0; })) << c.what;
    }
}

// A connection that waits for its next request runs none, so it holds no
// request for the same URL behind it: a TLS client's spare connections (a
// handshake, then nothing, as a benchmark leaves them at its end) and a kept
// connection gone idle after its reply. The time-outs lie far beyond the
// wait for the answer: a request held behind those connections would be
// answered only once they are closed.
TEST_F(SerialisedConnectionTest, ConnectionsWaitingForTheirRequestHoldNoRequestBack) {
    Limits(600000, 600000, 20000);
    struct Case {
        const char* what;
        bool kept;  // the connections had a reply and were kept, else only their handshake
    } cases[] = {
        {"spare connections after their handshake", false},
        {"a kept connection gone idle", true},
    };
    for (const Case& c : cases) {
        Connections waiting = Open(2381, c.kept ? 1 : 4);
        for (const auto& connection : waiting) {
            ASSERT_TRUE(connection->StartTls()) << c.what;
            if (c.kept) {
                std::string reply = Answer(*connection, "KEEP /test/keep HTTP/1.1\r\n\r\n", "kept");
                EXPECT_NE(reply.find("kept"), std::string::npos) << c.what;
            }
        }
        CommandResult answer = Curl("--max-time 60 https://127.0.0.1:2381/test/hello.txt");
        EXPECT_EQ(Code(answer), "200") << c.what;
        EXPECT_EQ(Body(answer), "hello, world\n") << c.what;
        for (const auto& connection : waiting)
            EXPECT_FALSE(connection->Ended()) << c.what;
    }
}

// A request takes its turn only once its body is whole: a client that
// sends its body slowly holds back neither a request for the same URL nor,
// where the extension serves one request at a time, one for another.
TEST_F(SerialisedConnectionTest, ARequestWhoseBodyComesSlowlyHoldsNoRequestForItsUrlBack) {
    ExpectASlowBodyHoldsNothingBack("-d abc https://127.0.0.1:2381/test/post", "3 ");
}
TEST_F(OneAtATimeConnectionTest, ARequestWhoseBodyComesSlowlyHoldsNoOtherRequestBack) {
    ExpectASlowBodyHoldsNothingBack("https://127.0.0.1:2381/test/hello.txt", "hello, world\n");
}
// Nor does a client that reads its reply slowly.
TEST_F(SerialisedConnectionTest, AClientThatReadsSlowlyHoldsNoRequestForItsUrlBack) {
    ExpectASlowReaderHoldsNothingBack("-o /dev/null https://127.0.0.1:2381/test/large.bin", "");
}
TEST_F(OneAtATimeConnectionTest, AClientThatReadsSlowlyHoldsNoOtherRequestBack) {
    ExpectASlowReaderHoldsNothingBack("https://127.0.0.1:2381/test/hello.txt", "hello, world\n");
}
// Nor one that reads a file longer than the most a reply keeps in memory,
// on either port: the file goes as it is read, after the turn.
TEST_F(OneAtATimeConnectionTest, AClientThatReadsALongFileSlowlyHoldsNoOtherRequestBack) {
    for (unsigned port : {2381u, 2301u}) {
        SCOPED_TRACE(port);
        ExpectASlowReaderHoldsNothingBack("https://127.0.0.1:2381/test/hello.txt", "hello, world\n", port, 6u << 20);
    }
}

// A request is as old as its head, not as its connection: one that comes
// on a connection opened before another request for the same URL waits
// until that one is done.
TEST_F(SerialisedConnectionTest, ARequestOnAConnectionThatWaitedTakesItsTurnAfterThoseBeforeIt) {
    TestExtensionRecord& record = TheTestExtensionRecord();
    record.mostAtOnce = 0;
    auto Calls = [&record] {
        std::lock_guard<std::mutex> hold(record.lock);
        return record.calls;
    };
    RawConnection opened(2381), first(2381);
    ASSERT_TRUE(opened.StartTls());
    ASSERT_TRUE(first.StartTls());
    int before = Calls();
    ASSERT_TRUE(first.Send("GET /test/slow HTTP/1.0\r\n\r\n"));
    // Once the first request runs (or has run, on a slow machine: then
    // nothing overlaps either way).
    ASSERT_TRUE(Eventually([&] { return Calls() > before; }));
    ASSERT_TRUE(opened.Send("GET /test/slow HTTP/1.0\r\n\r\n"));
    for (RawConnection* connection : {&first, &opened})
        EXPECT_NE(connection->ReadAll(seconds(60)).find("slow"), std::string::npos);
    EXPECT_EQ(record.mostAtOnce.load(), 1);
}

// A request still reading its head holds every newer request behind it:
// the one waiting for it takes its turn once that head has been read, or
// once its connection ends without a request. The time-outs lie far beyond
// the wait for the answer: a hand-off that woke nobody would leave the
// waiting request asleep for ten minutes.
TEST_F(SerialisedConnectionTest, ARequestWaitingForAHeadTakesItsTurnOnceTheHeadIsReadOrItsConnectionEnds) {
    Limits(600000, 600000, 600000);
    struct Case {
        const char* what;
        const char* rest;  // the rest of the head, or none: the client goes
    } cases[] = {
        {"the head comes whole", "lo.txt HTTP/1.0\r\n\r\n"},
        {"the client goes before its head is whole", nullptr},
    };
    for (const Case& c : cases) {
        std::unique_ptr<RawConnection> kept(new RawConnection(2381));
        ASSERT_TRUE(kept->StartTls()) << c.what;
        std::string reply = Answer(*kept, "KEEP /test/keep HTTP/1.1\r\n\r\n", "kept");
        ASSERT_NE(reply.find("kept"), std::string::npos) << c.what;
        ASSERT_TRUE(kept->Send("GET /test/hel")) << c.what;
        ASSERT_TRUE(Eventually([this] { return AnyReading(); })) << c.what;
        CommandResult other;
        std::thread waiting([&other] { other = Curl("--max-time 60 https://127.0.0.1:2381/test/hello.txt"); });
        bool waited = Eventually([this] { return TurnWaiters() == 1; });
        if (c.rest)
            kept->Send(c.rest);
        else
            kept.reset();
        waiting.join();
        EXPECT_TRUE(waited) << c.what;
        EXPECT_EQ(Code(other), "200") << c.what << ": " << other.output;
        EXPECT_EQ(Body(other), "hello, world\n") << c.what;
        if (c.rest) {
            EXPECT_NE(kept->ReadAll(seconds(60)).find("hello, world"), std::string::npos) << c.what;
        }
    }
}

TEST_F(ConnectionTest, TlsOneTwoOffersOnlyForwardSecretSuites) {
    struct Case {
        const char* options;
        bool connects;
    } cases[] = {
        {"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", true},
        {"-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384", true},
        {"-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", true},
        {"-tls1_2 -cipher AES128-GCM-SHA256", false},
        {"-tls1_2 -cipher AES256-SHA256", false},
        {"-tls1_2 -cipher ECDHE-RSA-AES128-SHA", false},
        {"-tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256", false},
        {"-tls1_3", true},
    };
    for (const Case& c : cases) {
        CommandResult result =
            RunCommand(std::string("timeout 20 openssl s_client -connect 127.0.0.1:2381 ") + c.options);
        bool connected = result.output.find("Cipher is (NONE)") == std::string::npos &&
                         result.output.find("Cipher is ") != std::string::npos;
        EXPECT_EQ(connected, c.connects) << c.options << "\n" << result.output;
    }
}

// Keys are exchanged over elliptic curves only (X25519, P-256, P-384), in
// both versions: a client that offers only finite-field groups, whose
// exchange costs the server far more, or another curve, gets no session.
TEST_F(ConnectionTest, KeysAreExchangedOverTheThreeCurvesOnly) {
    const std::string ecdhe = "-cipher ECDHE-RSA-AES128-GCM-SHA256 ";
    struct Case {
        std::string options;
        bool connects;
    } cases[] = {
        {"-tls1_3 -groups X25519", true},
        {"-tls1_3 -groups P-256", true},
        {"-tls1_3 -groups P-384", true},
        {"-tls1_3 -groups ffdhe2048", false},
        {"-tls1_3 -groups ffdhe8192", false},
        {"-tls1_3 -groups P-521", false},
        {"-tls1_2 " + ecdhe + "-groups X25519", true},
        {"-tls1_2 " + ecdhe + "-groups P-256", true},
        {"-tls1_2 " + ecdhe + "-groups P-384", true},
        {"-tls1_2 " + ecdhe + "-groups P-521", false},
        {"-tls1_2 -cipher DHE-RSA-AES256-GCM-SHA384 -groups ffdhe8192", false},
    };
    for (const Case& c : cases) {
        CommandResult result = RunCommand("timeout 20 openssl s_client -connect 127.0.0.1:2381 " + c.options);
        bool connected = result.output.find("Cipher is (NONE)") == std::string::npos &&
                         result.output.find("Cipher is ") != std::string::npos;
        EXPECT_EQ(connected, c.connects) << c.options << "\n" << result.output;
    }
}

TEST_F(ConnectionTest, ListenersTakeTheSystemsBacklog) {
    for (const char* port : {"2301", "2381"}) {
        CommandResult listing = RunCommand(std::string("ss -ltnH 'sport = :") + port + "'");
        unsigned long backlog = 0;
        char state[32];
        unsigned long queued = 0;
        ASSERT_EQ(std::sscanf(listing.output.c_str(), "%31s %lu %lu", state, &queued, &backlog), 3) << listing.output;
        EXPECT_GT(backlog, 5u) << listing.output;
    }
}

TEST_F(ConnectionTest, ADeadListenerIsBoundAgainWithBothPortsServing) {
    TzkWexoConfigureUserOptions(ws, "SleepModeCheck", "on");
    // The listener stops listening under the accept thread, as after the
    // machine slept.
    OSCriticalSection(SectionWorkingSet, "test", __LINE__);
    shutdown(ws->ListenSocket, SHUT_RDWR);
    OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
    ASSERT_FALSE(Connects(2301));
    EXPECT_TRUE(Eventually([] { return Connects(2301); }, seconds(60)));
    EXPECT_EQ(CurrentPort(ws), 2301u);
    CommandResult plain = Curl("-H 'Tresko-Forwarding-Key: " + Key() + "' http://127.0.0.1:2301/test/hello.txt");
    EXPECT_EQ(Code(plain), "200");
    EXPECT_TRUE(
        Eventually([this] { return Code(Curl("https://127.0.0.1:2381/test/hello.txt")) == "200"; }, seconds(60)));
}

}  // namespace
