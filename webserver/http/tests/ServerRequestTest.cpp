// Requests end to end: curl over plain HTTP and TLS against an in-process
// server with the test extension at "/test".
#include "webserver/core/EventLog.h"
#include "webserver/core/ForwardingSecret.h"
#include "webserver/http/ConnectionRefusal.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/client/HttpClient.h"
#include "webserver/http/HttpParse.h"
#include "testsupport/Requirements.h"
#include "testsupport/webserver/RawConnection.h"
#include "testsupport/webserver/RequestFixture.h"
#include "webserver/http/RequestLimits.h"
#include "testsupport/webserver/ServerFixture.h"
#include "testsupport/webserver/SignedLinks.h"
#include "testsupport/webserver/TestCertificates.h"
#include "webserver/tls/TrustedCertificates.h"
#include "testsupport/webserver/TextFile.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

// A file system of 64 KB mounted on `path` (made when missing) for the
// scope, where the test may mount one (its own namespaces).
struct SmallDisk {
    explicit SmallDisk(const std::string& at) : path(at) {
        std::filesystem::create_directories(path);
        mounted = mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
    }
    ~SmallDisk() {
        if (mounted)
            umount2(path.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    std::string path;
    bool mounted = false;
};

TEST_F(RequestTest, TlsRequestReachesTheExtensionWithItsControlBlockAndVariables) {
    CommandResult result = Curl("'https://127.0.0.1:2381/test/a?b=c'");
    EXPECT_EQ(Code(result), "200");
    EXPECT_EQ(Body(result), "extension a");
    TestExtensionRecord& r = TheTestExtensionRecord();
    std::lock_guard<std::mutex> hold(r.lock);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.query, "b=c");
    EXPECT_EQ(r.pathInfo, "/test/a");
    EXPECT_EQ(r.pathTranslated, files + "/a");
    EXPECT_EQ(r.controlBlockSize, sizeof(EXTENSION_CONTROL_BLOCK));
    EXPECT_EQ(r.version, 0x10000u);
    EXPECT_EQ(r.total, 0u);
    EXPECT_EQ(r.protocol, "HTTPS");
    EXPECT_NE(r.allHttp.find("HTTP_USER_AGENT: curl"), std::string::npos) << r.allHttp;
    // The buffer-size protocol: 3 characters need 4 bytes.
    EXPECT_EQ(r.shortResult, 0);
    EXPECT_EQ(r.shortSize, 4u);
    EXPECT_EQ(r.fitResult, 1);
    EXPECT_EQ(r.fitSize, 4u);
    EXPECT_EQ(r.fitText, "b=c");
    EXPECT_EQ(r.lowerCaseFound, 1);
    EXPECT_EQ(r.clientAddress, inet_addr("127.0.0.1"));
    EXPECT_GE(r.namespaces[0], 10u);
    EXPECT_LE(r.namespaces[0], 99u);
    EXPECT_EQ(r.namespaces[1], r.namespaces[0] + 1);
    EXPECT_EQ(r.namespaces[2], r.namespaces[0] + 2);
    EXPECT_EQ(r.language, "ENG");
}

// An extension that sends a head of its own as well as the head of code 3,
// in either order, or goes on with a whole reply (a file, the login page)
// after its head: one head reaches the client, the first, and the body
// follows it once.
TEST_F(RequestTest, AReplyCarriesOneHeadWhateverHeadsTheExtensionSends) {
    const std::string own = "HTTP/1.0 200 OK\r\nContent-type: text/plain\r\nContent-length: 4\r\n\r\n";
    const struct {
        const char* order;
        bool ownHead;  // the extension's own head is the one that goes out
    } cases[] = {
        {"code3-own", false},  {"code3-own-split", false}, {"own-code3", true},
        {"code3-file", false}, {"code3-login", false},
    };
    for (const auto& c : cases) {
        RawConnection connection(2381);
        ASSERT_TRUE(connection.StartTls()) << c.order;
        connection.Send(std::string("GET /test/heads?") + c.order + " HTTP/1.0\r\n\r\n");
        std::string reply = connection.ReadAll(std::chrono::seconds(20));
        EXPECT_TRUE(connection.Ended()) << c.order;
        size_t heads = 0;
        for (size_t at = reply.find("HTTP/1."); at != std::string::npos; at = reply.find("HTTP/1.", at + 1))
            ++heads;
        EXPECT_EQ(heads, 1u) << c.order << "\n" << reply;
        size_t end = reply.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos) << c.order << "\n" << reply;
        EXPECT_EQ(reply.substr(end + 4), "body") << c.order << "\n" << reply;
        if (c.ownHead) {
            EXPECT_EQ(reply, own + "body") << c.order;
        } else {
            EXPECT_EQ(reply.rfind("HTTP/1.0 200 Ok\r\nDate: ", 0), 0u) << c.order << "\n" << reply;
            EXPECT_NE(reply.find("\r\nContent-length: 4\r\n\r\n"), std::string::npos) << c.order << "\n" << reply;
        }
    }
}

