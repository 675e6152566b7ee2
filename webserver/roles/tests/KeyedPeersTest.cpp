// The forwarding key goes only to a peer the kernel shows is a process of
// this installation's user: a program of another user that holds the WBEM
// port (whatever it answers) or an agent port is sent no byte by a start,
// the orphan search, a verification, a reconnect, a registration or the
// notice to the agents, and the start says who holds the WBEM port.
#include "webserver/roles/ClientRequestSeam.h"
#include "testsupport/Requirements.h"
#include "testsupport/webserver/OtherUserListener.h"
#include "testsupport/webserver/ServerFixture.h"
#include "webserver/roles/ServerConfiguration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

size_t Occurrences(const std::string& text, const std::string& line) {
    size_t found = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++found;
    return found;
}

std::string HeldByNobody() {
    return "Port 2301 is held by a program of user " + std::to_string(OtherUserListener::NobodyUid()) +
           ": no page is served (neither HTTP nor HTTPS on port 2381) until it is free; the server waits on port "
           "49400 and takes port 2301 then.";
}

class KeyedPeers : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        std::string why = OtherUserListener::Possible();
        if (!why.empty())
            SKIP_FOR_WANT_OF("root", why);
    }
    // What the listener read holds nothing of a request, the key least of all.
    static void ExpectNothingSent(OtherUserListener& other, const WorkingSet* ws) {
        other.Stop();
        std::string read = other.Read();
        ASSERT_EQ(std::strlen(ws->ForwardingSecret), 64u);
        EXPECT_EQ(read.find(ws->ForwardingSecret), std::string::npos) << read;
        EXPECT_EQ(read, "");
    }
};

// A program of `nobody` on the WBEM port, one answering every request 200
// as a master would and one answering 404: the start asks it nothing (it
// only connects, and sends no byte once the kernel shows whose the port
// is), takes it for no master, waits on an agent port and says once who
// holds the port; later questions of every sort get nothing either.
TEST_F(KeyedPeers, AWbemPortHolderOfAnotherUserIsSentNothingWhatItAnswers) {
    const struct {
        const char* what;
        const char* reply;
    } holders[] = {
        {"answers 200", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"},
        {"answers 404", "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n"},
    };
    for (const auto& holder : holders) {
        SCOPED_TRACE(holder.what);
        OtherUserListener other(2301, holder.reply);
        ASSERT_TRUE(other.running);
        testing::internal::CaptureStderr();
        WorkingSet* ws = Start();
        std::string error = testing::internal::GetCapturedStderr();
        ASSERT_NE(ws, nullptr);
        EXPECT_EQ(CurrentPort(ws), 49400u);
        EXPECT_FALSE(IsMaster(ws));
        EXPECT_EQ(Occurrences(error, HeldByNobody()), 1u) << error;
        EXPECT_EQ(Occurrences(error, "held by another program"), 0u) << error;
        EXPECT_TRUE(Eventually([&] { return other.Connections() >= 1; }));
        // Every question an agent asks of the WBEM port.
        for (const char* path : {"/Proxy/Version", "/Proxy/Registration", "/Proxy/Reconnect?Version=5.94.0.1"}) {
            int status = -1;
            EXPECT_TRUE(WexoProxyGet(ws, 2301, path, &status)) << path;
            EXPECT_EQ(status, 0) << path;
        }
        EXPECT_EQ(VerifyWithProxy(ws, 2301, "sentrid"), 0);
        EXPECT_FALSE(LookAgainAtWbemPortHolder(ws));
        ExpectNothingSent(other, ws);
        Stop(ws);
    }
}

// A program of `nobody` on a port of the agents' range during a normal
// start: the master's search for orphans, about ten seconds after its
// start, connects to it and sends it nothing; nor do a verification of a
// record on that port, the notice of new trusted certificates (to
// 127.0.0.1) or a reconnect asked directly.
TEST_F(KeyedPeers, AnAgentPortListenerOfAnotherUserIsSentNothingByAnySender) {
    OtherUserListener other(49450, "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(other.running);
    WorkingSet* ws = Start();
    ASSERT_NE(ws, nullptr);
    ASSERT_TRUE(IsMaster(ws));
    EXPECT_TRUE(Eventually([&] { return other.Connections() >= 1; })) << "no search for orphans";
    EXPECT_EQ(VerifyWithProxy(ws, 49450, "sentrid"), 0);
    int status = -1;
    EXPECT_TRUE(WexoLoopbackGet(ws, 49450, "/proxy/resetclientcas", &status));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(WexoProxyGet(ws, 49450, "/Proxy/Reconnect", &status));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Eventually([&] { return other.Connections() >= 4; }));
    ExpectNothingSent(other, ws);
}

}  // namespace
