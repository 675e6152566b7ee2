// Requests decided while the server configures itself anew: a registration
// runs a whole reconfiguration (options, accounts, records and the client
// calls that verify them), and no page asked beside it is judged by
// anything that reconfiguration leaves half-way or lends out.
#include "testsupport/webserver/RawConnection.h"
#include "testsupport/webserver/TestExtensionServer.h"
#include "testsupport/webserver/TextFile.h"
#include "webserver/client/HttpClient.h"
#include "webserver/core/ForwardingSecret.h"
#include "webserver/http/HttpParse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class ReconfigurationAccess : public TestExtensionServerTest {
protected:
    void SetUp() override {
        // The files give this machine's browser administrator access
        // without a login; nobody gets in anonymously.
        mkdir(scratch.File("homepage").c_str(), 0755);
        std::ofstream(scratch.File("homepage/tzkwexdx.ini"))
            << "[WEXDConfiguration]\r\nLocalAccessEnabled=true\r\nLocalAccessType=Administrator\r\n"
               "AnonymousAccess=false\r\n";
        TestExtensionServerTest::SetUp();
        // A page that the built-in extension serves from this server.
        mkdir(scratch.File("html").c_str(), 0755);
        std::ofstream(scratch.File("html/tzkpassword.htm")) << "passwords";
        // The fixture's anonymous access is not the files': they hold again.
        TzkWexoConfigureUserOptions(ws, "AnonymousAccess", "false");
    }

    // The status code of one request on a connection of its own; "" when
    // it could not be made.
    static std::string Status(unsigned port, bool tls, const std::string& request) {
        RawConnection connection(port);
        if (!connection.Connected() || (tls && !connection.StartTls()) || !connection.Send(request))
            return "";
        std::string reply = connection.ReadAll(20s);
        size_t blank = reply.find(' ');
        return blank == std::string::npos ? "" : reply.substr(blank + 1, 3);
    }
};

// A browser on this machine asks a page while registrations reconfigure
// the server one after another, and the server's client calls (to a
// management server that is not there: each call as the reconfiguration's
// verify makes it) run beside: the browser is the local administrator
// throughout, never sent to the login page. A client call's leave to
// connect to this server itself is its own: a page taking it went out
// through a connection to this server, where its forwarded copy needs a
// login.
TEST_F(ReconfigurationAccess, TheLocalAdministratorIsNeverSentToTheLoginDuringAReconfiguration) {
    const std::string page = "GET /tzkpassword.htm HTTP/1.0\r\nHost: localhost\r\n\r\n";
    ASSERT_EQ(Status(2381, true, page), "200");
    const std::string registration = "GET /Proxy/Registration HTTP/1.0\r\nHost: localhost\r\n" +
                                     std::string(ForwardingKeyHeader) + ": " +
                                     ReadTextFile(scratch.File(ForwardingSecretFile)) + "\r\n\r\n";
    ASSERT_EQ(Status(2301, false, registration), "200");
    HeldPort absent(0);
    sockaddr_in bound = {};
    socklen_t length = sizeof bound;
    ASSERT_EQ(getsockname(absent.fd, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    const std::string elsewhere = "http://127.0.0.1:" + std::to_string(ntohs(bound.sin_port)) + "/";
    // Nothing answers there: each call fails at its connect.
    close(absent.fd);
    absent.fd = -1;

    std::atomic<bool> stop{false};
    std::atomic<int> registrations{0}, calls{0};
    std::mutex lock;
    std::map<std::string, int> answers;
    std::vector<std::thread> threads;
    for (int n = 0; n < 2; ++n)
        threads.emplace_back([&] {
            while (!stop)
                if (Status(2301, false, registration) == "200")
                    ++registrations;
        });
    for (int n = 0; n < 2; ++n)
        threads.emplace_back([&] {
            while (!stop) {
                WEXOClientGetUrl(ws, elsewhere.c_str(), nullptr, nullptr);
                ++calls;
            }
        });
    for (int n = 0; n < 6; ++n)
        threads.emplace_back([&] {
            while (!stop) {
                std::string status = Status(2381, true, page);
                std::lock_guard<std::mutex> hold(lock);
                ++answers[status];
            }
        });
    // Until each has happened often enough to meet the fault (a request in
    // about a hundred met it): what the case covers is the same on a fast
    // machine and a slow one.
    auto pages = [&] {
        std::lock_guard<std::mutex> hold(lock);
        int count = 0;
        for (const auto& answer : answers)
            count += answer.second;
        return count;
    };
    EXPECT_TRUE(
        Eventually([&] { return registrations >= 20 && calls >= 100 && pages() >= 500; }, std::chrono::minutes(5)))
        << registrations << " registrations, " << calls << " client calls, " << pages() << " pages";
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_GT(calls.load(), 0);
    std::string seen;
    for (const auto& [status, count] : answers)
        seen += "'" + status + "': " + std::to_string(count) + " ";
    EXPECT_EQ(answers.count("302"), 0u) << seen;
    EXPECT_EQ(answers.size(), 1u) << seen;
}

}  // namespace
