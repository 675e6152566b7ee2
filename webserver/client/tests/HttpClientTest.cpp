/*
 * Runs complete client requests against a scripted peer on the local machine and compares three
 * things: the states the callback saw, the bytes the peer received and what was left on disk. The
 * recorder stands in for the callback; its answers decide at a given state whether the client goes
 * on, gives up or keeps its cache file. State lists are compared in full where the order matters,
 * so a new or moved report in the client shows up here. URL parsing and the timeout settings are
 * tested without a connection. Timeouts outlast the call that sets them, so the settings tests end
 * by putting zeros back.
 */
#include "testsupport/webserver/ClientTestSupport.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpParse.h"
#include "testsupport/webserver/ScriptedPeer.h"
#include "testsupport/webserver/TestCertificates.h"
#include "testsupport/webserver/TextFile.h"

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

#include <future>
#include <thread>

namespace {

using States = std::vector<uint32_t>;

// The stated length equals the ten bytes of the body, so the client can finish by counting and
// need not wait for the connection to close.
const char tenBytes[] = "HTTP/1.0 200 Ok\r\nContent-length: 10\r\n\r\n0123456789";

bool Exists(const std::string& path) {
    struct stat information;
    return stat(path.c_str(), &information) == 0;
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the caller goes on.
void WriteTextFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A missing file gives 0xFFFF, which no masked mode can equal since the mask ends at 07777. A
// comparison with an expected mode then fails instead of passing by chance.
unsigned Mode(const std::string& path) {
    struct stat information;
    return stat(path.c_str(), &information) == 0 ? (information.st_mode & 07777) : 0xFFFFu;
}

TEST_F(ClientTest, ResponseOfKnownLengthGoesThroughEveryStateIntoTheCacheFile) {
    ScriptedPeer peer(tenBytes);
    ClientRecorder recorder;
    EXPECT_EQ(Get(Url(peer.port, "/page.htm?x=1"), recorder), ClientUrlProcessed);
    // The single 16 stands for the one header sent, Accept. It lies between 1, reported after the
    // request line, and 2, reported after all headers.
    EXPECT_EQ(recorder.states, (States{0, 19, 1, 16, 2, 3, 4, 5, 6, 8, 10, 11, 13, 14}));
    EXPECT_EQ(recorder.status, 200u);
    EXPECT_EQ(recorder.contentLength, 10u);
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(peer.Requests()[0], "GET /page.htm?x=1 HTTP/1.0\r\nAccept: */*\r\n\r\n");
    // The callback's 1 at the final state deletes the cache file.
    EXPECT_EQ(recorder.cacheFile.rfind(scratch.path + "/", 0), 0u) << recorder.cacheFile;
    EXPECT_FALSE(Exists(recorder.cacheFile));
}

TEST_F(ClientTest, FinalAnswerZeroKeepsTheCacheFileForTheCallerOnly) {
    ScriptedPeer peer(tenBytes);
    ClientRecorder recorder;
    // A zero at the final state leaves the cache file in place, and from then on it is the
    // caller's to read and remove. The mode check shows that other users cannot open it.
    recorder.answers[ClientStateFinal] = 0;
    Get(Url(peer.port, "/"), recorder);
    EXPECT_EQ(ReadTextFile(recorder.cacheFile), "0123456789");
    EXPECT_EQ(Mode(recorder.cacheFile), 0600u);
}

TEST_F(ClientTest, ResponsesAreReadByTheirStatusLineAndHeaders) {
    // Each case pairs a reply with the values the callback must see. "FOO 200 what" is reported as
    // 500, since the number in a malformed status line is not used. An empty Location leaves the
    // recorder at "(none)", and blanks before a location are dropped. State 10 is absent where the
    // length is 0, and state 12 appears only where no length was given.
    struct Case {
        const char* reply;
        uint32_t status;
        const char* location;
        States tail;  // the states after the last header
    } cases[] = {
        // Without a length the body runs to the end of the connection.
        {"HTTP/1.0 200 Ok\r\n\r\nsome body", 200, "(none)", {6, 8, 10, 12, 11, 13, 14}},
        {"FOO 200 what\r\nContent-length: 2\r\n\r\nab", 500, "(none)", {6, 8, 10, 11, 13, 14}},
        // A length of 0 ends the body at once.
        {"HTTP/1.0 302 Found\r\nLocation:\r\nContent-length: 0\r\n\r\n", 302, "(none)", {5, 6, 8, 11, 13, 14}},
        {"HTTP/1.0 302 Found\r\nLocation:   /elsewhere\r\nContent-length: 1\r\n\r\nx",
         302,
         "/elsewhere",
         {6, 8, 10, 11, 13, 14}},
        // Blank lines before the status line are skipped.
        {"\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-length: 1\r\n\r\nx", 404, "(none)", {6, 8, 10, 11, 13, 14}},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer(c.reply);
        ClientRecorder recorder;
        Get(Url(peer.port, "/"), recorder);
        EXPECT_EQ(recorder.status, c.status) << c.reply;
        EXPECT_EQ(recorder.location, c.location) << c.reply;
        // The tail is cut by stepping back from the end, so a list shorter than expected must stop
        // the test before the iterator leaves the vector.
        ASSERT_GE(recorder.states.size(), c.tail.size()) << c.reply;
        States tail(recorder.states.end() - static_cast<long>(c.tail.size()), recorder.states.end());
        EXPECT_EQ(tail, c.tail) << c.reply;
    }
}

TEST_F(ClientTest, ResponseThatEndsInsideItsHeadersIsNotComplete) {
    // The peer closes after a complete header line but before the blank line that ends the
    // headers. The header is still reported, yet no cache file is opened and no completion
    // follows.
    ScriptedPeer peer("HTTP/1.0 200 Ok\r\nContent-length: 10\r\n");
    ClientRecorder recorder;
    Get(Url(peer.port, "/"), recorder);
    EXPECT_TRUE(Saw(recorder, ClientStateHeaderLine));
    EXPECT_FALSE(Saw(recorder, ClientStateOpeningCache));
    EXPECT_FALSE(Saw(recorder, ClientStateResponseComplete));
}

TEST_F(ClientTest, RedirectToTheLoginPageInAnyCaseMeansLoginRequired) {
    ScriptedPeer peer("HTTP/1.0 302 Found\r\nLocation: /TZKLOGIN.HTM?RedirectUrl=/x\r\nContent-length: 0\r\n\r\n");
    ClientRecorder recorder;
    // The status 302 alone does not cause this result: the redirect to /elsewhere in the test
    // above runs to the normal final state. What counts is the login page in the location, here in
    // capitals and with a query behind it.
    EXPECT_EQ(Get(Url(peer.port, "/x"), recorder), ClientLoginRequired);
    EXPECT_EQ(recorder.states.back(), ClientStateLoginRequired);
}

TEST_F(ClientTest, UnfitUrlsAreReportedWithoutAConnection) {
    ScriptedPeer peer(tenBytes);
    // The first two URLs are filled up to exactly 1000 and 1001 characters, the last length
    // accepted and the first refused. If the part up to the slash has 23 characters, 977 are added
    // for the first case. The others fail by scheme, missing host, line end, blank and a port
    // above 65535.
    struct Case {
        std::string url;
        int result;
        uint32_t state;
    } cases[] = {
        {Url(peer.port, "/" + std::string(1000 - Url(peer.port, "/").size(), 'a')), ClientUrlProcessed, 14},
        {Url(peer.port, "/" + std::string(1001 - Url(peer.port, "/").size(), 'a')), ClientUrlTooLong, 27},
        {"ftp://127.0.0.1:" + std::to_string(peer.port) + "/", ClientUrlProcessed, 15},
        {"https://", ClientUrlProcessed, 15},
        {Url(peer.port, "/a\r\nX-Injected: 1"), ClientUrlProcessed, 15},
        {Url(peer.port, "/a b"), ClientUrlProcessed, 15},
        {"http://127.0.0.1:99999/", ClientUrlProcessed, 15},
    };
    int expectedConnections = 0;
    for (const Case& c : cases) {
        ClientRecorder recorder;
        EXPECT_EQ(Get(c.url, recorder), c.result) << c.url;
        ASSERT_FALSE(recorder.states.empty()) << c.url;
        EXPECT_EQ(recorder.states.back(), c.state) << c.url;
        // Only the URL that reaches state 14 may connect. A refused one must report a single
        // state, and the peer's count after the loop confirms that nothing else arrived.
        if (c.state == 14)
            ++expectedConnections;
        else
            EXPECT_EQ(recorder.states.size(), 1u) << c.url;
    }
    EXPECT_EQ(peer.Connections(), expectedConnections);
}

TEST_F(ClientTest, SilentPeerEndsTheRequestAfterTheReadTimeout) {
    // The limits are milliseconds for connecting and for reading. The short read limit keeps the
    // test quick, while the connect limit leaves ample time.
    SetClientTimeouts({2000, 300});
    ScriptedPeer peer("");
    ClientRecorder recorder;
    Get(Url(peer.port, "/"), recorder);
    // A request sent without a status line in return places the end in the wait for the response,
    // not in the connect.
    EXPECT_TRUE(Saw(recorder, ClientStateRequestSent));
    EXPECT_FALSE(Saw(recorder, ClientStateStatusLine));
    EXPECT_FALSE(Saw(recorder, ClientStateResponseComplete));
}

TEST_F(ClientTest, PeerThatNeverAcceptsEndsTheRequestAfterTheConnectTimeout) {
    SetClientTimeouts({300, 300});
    // A listener whose only queue place is taken drops further connects.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The bind used port 0, so the system chose the port. It is read back into the same structure,
    // which the filler then connects to.
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    listen(listener, 0);
    int filler = socket(AF_INET, SOCK_STREAM, 0);
    // The system completes this connection without an accept, so it occupies the queue. It must
    // stay open until the client has given up.
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    ClientRecorder recorder;
    Get(Url(ntohs(address.sin_port), "/"), recorder);
    // The callback learns that the request ended without a connection.
    EXPECT_EQ(recorder.states, (States{ClientStateCreated, ClientStateAbandoned}));
    // The recorded error tells a failed connect from a request that the callback itself ended.
    EXPECT_NE(recorder.abandonError, 0);
    close(filler);
    close(listener);
}

// The states a request forwarded to this server's own port goes through.
States ForwardedToItself(WorkingSet* ws, unsigned port) {
    // The request is zeroed and then given the socket -1, because 0 would be a valid descriptor.
    // The address goes in network byte order, the port as a plain number.
    HTTPRequest request{};
    request.ws = ws;
    request.Socket = -1;
    ClientRecorder forwarded;
    TzkWexoProxy(&request, htonl(INADDR_LOOPBACK), port, "GET /x HTTP/1.0", RecordClientState, &forwarded, nullptr);
    return forwarded.states;
}

TEST_F(ClientTest, ForwardingToThisServerItselfIsRefusedWhileAGetGoesThrough) {
    ScriptedPeer peer(tenBytes);
    // Giving the working set the peer's port makes the peer count as this server itself.
    // Forwarding there stops after the first state, while a direct GET to the same port is
    // allowed.
    ws->Port = peer.port;
    EXPECT_EQ(ForwardedToItself(ws, peer.port), (States{ClientStateCreated}));
    EXPECT_EQ(peer.Connections(), 0);

    ClientRecorder fetched;
    Get(Url(peer.port, "/x"), fetched);
    EXPECT_EQ(fetched.status, 200u);
    EXPECT_EQ(peer.Connections(), 1);
}

// The permission to connect to this server itself is the thread's that
// took it: another thread's forwarding to this server is refused all the
// while, and the permitted thread's own call goes through.
TEST_F(ClientTest, APermissionToConnectToThisServerIsOnlyItsThreads) {
    ScriptedPeer peer(tenBytes);
    ws->Port = peer.port;
    // Two promises fix the order: the owner takes the permission, this thread then tries and is
    // refused, and only after that does the owner connect. The permission is thus in force during
    // the whole attempt.
    std::promise<void> permitted, tried;
    std::thread owner([&] {
        PermitSelfConnection(ws, true);
        permitted.set_value();
        tried.get_future().wait();
        ClientRecorder own;
        Get(Url(peer.port, "/x"), own);
        EXPECT_EQ(own.status, 200u);
    });
    permitted.get_future().wait();
    // EXPECT is used until the join because an early return would destroy a running std::thread,
    // which terminates the process.
    EXPECT_EQ(ForwardedToItself(ws, peer.port), (States{ClientStateCreated}));
    EXPECT_EQ(peer.Connections(), 0) << "another thread's permission let this one connect";
    // Must come before the join: the owner waits for this signal, and both threads would otherwise
    // wait for each other.
    tried.set_value();
    owner.join();
    EXPECT_EQ(peer.Connections(), 1);
}

TEST_F(ClientTest, ForwardedRequestKeepsItsLineAndCarriesOnlyOurForwardingHeaders) {
    ScriptedPeer peer(tenBytes);
    // The secret fills 64 characters, so a shortened key would show in the comparison below.
    std::snprintf(ws->ForwardingSecret, sizeof ws->ForwardingSecret, "%s", std::string(64, 'a').c_str());
    ws->MajorVersion = 5;
    ws->MinorVersion = 94;
    ws->ReleaseFinal = 1;
    // The list is built from its end, each entry pointing to the one made before it: Host, then
    // the key, then the user name. The last two imitate headers that the server adds itself.
    HeaderEntry spoofed = {nullptr, const_cast<char*>("Tresko-WBEM-UserName"), const_cast<char*>("admin")};
    HeaderEntry key = {&spoofed, const_cast<char*>("Tresko-Forwarding-Key"), const_cast<char*>("guess")};
    HeaderEntry host = {&key, const_cast<char*>("Host"), const_cast<char*>("example")};
    HTTPRequest request{};
    request.ws = ws;
    request.Socket = -1;
    request.Headers = &host;
    ClientRecorder recorder;
    TzkWexoProxy(&request, htonl(INADDR_LOOPBACK), peer.port, "GET /agent/page?a=1 HTTP/1.1", RecordClientState,
                 &recorder, nullptr);
    EXPECT_EQ(recorder.status, 200u);
    ASSERT_EQ(peer.Requests().size(), 1u);
    // Comparing the whole request proves what is missing as well: the sender's user name and
    // guessed key are gone, and the key that arrives is the server's. The version digits hold 5,
    // 94 and 1 padded with zeros. The request line passes unchanged, with HTTP/1.1 kept and no
    // Accept added.
    EXPECT_EQ(peer.Requests()[0],
              "GET /agent/page?a=1 HTTP/1.1\r\n"
              "Host: example\r\n"
              "File-Redirect: Allowed\r\n"
              "Tresko-HTTPServerVersion: 0050940001\r\n"
              "Tresko-Original-Protocol: HTTP\r\n"
              "Tresko-Forwarding-Key: " +
                  std::string(64, 'a') + "\r\n\r\n");
}

TEST_F(ClientTest, PostSendsItsBodyFromAFileOrABufferWithItsLength) {
    std::string bodyFile = scratch.File("body.txt");
    // These 10000 bytes fit into one block of the file sender, so this covers the file path but
    // not a body of several blocks.
    std::string large(10000, 'z');
    WriteTextFile(bodyFile, large);
    {
        ScriptedPeer peer(tenBytes);
        ClientRecorder recorder;
        WEXOClientPostUrlEx(ws, Url(peer.port, "/post").c_str(), "text/plain", bodyFile.c_str(), nullptr, 0,
                            RecordClientState, &recorder);
        // Three headers give three 16s. The body adds 17 before it and 18 after it, both ahead of
        // 3, which reports the whole request as sent.
        EXPECT_EQ(recorder.states, (States{0, 19, 1, 16, 16, 16, 2, 17, 18, 3, 4, 5, 6, 8, 10, 11, 13, 14}));
        ASSERT_EQ(peer.Requests().size(), 1u);
        EXPECT_EQ(peer.Requests()[0],
                  "POST /post HTTP/1.0\r\nAccept: */*\r\nContent-Type: text/plain\r\n"
                  "Content-Length: 10000\r\n\r\n" +
                      large);
    }
    {
        ScriptedPeer peer(tenBytes);
        // The file does not exist, so the three bytes of the buffer are sent and Content-Length
        // follows them. A null content type leaves its header out, and the request also runs
        // without a callback.
        WEXOClientPostUrlEx(ws, Url(peer.port, "/post").c_str(), nullptr, scratch.File("missing").c_str(), "abc", 3,
                            nullptr, nullptr);
        ASSERT_EQ(peer.Requests().size(), 1u);
        EXPECT_EQ(peer.Requests()[0], "POST /post HTTP/1.0\r\nAccept: */*\r\nContent-Length: 3\r\n\r\nabc");
    }
}

TEST_F(ClientTest, HeadersOfOneNameBecomeOneLineAndACallbackMayRewriteAValue) {
    HTTPClient* client = NewHTTPClient(ws, 0);
    ASSERT_NE(client, nullptr);
    // "Accept-Language" comes first on purpose: "Accept" is a prefix of it and must still become a
    // header of its own.
    TzkWexoClientAddHeader(client, "Accept-Language", "en", nullptr);
    TzkWexoClientAddHeader(client, "Accept", "*/*", nullptr);
    TzkWexoClientAddHeader(client, "cookie", "a=1", nullptr);
    TzkWexoClientAddHeader(client, "Cookie", "b=2", nullptr);
    TzkWexoClientAddHeader(client, "X-List", "c", "; ");
    TzkWexoClientAddHeader(client, "X-List", "d", "; ");
    std::string lines;
    for (HeaderEntry* h = client->RequestHeaders; h; h = h->Next)
        lines += std::string(h->Name) + ": " + h->Value + "\n";
    // Joined values keep the place and spelling of the first header, so "Cookie" ends up under
    // "cookie". The separator given with the call replaces the default comma.
    EXPECT_EQ(lines, "Accept-Language: en\nAccept: */*\ncookie: a=1, b=2\nX-List: c; d\n");
    TzkWexoClientFreeResources(client);

    ScriptedPeer peer(tenBytes);
    ClientRecorder recorder;
    // The recorder changes the value when the header is reported, which happens before it is sent.
    // The peer must therefore see only the new value.
    recorder.headerUpdates["Accept"] = "text/html";
    Get(Url(peer.port, "/"), recorder);
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(peer.Requests()[0], "GET / HTTP/1.0\r\nAccept: text/html\r\n\r\n");
}

TEST(ClientUrls, SchemeHostPortAndPath) {
    struct Case {
        const char* url;
        int result;
        const char* address;
        unsigned port;
        const char* path;
    } cases[] = {
        {"http://10.0.0.5:49400/Proxy/Verify", 1, "10.0.0.5", 49400, "/Proxy/Verify"},
        {"HTTPS://127.0.0.1/", 2, "127.0.0.1", 2301, "/"},
        {"http://127.0.0.1", 1, "127.0.0.1", 2301, nullptr},
        {"https://", 0, "0.0.0.0", 2301, nullptr},
        {"gopher://127.0.0.1/", 0, "0.0.0.0", 2301, nullptr},
        {"http://127.0.0.1:0/", -1, "0.0.0.0", 2301, nullptr},
        {"http://:80/", -1, "0.0.0.0", 2301, nullptr},
    };
    for (const Case& c : cases) {
        uint32_t address = 0;
        unsigned port = 2301;
        const char* path = nullptr;
        EXPECT_EQ(ParseUrlScheme(c.url, &address, &port, &path), c.result) << c.url;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &address, text, sizeof text);
        EXPECT_STREQ(text, c.address) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        // EXPECT_STREQ takes two null pointers as equal, which the cases without a path need.
        EXPECT_STREQ(path, c.path) << c.url;
    }
}

class ClientTlsTest : public ClientTest {
protected:
    // Uses the same request path as the plain tests; only the scheme differs.
    int GetTls(const ScriptedPeer& peer, ClientRecorder& recorder) {
        return Get(Url(peer.port, "/secure", "https"), recorder);
    }
};

TEST_F(ClientTlsTest, CertificateOfAnotherHostIsTheCallbacksToRefuse) {
    TestPem foreign = MakeTestCertificate(2048, EVP_sha256(), "foreign.example", "Tests");
    ScriptedPeer peer(tenBytes, foreign.certificate, foreign.key);
    ClientRecorder recorder;
    // The certificate names another host, which the client reports instead of deciding alone. The
    // zero answer here is what ends the request.
    recorder.answers[ClientStateCertificateNameMismatch] = 0;
    GetTls(peer, recorder);
    // State 1 is missing, so the request line was never sent over this connection.
    EXPECT_EQ(recorder.states, (States{0, 19, 22, 23, 26}));
    // The peer may have recorded a connection without a request, so the texts are searched and not
    // counted.
    for (const std::string& request : peer.Requests())
        EXPECT_EQ(request.find("GET"), std::string::npos);

    // Without a callback an unverified certificate ends the request.
    WEXOClientGetUrl(ws, Url(peer.port, "/secure", "https").c_str(), nullptr, nullptr);
    for (const std::string& request : peer.Requests())
        EXPECT_EQ(request.find("GET"), std::string::npos);
}

TEST_F(ClientTlsTest, CertificateNamingTheHostGoesOnWhenTheCallbackTrustsIt) {
    TestPem own = MakeTestCertificate(2048, EVP_sha256(), "127.0.0.1", "Tests");
    ScriptedPeer peer(tenBytes, own.certificate, own.key);
    ClientRecorder recorder;
    GetTls(peer, recorder);
    // State 24 follows 22 directly: 23, seen with the foreign certificate, does not occur. After
    // it the states are those of a plain request.
    EXPECT_EQ(recorder.states, (States{0, 19, 22, 24, 1, 16, 2, 3, 4, 5, 6, 8, 10, 11, 13, 14}));
    EXPECT_EQ(recorder.status, 200u);

    // A zero answer at the end of the checks abandons the request.
    ClientRecorder refusing;
    refusing.answers[ClientStateCertificateChecked] = 0;
    GetTls(peer, refusing);
    EXPECT_EQ(refusing.states, (States{0, 19, 22, 24, 26}));
}

TEST_F(ClientTlsTest, ServerOfAnOlderProtocolIsNotSpokenTo) {
    TestPem own = MakeTestCertificate(2048, EVP_sha256(), "127.0.0.1", "Tests");
    // The peer is held to TLS 1.1, so the handshake fails. To the callback this looks like a
    // failed connect: created, then abandoned with an error, without any certificate state.
    ScriptedPeer peer(tenBytes, own.certificate, own.key, TLS1_1_VERSION);
    ClientRecorder recorder;
    GetTls(peer, recorder);
    EXPECT_EQ(recorder.states, (States{ClientStateCreated, ClientStateAbandoned}));
    EXPECT_NE(recorder.abandonError, 0);
    EXPECT_TRUE(peer.Requests().empty());
}

}  // namespace

