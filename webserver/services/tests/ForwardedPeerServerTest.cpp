// Forwarding between this server and the processes of its machine:
// forwarding headers count only from a process of this server's own user,
// a forwarded name is a login only for a user with a password (curl with
// the installation's forwarding key and a forwarding token made as a master
// makes it, run as root, the tests' user, and as the user nobody), and a
// forwarded request goes to no program of another user.
#include "webserver/core/ForwardingSecret.h"
#include "webserver/services/tests/LoginFixture.h"
#include "webserver/services/users/SecurityTokens.h"
#include "testsupport/Requirements.h"
#include "testsupport/webserver/OtherUserListener.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ForwardedPeer : public LoginTest {
protected:
    // The cookie of a fresh session turned into a forwarding token signed
    // with `hash`, as a master hands a user's session to an agent.
    std::string ForgedToken(const std::string& hash) {
        std::string cookie = FreshCookie();
        EXPECT_FALSE(cookie.empty());
        int root = ws->MemoryRoot;
        int group = MemoryGroupNew;
        std::string token = MakeProxyToken(cookie.c_str(), hash.c_str(), 1, 0, &root, &group);
        EXPECT_EQ(token.size(), ProxyTokenLength) << token;
        return token;
    }
    // The forwarded request for /test/who naming `user`, with the real key;
    // `as` runs curl as another user ("" as this process's).
    CommandResult Forwarded(const std::string& token, const std::string& user, const std::string& as) {
        std::string key = ReadTextFile(scratch.File(ForwardingSecretFile));
        EXPECT_EQ(key.size(), static_cast<size_t>(ForwardingSecretLength));
        std::string command = "curl -s -k --max-time 20 -D - -w '|%{http_code}' -H 'Cookie: " + token +
                              "' -H 'Tresko-Forwarding-Key: " + key + "' -H 'Tresko-WBEM-UserName: " + user +
                              "' -H 'Tresko-Original-Protocol: HTTPS' https://127.0.0.1:2381/test/who";
        if (!as.empty())
            command = as + " " + command;
        return RunCommand(command);
    }
    static std::string WhoLine(const CommandResult& reply) {
        std::string body = Body(reply);
        size_t at = body.find("\r\n\r\n");
        return at == std::string::npos ? body : body.substr(at + 4);
    }
    static int Calls() {
        std::lock_guard<std::mutex> hold(TheTestExtensionRecord().lock);
        return TheTestExtensionRecord().calls;
    }
};

// The key and a token signed with the administrator's own hash, from a
// process of the user nobody: refused before anything runs (no extension
// call, no session cookie), and the security log tells it. The same
// request from this server's user is the administrator's, so that the
// refusal is the peer's doing.
TEST_F(ForwardedPeer, TheKeyFromAProcessOfAnotherUserIsRefusedAndLogged) {
    std::string why = OtherUserListener::Possible();
    if (!why.empty())
        SKIP_FOR_WANT_OF("root", why);
    std::string token = ForgedToken(PasswordHashOf("administrator", "boss"));
    std::string nobody = "setpriv --reuid=" + std::to_string(OtherUserListener::NobodyUid()) +
                         " --regid=" + std::to_string(OtherUserListener::NobodyGid()) + " --clear-groups";
    int before = Calls();
    CommandResult refused = Forwarded(token, "administrator", nobody);
    EXPECT_EQ(Code(refused), "403") << refused.output;
    EXPECT_EQ(HeaderOf(refused, "Set-Cookie"), "") << refused.output;
    EXPECT_EQ(WhoLine(refused).find("administrator"), std::string::npos) << refused.output;
    EXPECT_EQ(Calls(), before);
    std::string line = "the installation's forwarding key came from a process of user " +
                       std::to_string(OtherUserListener::NobodyUid()) + " at 127.0.0.1";
    EXPECT_EQ(CountOf(EventsHolding(line), line), 1u) << Events();

    CommandResult ours = Forwarded(token, "administrator", "");
    EXPECT_EQ(Code(ours), "200") << ours.output;
    EXPECT_EQ(WhoLine(ours).substr(0, 28), "administrator administrator ") << ours.output;
}

// A forwarded name of a user without a password, with the key and a token
// signed with no hash (32 '0', all such a user has), from this server's
// own user: no login of that user, whoever it is; a user with a password
// and its own hash is one.
TEST_F(ForwardedPeer, NoForwardedLoginOfAUserWithoutAPassword) {
    const struct {
        const char* user;
        std::string hash;
        std::string who;
    } cases[] = {
        {"user", zeroHash, "anonymous anonymous "},
        {"operator", zeroHash, "anonymous anonymous "},
        {"operator", PasswordHashOf("operator", "secret"), "operator operator "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.hash);
        CommandResult reply = Forwarded(ForgedToken(c.hash), c.user, "");
        EXPECT_EQ(Code(reply), "200") << reply.output;
        EXPECT_EQ(WhoLine(reply).substr(0, c.who.size()), c.who) << reply.output;
    }
}

}  // namespace

namespace {

// A logged-in administrator's request forwarded to a port that a program
// of the user nobody holds (an agent's port taken over, say): the master
// sends it no byte (not the key, not the administrator's token) and the
// browser learns that nothing responds there.
TEST_F(ForwardedPeer, AForwardedRequestGoesToNoProgramOfAnotherUser) {
    std::string why = OtherUserListener::Possible();
    if (!why.empty())
        SKIP_FOR_WANT_OF("root", why);
    OtherUserListener other(0, "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
    ASSERT_TRUE(other.running);
    // The registry's reference to an agent's extension on that port.
    std::string path = "/Proxy/127_0_0_1/" + std::to_string(other.port);
    OSCriticalSection(SectionWorkingSet, "test", __LINE__);
    WEXOIsapiReference* reference = static_cast<WEXOIsapiReference*>(
        TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(WEXOIsapiReference), "test", __LINE__));
    reference->Size = sizeof *reference;
    std::snprintf(reference->Name, sizeof reference->Name, "%s/test", path.c_str());
    std::snprintf(reference->Redirect, sizeof reference->Redirect, "%s", path.c_str());
    std::snprintf(reference->HostInetPort, sizeof reference->HostInetPort, "%u", other.port);
    reference->Next = ws->Extensions;
    ws->Extensions = reference;
    OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
    std::string administrator = LoggedIn("user=administrator&password=boss");
    ASSERT_FALSE(administrator.empty());
    CommandResult reply = Curl("-H 'Cookie: " + administrator + "' https://127.0.0.1:2381/Proxy/127_0_0_1/" +
                               std::to_string(other.port) + "/test/who");
    EXPECT_EQ(Code(reply), "503") << reply.output;
    EXPECT_TRUE(Eventually([&] { return other.Connections() >= 1; }));
    other.Stop();
    std::string read = other.Read();
    EXPECT_EQ(read.find(ws->ForwardingSecret), std::string::npos) << read;
    EXPECT_EQ(read, "");
}

}  // namespace