TEST_F(RequestTest, ReadClientStreamsALargePostAfterItsLoadedPart) {
    std::string body;
    for (int n = 0; n < 100000; ++n)
        body += static_cast<char>('a' + n % 26);
    std::ofstream(scratch.File("body.bin"), std::ios::binary) << body;
    unsigned long sum = 0;
    for (unsigned char c : body)
        sum = sum * 31 + c;
    CommandResult result = Curl("--data-binary @" + scratch.File("body.bin") + " https://127.0.0.1:2381/test/post");
    EXPECT_EQ(Code(result), "200");
    EXPECT_EQ(Body(result), "100000 " + std::to_string(sum));
    {
        std::lock_guard<std::mutex> hold(TheTestExtensionRecord().lock);
        EXPECT_EQ(TheTestExtensionRecord().total, 100000u);
        EXPECT_EQ(TheTestExtensionRecord().available, 49152u);
    }
    // The body's temporary file is gone after the request.
    EXPECT_TRUE(
        Eventually([this] { return RunCommand("ls " + scratch.File("cache") + " | grep -c tmp").output == "0\n"; }));
}

TEST_F(RequestTest, FilesPagesAndGeneratedPagesGoOutThroughTheSendCodes) {
    CommandResult file = Curl("-D - https://127.0.0.1:2381/test/hello.txt");
    EXPECT_EQ(Code(file), "200");
    EXPECT_NE(file.output.find("HTTP/1.0 200 Ok"), std::string::npos) << file.output;
    EXPECT_NE(file.output.find("Content-type: text/plain"), std::string::npos);
    EXPECT_NE(file.output.find("Content-length: 13"), std::string::npos);
    EXPECT_NE(file.output.find("Server: TreskoHTTPServer/5.94"), std::string::npos);
    EXPECT_NE(file.output.find("hello, world"), std::string::npos);

    CommandResult buffer = Curl("https://127.0.0.1:2381/test/buffer");
    EXPECT_EQ(Code(buffer), "200");
    EXPECT_EQ(Body(buffer), "<html><body>generated page</body></html>");
    CommandResult form = Curl("https://127.0.0.1:2381/test/form");
    EXPECT_EQ(Code(form), "200");
    EXPECT_EQ(Body(form), "<html>page template</html>");
    // No form file is left behind.
    EXPECT_EQ(RunCommand("find " + scratch.File("cache") + " -name '*.frm' | wc -l").output, "0\n");
}

// A file of many sends goes out whole: over TLS in pieces, over a plain
// connection (with the forwarding key, which the master asks for there)
// straight from the file.
TEST_F(RequestTest, LargeFilesArriveWholeOnBothPorts) {
    std::string content(1500001, '\0');
    for (size_t n = 0; n < content.size(); ++n)
        content[n] = static_cast<char>((n * 7 + n / 1000) & 0xFF);
    WriteFile("large.bin", content);
    std::string secret = ReadTextFile(scratch.File(ForwardingSecretFile));
    const struct {
        const char* name;
        std::string options;
    } cases[] = {
        {"tls", "https://127.0.0.1:2381/test/large.bin"},
        {"plain", "-H 'Tresko-Forwarding-Key: " + secret + "' http://127.0.0.1:2301/test/large.bin"},
    };
    for (const auto& c : cases) {
        std::string copy = scratch.File(std::string(c.name) + ".copy");
        CommandResult result = Curl("-o " + copy + " -D " + copy + ".head " + c.options);
        EXPECT_EQ(Code(result), "200") << c.name;
        EXPECT_NE(ReadTextFile(copy + ".head").find("Content-length: 1500001\r\n"), std::string::npos) << c.name;
        EXPECT_TRUE(ReadTextFile(copy) == content) << c.name;
    }
}

// A file an extension sends leaves once the extension has returned, read
// then: a file longer than the most a reply keeps in memory arrives whole,
// and with the length it had when the extension sent it, whatever the
// extension added to it afterwards.
TEST_F(RequestTest, AFileLeavesAfterItsExtensionWithTheLengthItHadThen) {
    const size_t length = (5u << 20) + 3;
    std::string content(length, '\0');
    for (size_t n = 0; n < content.size(); ++n)
        content[n] = static_cast<char>((n * 13 + n / 4099) & 0xFF);
    std::string secret = ReadTextFile(scratch.File(ForwardingSecretFile));
    const struct {
        const char* name;
        std::string options;
    } cases[] = {
        {"grow-tls.bin", "https://127.0.0.1:2381/test/grow-tls.bin"},
        {"grow-plain.bin", "-H 'Tresko-Forwarding-Key: " + secret + "' http://127.0.0.1:2301/test/grow-plain.bin"},
    };
    for (const auto& c : cases) {
        WriteFile(c.name, content);
        std::string copy = scratch.File(std::string(c.name) + ".copy");
        CommandResult result = Curl("-o " + copy + " -D " + copy + ".head " + c.options);
        EXPECT_EQ(Code(result), "200") << c.name;
        EXPECT_NE(ReadTextFile(copy + ".head").find("Content-length: " + std::to_string(length) + "\r\n"),
                  std::string::npos)
            << c.name;
        std::string copied = ReadTextFile(copy);
        EXPECT_EQ(copied.size(), length) << c.name;
        EXPECT_TRUE(copied == content) << c.name;
        EXPECT_EQ(ReadTextFile(files + "/" + c.name).size(), length + 5) << c.name;
    }
}

