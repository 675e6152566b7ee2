// The master forwards requests for an agent's extension to the agent
// process and relays its answer: request line, added and dropped headers,
// the session cookie as a forwarding token, the Set-Cookie rewrite, a large
// body, and the answer when the agent is gone.
#include "webserver/client/ClientTimeouts.h"
#include "webserver/services/tests/LoginFixture.h"
#include "testsupport/webserver/RoleServerProcess.h"
#include "webserver/roles/ServerConfiguration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <sys/stat.h>

namespace {

// Far beyond every buffer and socket queue on the way, and long enough for
// the agent's extension (it reads the body back and sums it) to keep
// silent past the fixture's short read time-out in a sanitizer build.
constexpr int Megabytes = 32;

class AgentForwardingTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        ASSERT_TRUE(Eventually([this] {
            OSCriticalSection(SectionWorkingSet, "test", __LINE__);
            bool done = ws->OrphanCountdown < 0;
            OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
            return done;
        }));
        agent.reset(new ServerProcess(scratch.path, "agent"));
        ASSERT_TRUE(agent->Reported("port 49400")) << agent->Output();
        ASSERT_TRUE(agent->Reported("registered")) << agent->Output();
        ASSERT_TRUE(Eventually([this] { return FindIsapiByUrl(ws, "/Proxy/127_0_0_1/49400/test") != nullptr; }));
    }
    void TearDown() override {
        agent.reset();
        LoginTest::TearDown();
    }
    std::unique_ptr<ServerProcess> agent;
};

std::string LineOf(const std::string& text, const std::string& name) {
    // The agent keeps the blank after the colon in its header values.
    std::regex pattern("(^|\n)" + name + ":  ([^\r\n]*)", std::regex::icase);
    std::smatch match;
    return std::regex_search(text, match, pattern) ? std::string(match[2]) : std::string("<none>");
}

TEST_F(AgentForwardingTest, AgentSeesTheRequestAsSentWithTheForwardingHeadersAndTheBrowserGetsSessionCookies) {
    std::string administrator = LoggedIn("user=administrator&password=boss");
    ASSERT_FALSE(administrator.empty());
    CommandResult reply = Curl("-D - -H 'Cookie: " + administrator +
                               "' -H 'Tresko-WBEM-Flags: NoCookie' -H 'tresko-wbem-username: intruder' "
                               "-H 'X-Kept: yes' 'https://127.0.0.1:2381/Proxy/127_0_0_1/49400/test/p/echo?q=1'");
    ASSERT_EQ(Code(reply), "200") << reply.output;
    std::string body = Body(reply);
    body = body.substr(body.find("\r\n\r\n") + 4);
    EXPECT_EQ(body.substr(0, body.find('\n')), "GET /Proxy/127_0_0_1/49400/test/p/echo?q=1 HTTP/1.1") << body;
    EXPECT_EQ(LineOf(body, "Tresko-HTTPServerVersion"), "0050940001");
    EXPECT_EQ(LineOf(body, "Tresko-Original-Protocol"), "HTTPS");
    EXPECT_EQ(LineOf(body, "Tresko-WBEM-UserName"), "administrator");
    EXPECT_EQ(LineOf(body, "Tresko-WBEM-Flags"), "<none>");
    EXPECT_EQ(LineOf(body, "X-Kept"), "yes");
    std::string token = LineOf(body, "Cookie");
    EXPECT_EQ(token.size(), 116u) << token;
    EXPECT_EQ(token.compare(0, 12, "Tresko-WEXD="), 0) << token;
    EXPECT_NE(token, administrator);

    // Expiry before path: a secure session cookie for "/"; path first, or
    // another spelling of the header name: as the agent sent it.
    EXPECT_NE(reply.output.find("\r\nSet-Cookie: Tresko-WEXD=AB12; secure;path=/\r\n"), std::string::npos)
        << reply.output;
    EXPECT_NE(reply.output.find("\r\nSet-Cookie: Tresko-WEXD=CD34; path=/; expires=Wed, 01 Jan 2031 00:00:00 GMT\r\n"),
              std::string::npos);
    EXPECT_NE(reply.output.find("\r\nset-cookie: Tresko-WEXD=EF56; expires=Wed, 01 Jan 2031 00:00:00 GMT; path=/\r\n"),
              std::string::npos);
}

TEST_F(AgentForwardingTest, TheAgentsFilesAreServedUnderTheForwardedPath) {
    std::string administrator = LoggedIn("user=administrator&password=boss");
    ASSERT_FALSE(administrator.empty());
    mkdir(scratch.File("html").c_str(), 0755);
    std::ofstream(scratch.File("html/relayed.txt"), std::ios::binary | std::ios::trunc) << "agent file\n";
    CommandResult reply =
        Curl("-H 'Cookie: " + administrator + "' https://127.0.0.1:2381/Proxy/127_0_0_1/49400/test/relayed.txt");
    EXPECT_EQ(Code(reply), "200") << reply.output;
    EXPECT_EQ(Body(reply), "agent file\n");
}