namespace {

TEST(ClientTimeoutSettings, EnvironmentGivesSecondsAndARunTimeValueWins) {
    // Zero means that no value is set at run time, so the environment decides and after it the
    // default. Both variables are removed first because the shell that runs the tests may have set
    // them.
    SetClientTimeouts({0, 0});
    unsetenv(ClientConnectTimeoutVariable);
    unsetenv(ClientReadTimeoutVariable);
    EXPECT_EQ(GetClientTimeouts().ConnectMilliseconds, DefaultClientConnectMilliseconds);
    EXPECT_EQ(GetClientTimeouts().ReadMilliseconds, DefaultClientReadMilliseconds);
    setenv(ClientConnectTimeoutVariable, "4", 1);
    // "soon" is not a number and is passed over in favour of the default. The "4" counts as
    // seconds and becomes 4000 milliseconds.
    setenv(ClientReadTimeoutVariable, "soon", 1);
    EXPECT_EQ(GetClientTimeouts().ConnectMilliseconds, 4000);
    EXPECT_EQ(GetClientTimeouts().ReadMilliseconds, DefaultClientReadMilliseconds);
    // The two limits are settled separately: 250 overrides the variable for connecting, while the
    // zero sets nothing for reading.
    SetClientTimeouts({250, 0});
    EXPECT_EQ(GetClientTimeouts().ConnectMilliseconds, 250);
    SetClientTimeouts({0, 0});
    unsetenv(ClientConnectTimeoutVariable);
    unsetenv(ClientReadTimeoutVariable);
}

// A cap shortens the limits of its own thread only, each to the shorter
// value, and nested caps give back the outer one.
TEST(ClientTimeoutSettings, ACapShortensItsOwnThreadsLimitsOnly) {
    SetClientTimeouts({8000, 30000});
    {
        ClientTimeoutsCap cap({5000, 5000});
        EXPECT_EQ(GetClientTimeouts().ConnectMilliseconds, 5000);
        EXPECT_EQ(GetClientTimeouts().ReadMilliseconds, 5000);
        ClientTimeouts other = {};
        // The join comes before the checks, so the other thread has finished writing its result.
        // It sees the full limits while this thread is capped.
        std::thread([&other] { other = GetClientTimeouts(); }).join();
        EXPECT_EQ(other.ConnectMilliseconds, 8000);
        EXPECT_EQ(other.ReadMilliseconds, 30000);
        {
            // Each limit takes the smaller value on its own: 5000 stays against 9000, and 1000
            // replaces 5000.
            ClientTimeoutsCap inner({9000, 1000});
            EXPECT_EQ(GetClientTimeouts().ConnectMilliseconds, 5000);
            EXPECT_EQ(GetClientTimeouts().ReadMilliseconds, 1000);
        }
        EXPECT_EQ(GetClientTimeouts().ReadMilliseconds, 5000);
        // A cap is an upper bound and not a fixed value, so the new setting of 2000 takes effect
        // while the cap of 5000 is in force.
        SetClientTimeouts({2000, 2000});
        EXPECT_EQ(GetClientTimeouts().ConnectMilliseconds, 2000);
        EXPECT_EQ(GetClientTimeouts().ReadMilliseconds, 2000);
    }
    SetClientTimeouts({8000, 30000});
    // With the cap gone, the setting applies in full again.
    EXPECT_EQ(GetClientTimeouts().ReadMilliseconds, 30000);
    SetClientTimeouts({0, 0});
}

}  // namespace