TEST_F(RequestTest, ErrorRepliesAndNotModified) {
    EXPECT_EQ(Code(Curl("https://127.0.0.1:2381/test/missing.htm")), "404");
    CommandResult head = Curl("-I https://127.0.0.1:2381/test/hello.txt");
    EXPECT_EQ(Code(head), "405");
    EXPECT_EQ(Code(Curl("--path-as-is https://127.0.0.1:2381/test/../hello.txt")), "403");
    EXPECT_EQ(Code(Curl("https://127.0.0.1:2381/test/" + std::string(300, 'x'))), "413");
    EXPECT_EQ(Code(Curl("https://127.0.0.1:2381/test/con")), "403");
    // An extension without the CIM flag refuses M-POST.
    EXPECT_EQ(Code(Curl("-X M-POST -d x https://127.0.0.1:2381/test/hello.txt")), "510");

    CommandResult first = Curl("-D - https://127.0.0.1:2381/test/hello.txt");
    size_t at = first.output.find("Last-modified: ");
    ASSERT_NE(at, std::string::npos) << first.output;
    std::string date = first.output.substr(at + 15, first.output.find('\r', at) - at - 15);
    CommandResult again = Curl("-D - -H 'If-Modified-Since: " + date + "' https://127.0.0.1:2381/test/hello.txt");
    EXPECT_EQ(Code(again), "304");
    EXPECT_EQ(again.output.find("hello, world"), std::string::npos) << again.output;
}

TEST_F(RequestTest, LoginResultAndAnonymousUsersAreSentToTheLoginPage) {
    CommandResult login = Curl("-D - 'https://127.0.0.1:2381/test/login?a=b'");
    EXPECT_EQ(Code(login), "302");
    EXPECT_NE(login.output.find("Location: /tzklogin.htm?RedirectUrl=/test/login&RedirectQueryString=a%253Db\r\n"),
              std::string::npos)
        << login.output;
    TzkWexoConfigureUserOptions(ws, "AnonymousAccess", "off");
    CommandResult anonymous = Curl("-D - https://127.0.0.1:2381/test/hello.txt");
    EXPECT_EQ(Code(anonymous), "302");
    EXPECT_NE(anonymous.output.find("Location: /tzklogin.htm?RedirectUrl=/test/hello.txt"), std::string::npos);
    // Local anonymous access lets this machine in without a login.
    TzkWexoConfigureUserOptions(ws, "LocalAccessEnabled", "on");
    TzkWexoConfigureUserOptions(ws, "LocalAccessType", "Anonymous");
    EXPECT_EQ(Code(Curl("https://127.0.0.1:2381/test/hello.txt")), "200");
}

// A client call of the server that fails before it connects (here a URL
// with a blank, as the start-up's own verify request may have) leaves no
// permission behind: the next page of the built-in extension is served
// here for the local administrator, not sent through a connection to this
// server itself, where the forwarded request would need a login.
TEST_F(RequestTest, AClientCallThatNeverConnectedLetsNoLaterRequestLoopBack) {
    TzkWexoConfigureUserOptions(ws, "AnonymousAccess", "off");
    TzkWexoConfigureUserOptions(ws, "LocalAccessEnabled", "on");
    TzkWexoConfigureUserOptions(ws, "LocalAccessType", "Administrator");
    for (const char* url : {"http://127.0.0.1:2301/Proxy/Verify?Name=a b", "http://127.0.0.1:2301/x\r\nX: y"})
        WEXOClientGetUrl(ws, url, nullptr, nullptr);
    EXPECT_FALSE(ws->Flags & WsClientRequestMade);
    for (int n = 0; n < 2; ++n)
        EXPECT_EQ(Code(Curl("https://127.0.0.1:2381/absent.htm")), "404") << n;
}

TEST_F(RequestTest, TwoRequestsForASerialisedUrlDoNotOverlap) {
    TheTestExtensionRecord().mostAtOnce = 0;
    CommandResult both =
        RunCommand("for i in 1 2 3; do curl -s -k --max-time 20 https://127.0.0.1:2381/test/slow & done; wait");
    EXPECT_EQ(both.output, "slowslowslow");
    EXPECT_EQ(TheTestExtensionRecord().mostAtOnce.load(), 1);
}

// An extension that waits without its turn (a long poll that gives it
// back) lets the next request for the same serialised address run beside
// it: two such requests each see the other.
TEST_F(RequestTest, ARequestThatGaveItsTurnBackHoldsNoneBehindIt) {
    TheTestExtensionRecord().running = 0;
    CommandResult both =
        RunCommand("for i in 1 2; do curl -s -k --max-time 60 https://127.0.0.1:2381/test/turnback & done; wait");
    EXPECT_EQ(both.output, "togethertogether");
}

// A request that finds no memory ends its own connection; the server goes
// on with the next ones, also when the request held a critical section as
// the shortage came (its turn is given back through that section).
TEST_F(RequestTest, ARequestWithoutMemoryEndsAloneAndTheServerGoesOn) {
    for (const char* page : {"nomemory", "nomemoryheld"})
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(page) + " " + std::to_string(round));
            CommandResult failed = Curl(std::string("https://127.0.0.1:2381/test/") + page);
            EXPECT_EQ(Code(failed), "000") << failed.output;
            EXPECT_EQ(Code(Curl("https://127.0.0.1:2381/test/hello.txt")), "200");
            EXPECT_EQ(Code(Curl("https://127.0.0.1:2381/test/a")), "200");
        }
}