TEST_F(AgentForwardingTest, ALargeBodyReachesTheAgentWholeAndAGoneAgentAnswers503) {
    std::string file = scratch.File("large.bin");
    std::string body;
    {
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 7919) >> 3);
        std::ofstream out(file, std::ios::binary);
        for (int n = 0; n < Megabytes; ++n)
            out << block;
        unsigned long sum = 0;
        for (int n = 0; n < Megabytes; ++n)
            for (unsigned char c : block)
                sum = sum * 31 + c;
        body = std::to_string(static_cast<unsigned long>(Megabytes) << 20) + " " + std::to_string(sum);
    }
    std::string administrator = LoggedIn("user=administrator&password=boss");
    ASSERT_FALSE(administrator.empty());
    // The agent answers only once it has read the whole body: the master
    // waits as long as it does for any answer.
    SetClientTimeouts({2000, DefaultClientReadMilliseconds});
    // More time than other requests: the body goes through two servers.
    CommandResult reply = RunCommand("curl -s -k --max-time 240 -w '|%{http_code}' --data-binary @" + file +
                                     " -H 'Cookie: " + administrator + "'" +
                                     " -H 'Content-Type: application/octet-stream' -H 'Origin: https://127.0.0.1:2381' "
                                     "https://127.0.0.1:2381/Proxy/127_0_0_1/49400/test/post");
    EXPECT_EQ(Code(reply), "200") << reply.output.substr(0, 400);
    EXPECT_EQ(Body(reply), body);

    // The master's registry clean-up forgets an agent whose port is free;
    // held off while the countdown to its orphan search runs, it leaves the
    // agent registered and gone, as when it has just died.
    OSCriticalSection(SectionWorkingSet, "test", __LINE__);
    ws->OrphanCountdown = 100000;
    OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
    agent->End(SIGKILL);
    reply = Curl("-H 'Cookie: " + administrator + "' https://127.0.0.1:2381/Proxy/127_0_0_1/49400/test/hello.txt");
    EXPECT_EQ(Code(reply), "503") << reply.output;
    EXPECT_NE(Body(reply).find("<B>/Proxy/127_0_0_1/49400/test/hello.txt</B>"), std::string::npos) << reply.output;
    EXPECT_NE(Body(reply).find("is not responding."), std::string::npos) << reply.output;
}

TEST_F(AgentForwardingTest, AnAgentSilentPastTheReadTimeOutIsNotRespondingRatherThanAnEmptyReply) {
    std::string administrator = LoggedIn("user=administrator&password=boss");
    ASSERT_FALSE(administrator.empty());
    // The agent's "slow" page keeps silent for 300 ms.
    SetClientTimeouts({2000, 50});
    CommandResult reply =
        Curl("-H 'Cookie: " + administrator + "' https://127.0.0.1:2381/Proxy/127_0_0_1/49400/test/slow");
    SetClientTimeouts({2000, 2000});
    EXPECT_EQ(Code(reply), "503") << reply.output;
    EXPECT_NE(Body(reply).find("<B>/Proxy/127_0_0_1/49400/test/slow</B>"), std::string::npos) << reply.output;
    EXPECT_NE(Body(reply).find("is not responding."), std::string::npos) << reply.output;
    // The master's next request to it is relayed as before.
    reply = Curl("-H 'Cookie: " + administrator + "' https://127.0.0.1:2381/Proxy/127_0_0_1/49400/test/slow");
    EXPECT_EQ(Code(reply), "200") << reply.output;
}

// No registered extension owns a path under an agent's prefix when the
// master never knew that agent, or when its clean-up has dropped a dead
// agent's extensions: the browser gets the not-found page, never an empty
// success.
TEST_F(AgentForwardingTest, APathOfAnAgentTheMasterDoesNotKnowIsNotFound) {
    std::string administrator = LoggedIn("user=administrator&password=boss");
    ASSERT_FALSE(administrator.empty());
    auto expectNotFound = [&](const std::string& path) {
        for (const std::string& method : {std::string(), std::string("--data-raw 'a=1' ")}) {
            CommandResult reply = Curl("-D - -H 'Cookie: " + administrator + "' -H 'Origin: https://127.0.0.1:2381' " +
                                       method + "https://127.0.0.1:2381" + path);
            EXPECT_EQ(Code(reply), "404") << path << " " << method << "\n" << reply.output;
            EXPECT_NE(reply.output.find("HTTP Status 404, Not Found"), std::string::npos) << reply.output;
            EXPECT_NE(reply.output.find("Request: " + path + "<"), std::string::npos) << reply.output;
        }
    };
    expectNotFound("/Proxy/127_0_0_1/49401/x/hello.txt");

    agent->End(SIGKILL);
    cleanUpIsapiList(ws);
    ASSERT_EQ(FindIsapiByUrl(ws, "/Proxy/127_0_0_1/49400/test"), nullptr);
    expectNotFound("/Proxy/127_0_0_1/49400/test/hello.txt");
}

}  // namespace
