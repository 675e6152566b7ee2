// The low-privilege "user", logged in over HTTPS, posts 2,600 password
// changes that are refused, each under another long name, on one curl
// connection: the security log keeps the event written before them, writes
// a few of them and sums the rest with their first user names. These bind
// the fixed ports 2301 and 2381.
#include "webserver/services/tests/LoginFixture.h"
#include "webserver/core/EventLog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

class PasswordChangeFlood : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        // "user" gets the password "plain".
        std::string bytes(AclSignature, AclSignatureSize);
        for (const AclGroup& record :
             {Record("anonymous", "anonymous"), Record("administrator", "administrator", "boss"),
              Record("user", "user", "plain")})
            bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
        std::ofstream(scratch.File(AclFileName), std::ios::binary | std::ios::trunc) << bytes;
        TzkWexoReadACL(ws);
    }
};

TEST_F(PasswordChangeFlood, RefusedChangesOfOneUserLeaveTheFirstEventInPlace) {
    constexpr int Posts = 2600;
    ReportEvent(EventSecurityInformation, 0, "the first event\n");
    std::string cookie = LoggedIn("user=user&password=plain");
    ASSERT_FALSE(cookie.empty());
    // One curl run, one operation per post: each with its own name.
    std::string config = scratch.File("posts.curl");
    {
        std::ofstream out(config);
        for (int n = 0; n < Posts; ++n)
            out << (n ? "next\n" : "")
                << "insecure\nsilent\noutput = \"/dev/null\"\nmax-time = 20\nwrite-out = \"%{http_code}\\n\"\n"
                << "header = \"Origin: https://127.0.0.1:2381\"\nheader = \"Cookie: " << cookie << "\"\n"
                << "data-raw = \"user=" << n << std::string(300, 'p') << "&password=new&confpassword=new\"\n"
                << "url = \"https://127.0.0.1:2381/Proxy/SSLPwdChange\"\n";
    }
    CommandResult run = RunCommand("{ curl -K " + config + " | grep -c '^200$'; }");
    ASSERT_EQ(run.output, std::to_string(Posts) + "\n");
    WritePendingEvents();
    std::string events = Events();
    EXPECT_NE(events.find("the first event\n"), std::string::npos);
    EXPECT_LE(CountOf(events, "Password Change Failed: for user '"), 10u) << events;
    EXPECT_NE(events.find("Unknown user for password change operation."), std::string::npos);
    EXPECT_NE(events.find(" more times from 1 address in "), std::string::npos) << events;
    EXPECT_NE(events.find("\nUser names: '"), std::string::npos) << events;
    EXPECT_LT(events.size(), 8u * 1024);
}

}  // namespace