TEST_F(RequestTest, PlainHttpToTheMasterGetsTheHttpsPageWithASafeHost) {
    CommandResult page = Curl("-H 'Host: evil\"><script>:2301' 'http://127.0.0.1:2301/test/a?x=1'");
    EXPECT_EQ(Code(page), "200");
    std::string expected = std::string("URL=https://") + ws->HostName + ":2381/test/a?x=1\"";
    EXPECT_NE(Body(page).find(expected), std::string::npos) << Body(page);
    EXPECT_EQ(Body(page).find("<script>"), std::string::npos);
    EXPECT_NE(Body(page).find("equivalent secure link"), std::string::npos);
    CommandResult named = Curl("-H 'Host: myhost.example:2301' http://127.0.0.1:2301/test/a");
    EXPECT_NE(Body(named).find("URL=https://myhost.example:2381/test/a\""), std::string::npos) << Body(named);
    // Status reports are served over plain HTTP (without a type: the bare
    // status page).
    EXPECT_EQ(Code(Curl("http://127.0.0.1:2301/proxy/statusreport")), "200");
}

TEST_F(RequestTest, ForwardingHeadersCountOnlyWithTheInstallationsSecret) {
    std::string secret = ReadTextFile(scratch.File(ForwardingSecretFile));
    ASSERT_EQ(secret.size(), static_cast<size_t>(ForwardingSecretLength));
    struct stat information;
    ASSERT_EQ(stat(scratch.File(ForwardingSecretFile).c_str(), &information), 0);
    EXPECT_EQ(information.st_mode & 0777, 0600u);
    std::string headers =
        "-H 'File-Redirect: Allowed' -H 'Tresko-HTTPServerVersion: 5' "
        "-H 'Tresko-Original-Protocol: HTTP' ";
    CommandResult ignored = Curl(headers + "https://127.0.0.1:2381/test/who");
    EXPECT_EQ(Body(ignored), "anonymous anonymous 0 HTTPS");
    CommandResult wrong =
        Curl(headers + "-H 'Tresko-Forwarding-Key: " + std::string(64, '0') + "' https://127.0.0.1:2381/test/who");
    EXPECT_EQ(Body(wrong), "anonymous anonymous 0 HTTPS");
    CommandResult honoured =
        Curl(headers + "-H 'Tresko-Forwarding-Key: " + secret + "' https://127.0.0.1:2381/test/who");
    EXPECT_EQ(Body(honoured), "anonymous anonymous " + std::to_string(0x80000005u) + " HTTPS");
}

TEST_F(RequestTest, ABodyTheCacheCannotKeepIsRefusedAndNeverReachesTheExtension) {
    // The body cache on a file system of 64 KB: a body of 1 MB fills it.
    std::string cache = scratch.File("cache");
    SmallDisk disk(cache);
    if (!disk.mounted)
        SKIP_FOR_WANT_OF("namespaces", "no tmpfs can be mounted here");
    ASSERT_EQ(Code(Curl("'https://127.0.0.1:2381/test/a?before'")), "200");
    std::ofstream(scratch.File("body.bin"), std::ios::binary) << std::string(1 << 20, 'b');
    CommandResult result = Curl("--data-binary @" + scratch.File("body.bin") + " https://127.0.0.1:2381/test/post");
    EXPECT_EQ(Code(result), "503") << result.output;
    {
        std::lock_guard<std::mutex> hold(TheTestExtensionRecord().lock);
        EXPECT_EQ(TheTestExtensionRecord().method, "GET");
    }
    EXPECT_TRUE(Eventually([&] { return RunCommand("ls " + cache + " | grep -c tmp").output == "0\n"; }));
    // A body that fits is kept and handled as before.
    EXPECT_EQ(Code(Curl("-d " + std::string(1000, 'q') + " https://127.0.0.1:2381/test/post")), "200");
}

TEST_F(RequestTest, RequestsOverTheLimitsAreRefused) {
    // The heads as curl sends them, without an Origin, which a limit counts.
    SetRequestLimits({256, 1024, 5, 1000});
    EXPECT_EQ(Code(RawCurl("https://127.0.0.1:2381/test/" + std::string(300, 'y'))), "413");
    EXPECT_EQ(Code(RawCurl("-H 'X-A: 1' -H 'X-B: 2' -H 'X-C: 3' -H 'X-D: 4' https://127.0.0.1:2381/test/a")), "400");
    EXPECT_EQ(Code(RawCurl("-H 'X-Long: " + std::string(1100, 'z') + "' https://127.0.0.1:2381/test/a")), "400");
    EXPECT_EQ(Code(RawCurl("--data-binary @/dev/null -H 'Content-length: 1001' https://127.0.0.1:2381/test/post")), "413");
    EXPECT_EQ(Code(RawCurl("-d " + std::string(1000, 'q') + " https://127.0.0.1:2381/test/post")), "200");
    // Two lengths that disagree.
    EXPECT_EQ(Code(RawCurl("-d abc -H 'Content-length: 3' -H 'Content-length: 4' https://127.0.0.1:2381/test/post")),
              "400");
}

