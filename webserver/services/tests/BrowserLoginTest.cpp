// Logins in a real browser (headless Chromium): the login form posted from
// this server's page, and a single-login link followed from a page of
// another origin, each land on their target page logged in. These bind the
// fixed ports 2301 and 2381.
#include "webserver/services/tests/LoginFixture.h"
#include "testsupport/webserver/SignedLinks.h"
#include "testsupport/Requirements.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <unistd.h>

namespace {

class BrowserLogin : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
            if (access(candidate, X_OK) == 0)
                browser = candidate;
        }
    }
    // The DOM of the page the browser ends on.
    std::string Open(const std::string& url) {
        CommandResult result = RunCommand("timeout 60 " + browser +
                                          " --headless --no-sandbox --disable-gpu --ignore-certificate-errors "
                                          "--no-first-run --allow-file-access-from-files --user-data-dir=" +
                                          scratch.File("profile") + " --virtual-time-budget=10000 --dump-dom '" + url +
                                          "' 2>" + scratch.File("console.txt"));
        return result.output;
    }
    std::string browser;
};

TEST_F(BrowserLogin, TheLoginFormLandsOnItsTargetLoggedIn) {
    if (browser.empty())
        SKIP_FOR_WANT_OF("chromium", "no chromium installed");
    WriteFile("login.htm",
              "<html><body><form method=post action=\"/Proxy/SSLLogin\">"
              "<input name=user value=administrator><input name=password value=boss>"
              "<input name=redirecturl value=\"test/who\"><input name=redirectquerystring value=\"\">"
              "</form><script>document.forms[0].submit();</script></body></html>");
    std::string page = Open("https://127.0.0.1:2381/test/login.htm");
    EXPECT_NE(page.find("administrator administrator"), std::string::npos) << page;
    const std::string succeeded = "Login Succeeded: as user 'administrator' from 127.0.0.1 \n";
    EXPECT_NE(EventsHolding(succeeded).find(succeeded), std::string::npos) << Events();
}

TEST_F(BrowserLogin, ASingleLoginLinkFromAnotherOriginLandsLoggedIn) {
    if (browser.empty())
        SKIP_FOR_WANT_OF("chromium", "no chromium installed");
    std::string key = scratch.File("wq.key");
    ASSERT_TRUE(TrustTestSigner(ws, scratch, key));
    SignedLink link = LinkTo(ws, "/test/who", "3");
    std::string query = SignedQuery(link, key, scratch.File("signed.txt"));
    // A page of another origin (a local file) that follows the link.
    std::string other = scratch.File("other.html");
    std::ofstream(other) << "<html><body><a id=go href=\"https://127.0.0.1:2381/PROXY/SSO?" << query
                         << "\">manage</a><script>document.getElementById('go').click();</script></body></html>";
    std::string page = Open("file://" + other);
    EXPECT_NE(page.find("operator operator"), std::string::npos) << page;
}

}  // namespace