namespace {

// Sends the bytes on a fresh connection and returns all that comes back
// until the server closes it: plain on 2301, through openssl s_client on
// 2381.
std::string Exchange(const ScratchDir& scratch, unsigned port, const std::string& bytes) {
    if (port == 2381) {
        std::string file = scratch.File("request.bin");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        return RunCommand("sh -c 'timeout 20 openssl s_client -quiet -connect 127.0.0.1:2381 2>/dev/null <" + file +
                          "'")
            .output;
    }
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit = {20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
        char buffer[4096];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
            reply.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return reply;
}

// The status code of a complete reply: a status line, headers and exactly
// the body that Content-length announces; "incomplete" otherwise.
std::string CompleteReplyStatus(const std::string& reply) {
    size_t headersEnd = reply.find("\r\n\r\n");
    if (reply.compare(0, 5, "HTTP/") != 0 || headersEnd == std::string::npos || reply.size() < 12)
        return "incomplete";
    size_t at = reply.find("Content-length: ");
    if (at == std::string::npos || at > headersEnd)
        return "incomplete";
    size_t announced = std::stoul(reply.substr(at + 16));
    if (reply.size() - (headersEnd + 4) != announced)
        return "incomplete";
    return reply.substr(9, 3);
}

}  // namespace

// Every method the server does not serve gets a complete 405 reply on both
// ports: status line, headers and the page its headers announce.
TEST_F(RequestTest, UnservedMethodsGetACompleteReply) {
    for (const char* url : {"http://127.0.0.1:2301/test/hello.txt", "https://127.0.0.1:2381/test/hello.txt"}) {
        for (const char* method : {"PUT", "DELETE", "PATCH", "TRACE", "BREW"}) {
            CommandResult reply = Curl(std::string("-X ") + method + " -d x " + url);
            EXPECT_EQ(reply.status, 0) << method << " " << url << ": " << reply.output;
            EXPECT_EQ(Code(reply), "405") << method << " " << url;
            EXPECT_NE(Body(reply).find("HTTP Server Response"), std::string::npos) << method << " " << url;
        }
        // HEAD announces the page without sending it.
        CommandResult head = Curl(std::string("-I ") + url);
        EXPECT_EQ(head.status, 0) << url << ": " << head.output;
        EXPECT_EQ(Code(head), "405") << url;
    }
}

// A request line that is not an HTTP/1.x request gets a complete 400 or 505
// reply instead of a silent close.
TEST_F(RequestTest, MalformedRequestLinesGetAStatusReply) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* status;
    } cases[] = {
        {"no version", "GET /test/hello.txt\r\n\r\n", "400"},
        {"version 2.0", "GET /test/hello.txt HTTP/2.0\r\n\r\n", "505"},
        {"version 0.9", "GET /test/hello.txt HTTP/0.9\r\n\r\n", "505"},
        {"negative version", "GET /test/hello.txt HTTP/-1.-1\r\n\r\n", "400"},
        {"version without numbers", "GET /test/hello.txt HTTP/x.y\r\n\r\n", "400"},
        {"NUL byte", std::string("GET /test/he\0llo.txt HTTP/1.1\r\n\r\n", 33), "400"},
        {"bare word", "HELLO\r\n\r\n", "400"},
        {"unknown method", "DELETE /test/hello.txt HTTP/1.1\r\nHost: x\r\n\r\n", "405"},
        {"well-formed", "GET /test/hello.txt HTTP/1.0\r\n\r\n", "200"},
    };
    for (unsigned port : {2301u, 2381u})
        for (const Case& c : cases) {
            std::string reply = Exchange(scratch, port, c.bytes);
            EXPECT_EQ(CompleteReplyStatus(reply), c.status) << c.name << " on " << port << ":\n" << reply;
        }
}

namespace {

// The head of a reply carries the lines that keep a browser from sniffing
// its type, from showing it in another site's frame and from naming its
// address (which may carry the page token) to another server.
bool HasBrowserSafetyHeaders(const std::string& reply) {
    std::string head = reply.substr(0, reply.find("\r\n\r\n") + 2);
    for (const char* line : {"\r\nX-Content-Type-Options: nosniff\r\n", "\r\nX-Frame-Options: SAMEORIGIN\r\n",
                             "\r\nContent-Security-Policy: frame-ancestors 'self'\r\n",
                             "\r\nReferrer-Policy: same-origin\r\n"})
        if (head.find(line) == std::string::npos)
            return false;
    return true;
}

bool IsNotStored(const std::string& reply) {
    std::string head = reply.substr(0, reply.find("\r\n\r\n") + 2);
    return head.find("\r\nCache-Control: no-store\r\n") != std::string::npos;
}

}  // namespace

// The replies the reader writes itself, and the refusal of a connection
// beyond the limits, carry the safety lines of every page, and are marked
// not to be stored.
TEST_F(RequestTest, TheServersOwnRefusalsCarryTheBrowserSafetyHeaders) {
    SetRequestLimits({256, 1024, 5, 1000});
    struct Case {
        const char* name;
        std::string bytes;
        const char* status;
    } cases[] = {
        {"no version", "GET /test/hello.txt\r\n\r\n", "400"},
        {"a chunked body", "POST /test/post HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "411"},
        {"a long request line", "GET /test/" + std::string(300, 'y') + " HTTP/1.0\r\n\r\n", "413"},
        {"a coding not read", "POST /test/post HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", "501"},
        {"version 2.0", "GET /test/hello.txt HTTP/2.0\r\n\r\n", "505"},
        {"a page", "GET /test/hello.txt HTTP/1.0\r\n\r\n", "200"},
    };
    for (unsigned port : {2301u, 2381u})
        for (const Case& c : cases) {
            std::string reply = Exchange(scratch, port, c.bytes);
            EXPECT_EQ(CompleteReplyStatus(reply), c.status) << c.name << " on " << port << ":\n" << reply;
            EXPECT_TRUE(HasBrowserSafetyHeaders(reply)) << c.name << " on " << port << ":\n" << reply;
            // A refusal is no page to keep: a cache would answer it again.
            if (std::string(c.status) != "200") {
                EXPECT_TRUE(IsNotStored(reply)) << c.name << " on " << port << ":\n" << reply;
            }
        }
    // A connection refused at a limit.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    RefuseConnection(pair[0], nullptr);
    std::string refusal;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(pair[1], buffer, sizeof buffer, 0)) > 0)
        refusal.append(buffer, static_cast<size_t>(n));
    close(pair[1]);
    EXPECT_EQ(CompleteReplyStatus(refusal), "503") << refusal;
    EXPECT_TRUE(HasBrowserSafetyHeaders(refusal)) << refusal;
    EXPECT_TRUE(IsNotStored(refusal)) << refusal;
}

TEST_F(RequestTest, RequestLogHasOneLinePerReply) {
    TzkWexoConfigureUserOptions(ws, "RequestLogging", "on");
    Curl("https://127.0.0.1:2381/test/hello.txt");
    Curl("https://127.0.0.1:2381/test/missing.htm");
    std::string log = ReadTextFile(scratch.File("log/CONFIG.LOG"));
    EXPECT_NE(log.find("0100007F["), std::string::npos) << log;
    EXPECT_NE(log.find(" 200 /test anonymous:anonymous anonymous GET /test/hello.txt HTTP/1.1\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find(" 404 /test "), std::string::npos) << log;
}

// The request log on a full disk (a file system of 64 KB, filled): the line
// of a reply that finds room for only part of itself leaves nothing, the
// reply is served all the same and the failure told on the standard error;
// once there is room again the next line follows the last whole one, and
// that is told too.
TEST_F(RequestTest, ARequestLineTheDiskCannotHoldLeavesNothingAndIsTold) {
    const std::string directory = scratch.File("log");
    const std::string path = directory + "/CONFIG.LOG";
    SmallDisk disk(directory);
    if (!disk.mounted)
        SKIP_FOR_WANT_OF("namespaces", "no tmpfs can be mounted here");
    TzkWexoConfigureUserOptions(ws, "RequestLogging", "on");
    ASSERT_EQ(Code(Curl("'https://127.0.0.1:2381/test/a?first'")), "200");
    // The log is made to end 20 bytes before the end of a page of the file
    // system, and the rest of the disk filled.
    std::string logged = ReadTextFile(path);
    ASSERT_NE(logged.find("?first"), std::string::npos);
    size_t padding = (4096 + 4076 - logged.size() % 4096) % 4096;
    if (padding < 2)
        padding += 4096;
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(padding - 2, '-') << "\r\n";
    const std::string before = ReadTextFile(path);
    ASSERT_EQ(before.size() % 4096, 4076u);
    {
        int filler = open((directory + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(filler, 0);
        const std::string block(4096, '\0');
        while (write(filler, block.data(), block.size()) > 0) {
        }
        close(filler);
    }
    // The standard error in a file while the requests are served.
    const std::string told = scratch.File("stderr.txt");
    int saved = dup(STDERR_FILENO);
    int capture = open(told.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(capture, 0);
    dup2(capture, STDERR_FILENO);
    close(capture);
    const std::string full = Code(Curl("'https://127.0.0.1:2381/test/a?second-line-longer-than-twenty-bytes'"));
    const std::string onTheFullDisk = ReadTextFile(path);
    std::filesystem::remove(directory + "/filler");
    const std::string freed = Code(Curl("'https://127.0.0.1:2381/test/a?third'"));
    dup2(saved, STDERR_FILENO);
    close(saved);

    EXPECT_EQ(full, "200");
    EXPECT_EQ(freed, "200");
    EXPECT_TRUE(onTheFullDisk == before) << onTheFullDisk.substr(before.size() - 40);
    const std::string error = ReadTextFile(told);
    EXPECT_NE(error.find("The request log " + path + " cannot be written (No space left on device)"), std::string::npos)
        << error;
    EXPECT_NE(error.find("The request log " + path + " is written again.\n"), std::string::npos) << error;
    const std::string after = ReadTextFile(path);
    ASSERT_GT(after.size(), before.size()) << after.substr(before.size() - 40);
    EXPECT_EQ(after.substr(0, before.size()), before);
    const std::string line = after.substr(before.size());
    EXPECT_EQ(line.find("second"), std::string::npos) << line;
    EXPECT_NE(line.find(" GET /test/a?third HTTP/1.1\r\n"), std::string::npos) << line;
    EXPECT_EQ(line.find("\r\n"), line.size() - 2) << line;
}

// The request log on a read-only disk: the log cannot even be opened, the
// replies are served all the same, the loss is told once with the file and
// its cause however many replies it loses, and told once more when the
// disk takes the log's lines again.
TEST_F(RequestTest, ARequestLogThatCannotBeOpenedIsToldOnceAndAgainWhenWritten) {
    const std::string directory = scratch.File("log");
    const std::string path = directory + "/CONFIG.LOG";
    SmallDisk disk(directory);
    if (!disk.mounted)
        SKIP_FOR_WANT_OF("namespaces", "no tmpfs can be mounted here");
    ASSERT_EQ(mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr), 0);
    TzkWexoConfigureUserOptions(ws, "RequestLogging", "on");
    testing::internal::CaptureStderr();
    std::vector<std::string> codes;
    for (const char* query : {"one", "two", "three"})
        codes.push_back(Code(Curl(std::string("'https://127.0.0.1:2381/test/a?") + query + "'")));
    const bool unlogged = !std::filesystem::exists(path);
    const int remounted = mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, nullptr);
    codes.push_back(Code(Curl("'https://127.0.0.1:2381/test/a?four'")));
    codes.push_back(Code(Curl("'https://127.0.0.1:2381/test/a?five'")));
    const std::string error = testing::internal::GetCapturedStderr();
    ASSERT_EQ(remounted, 0);

    EXPECT_EQ(codes, std::vector<std::string>(5, "200"));
    EXPECT_TRUE(unlogged);
    auto count = [&error](const std::string& text) {
        size_t found = 0;
        for (size_t at = error.find(text); at != std::string::npos; at = error.find(text, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count("The request log " + path + " cannot be written (Read-only file system)"), 1u) << error;
    EXPECT_EQ(count("The request log " + path + " is written again.\n"), 1u) << error;
    const std::string log = ReadTextFile(path);
    EXPECT_EQ(log.find("?three"), std::string::npos) << log;
    EXPECT_NE(log.find(" GET /test/a?four HTTP/1.1\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" GET /test/a?five HTTP/1.1\r\n"), std::string::npos) << log;
}

// The request log is read in a terminal: what a terminal obeys in a
// request line (ESC, VT, FF, DEL, NEL as a byte or in UTF-8, U+2028) is
// written as \xNN; other UTF-8 stays as it came.
TEST_F(RequestTest, RequestLogWritesNoByteATerminalObeys) {
    TzkWexoConfigureUserOptions(ws, "RequestLogging", "on");
    const struct {
        std::string path;
        const char* logged;
    } cases[] = {
        {"/test/a\x1b]0;title\x07"
         "b",
         "/test/a\\x1B]0;title\\x07b"},
        {"/test/vt\x0b\x0c\x7f", "/test/vt\\x0B\\x0C\\x7F"},
        {"/test/nel\xc2\x85x\x85", "/test/nel\\xC2\\x85x\\x85"},
        {"/test/ls\xe2\x80\xa8ps\xe2\x80\xa9", "/test/ls\\xE2\\x80\\xA8ps\\xE2\\x80\\xA9"},
        {"/test/caf\xc3\xa9\xe2\x82\xac", "/test/caf\xc3\xa9\xe2\x82\xac"},
    };
    for (const auto& c : cases) {
        RawConnection connection(2381);
        ASSERT_TRUE(connection.StartTls()) << c.logged;
        connection.Send("GET " + c.path + " HTTP/1.0\r\n\r\n");
        connection.ReadAll(std::chrono::seconds(20));
        EXPECT_TRUE(connection.Ended()) << c.logged;
    }
    std::string log = ReadTextFile(scratch.File("log/CONFIG.LOG"));
    for (const auto& c : cases)
        EXPECT_NE(log.find(std::string(" GET ") + c.logged + " HTTP/1.0\r\n"), std::string::npos) << c.logged << "\n"
                                                                                                  << log;
    for (char control : {'\x1b', '\x0b', '\x0c', '\x07', '\x7f'})
        EXPECT_EQ(log.find(control), std::string::npos) << static_cast<int>(control);
    EXPECT_EQ(log.find("\xe2\x80\xa8"), std::string::npos);
    EXPECT_EQ(log.find("\xc2\x85"), std::string::npos);
}

// Single-login and secure-task links of a trusted management server.
class SignedLinkTest : public RequestTest {
protected:
    std::string key, otherKey;
    using Link = SignedLink;
    void SetUp() override {
        RequestTest::SetUp();
        key = scratch.File("wq.key");
        otherKey = scratch.File("other.key");
        ASSERT_TRUE(TrustTestSigner(ws, scratch, key));
        WriteTestFile(otherKey, MakeTestCertificate(2048, EVP_sha256(), "wqserver", "Management").key);
        EXPECT_EQ(access(scratch.File("certs/wqserver.pem").c_str(), F_OK), 0);
        TzkWexoConfigureUserOptions(ws, "AnonymousAccess", "off");
    }
    Link Default() const { return LinkTo(ws, "/test/who?x=1&y=2"); }
    std::string Query(const Link& link, const std::string& signer, const std::string& signedLevel = "") const {
        return SignedQuery(link, signer, scratch.File("signed.txt"), signedLevel);
    }
    CommandResult Ste(const std::string& query) { return Curl("'https://127.0.0.1:2381/PROXY/STE?" + query + "'"); }
};

TEST_F(SignedLinkTest, ASignedSecureTaskLinkOpensThePageAsItsUser) {
    CommandResult result = Ste(Query(Default(), key));
    EXPECT_EQ(Code(result), "200");
    EXPECT_EQ(Body(result), "administrator administrator 0 HTTPS");
    {
        std::lock_guard<std::mutex> hold(TheTestExtensionRecord().lock);
        EXPECT_EQ(TheTestExtensionRecord().query, "x=1&y=2");
    }
    Link operatorLink = Default();
    operatorLink.level = "3";
    EXPECT_EQ(Body(Ste(Query(operatorLink, key))), "operator operator 0 HTTPS");
    // The single-login link logs in and sends the browser to the page of
    // this server that its URL names.
    CommandResult sso = Curl("-D - 'https://127.0.0.1:2381/PROXY/SSO?" + Query(Default(), key) + "'");
    EXPECT_EQ(Code(sso), "302");
    std::string url = Default().url;
    std::string path = url.substr(url.find('/', url.find("://") + 3));
    EXPECT_NE(sso.output.find("Location: " + path + "\r\n"), std::string::npos) << sso.output;
    EXPECT_NE(sso.output.find("Set-Cookie: Tresko-WEXD="), std::string::npos);
    EXPECT_NE(sso.output.find("; secure; path=/"), std::string::npos);
}

// Signed links need no login, whatever their level and the case of their
// address: a secure-task link opens its page as the link's user, and the
// built-in extension answers a single-login link itself (an invalid one
// with the login page for the page its link names).
TEST_F(SignedLinkTest, SignedLinksOfEveryLevelReachTheirExtensionWithoutALogin) {
    const struct {
        const char* path;
        const char* level;
        const char* who;
    } cases[] = {
        {"/PROXY/STE", "1", "anonymous anonymous 0 HTTPS"},
        {"/proxy/ste", "1", "anonymous anonymous 0 HTTPS"},
        {"/PROXY/STE", "2", "user user 0 HTTPS"},
        {"/Proxy/Ste", "3", "operator operator 0 HTTPS"},
        {"/PROXY/STE", "4", "administrator administrator 0 HTTPS"},
    };
    for (const auto& c : cases) {
        Link link = Default();
        link.level = c.level;
        CommandResult result = Curl("'https://127.0.0.1:2381" + std::string(c.path) + "?" + Query(link, key) + "'");
        EXPECT_EQ(Code(result), "200") << c.path << " " << c.level;
        EXPECT_EQ(Body(result), c.who) << c.path << " " << c.level;
    }
    for (const char* path : {"/PROXY/SSO", "/proxy/sso"}) {
        CommandResult forged =
            Curl("-D - 'https://127.0.0.1:2381" + std::string(path) + "?" + Query(Default(), otherKey) + "'");
        EXPECT_EQ(Code(forged), "302") << path;
        EXPECT_NE(forged.output.find("Location: /tzklogin.htm?RedirectUrl=/test/who&"), std::string::npos)
            << forged.output;
    }
}

// The event log's clock for the refused links below: the steady clock,
// moved on ten minutes before each link, so that each is written with its
// reason instead of being summed with the others.
std::atomic<int64_t> linksApart{0};
int64_t LinksApartClock() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count() +
           linksApart.load();
}

TEST_F(SignedLinkTest, ForgedExpiredOrMisdirectedLinksAreRefused) {
    SetEventLogClock(LinksApartClock);
    Link wrongHost = Default();
    wrongHost.url = "https://other" + std::string(ws->HostName) + ":2381/test/who";
    Link prefixHost = Default();
    prefixHost.url = "https://" + std::string(ws->HostName) + "x:2381/test/who";
    Link badLevel = Default();
    badLevel.level = "5";
    Link old = Default();
    old.time -= 301;
    Link future = Default();
    future.time += 60;
    Link unknownServer = Default();
    unknownServer.server = "nobody";
    Link forgedLevel = Default();
    forgedLevel.level = "4";
    struct Case {
        const char* what;
        std::string query;
    } cases[] = {
        {"another key", Query(Default(), otherKey)},
        {"another host", Query(wrongHost, key)},
        {"a longer host", Query(prefixHost, key)},
        {"level 5", Query(badLevel, key)},
        {"key too old", Query(old, key)},
        {"key in the future", Query(future, key)},
        {"untrusted server", Query(unknownServer, key)},
        {"level raised after signing", Query(forgedLevel, key, "2")},
        {"five parameters", Query(Default(), key).substr(Query(Default(), key).find("&KEY=") + 1)},
        {"no url", "TKN=00&KEY=1&WQ=wqserver&UN=alice&UA=4"},
    };
    for (const Case& c : cases) {
        linksApart += 600000;
        CommandResult result = Ste(c.query);
        EXPECT_EQ(Code(result), "403") << c.what;
    }
    std::string log = ReadTextFile(scratch.File("log/TZKWEXD.LOG"));
    for (const char* reason :
         {"Failed signature validation.", "Failed system name validation.", "Invalid User Access level (5).",
          "Failed KEY validation", "Failed opening certificate file.", "Invalid parameters.", "Missing URL parameter."})
        EXPECT_NE(log.find(reason), std::string::npos) << reason;
}

TEST_F(SignedLinkTest, EveryTrustModeChecksTheSignature) {
    TzkWexoConfigureUserOptions(ws, "TrustMode", "TrustByAll");
    EXPECT_EQ(Code(Ste(Query(Default(), otherKey))), "403");
    EXPECT_EQ(Code(Ste(Query(Default(), key))), "200");
    TzkWexoConfigureUserOptions(ws, "TrustMode", "TrustByName");
    TzkWexoConfigureUserOptions(ws, "WQNameList", "first;second");
    EXPECT_EQ(Code(Ste(Query(Default(), key))), "403");
    TzkWexoConfigureUserOptions(ws, "WQNameList", "first, WQSERVER");
    EXPECT_EQ(Code(Ste(Query(Default(), key))), "200");
    EXPECT_EQ(Code(Ste(Query(Default(), otherKey))), "403");
    TzkWexoConfigureUserOptions(ws, "TrustMode", "TrustByCert");
}

}  // namespace
