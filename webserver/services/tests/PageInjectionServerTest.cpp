// Client text for every output context sent into every field and request
// header that the login, options and password pages and the fixed paths of
// the built-in extension read, by GET and POST from the server's own pages:
// it comes back in no answer, and in no page that another client loads
// later, as markup, script or an expanded tag. The pages are the templates
// the program ships. These bind the fixed ports 2301 and 2381.
#include "webserver/http/HttpText.h"
#include "webserver/services/tests/LoginFixture.h"
#include "testsupport/webserver/InjectionMarkers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string ownServer = "https://127.0.0.1:2381";

class PageInjection : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        namespace fs = std::filesystem;
        fs::create_directories(scratch.File("html"));
        for (const auto& entry : fs::directory_iterator(SHIPPED_PAGES_DIR))
            if (entry.path().extension() == ".frm")
                fs::copy_file(entry.path(), scratch.File("html/" + entry.path().filename().string()));
        // The pages that show what the server keeps from its requests: the
        // event log with the names of failed logins, and the tags that
        // write the request's and the session's texts.
        std::ofstream(scratch.File("html/logfile.frm")) << "<html><pre><!.LogFileInformation></pre></html>";
        std::ofstream(scratch.File("html/tags.frm"))
            << "<html><b><!.StringUserAccountName></b><i><!.StringUserCookie></i><p><!.StringIsapiECB=lpszQueryString>"
               "<p><!.StringIsapiECB=lpszPathInfo><p><!.StringHttpRequest=Url><p><!.StringWorkingSet=Proxy>"
               "<a href=\"/x?<!.StringRedirectQueryString>\">x</a><!.StringWQTrustList></html>";
    }

    // One request, through a curl configuration file so that the markers'
    // quotes and blanks reach the headers and the body as they are.
    CommandResult Send(const std::string& url, const std::vector<std::string>& headers, const std::string* body) {
        std::string config;
        auto quoted = [](const std::string& text) {
            std::string out = "\"";
            for (char c : text)
                out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
            return out + "\"";
        };
        for (const std::string& header : headers)
            config += "header = " + quoted(header) + "\n";
        config += "url = " + quoted(url) + "\n";
        WriteTestFile(scratch.File("request.conf"), config);
        std::string options = "-K " + scratch.File("request.conf");
        if (body) {
            WriteTestFile(scratch.File("request.body"), *body);
            options += " --data-binary @" + scratch.File("request.body");
        }
        return Curl(options);
    }
};

TEST_F(PageInjection, ClientTextInEveryFieldAndHeaderComesBackOnlyAsText) {
    // The pages and fixed paths that read a form or show what one stored;
    // the log-out page and the form posts run with a session of their own.
    const std::vector<std::string> pages = {
        "/tzklogin.htm",         "/tzkopts.htm",   "/tzkpassword.htm",  "/tzkdev.htm",      "/tags.htm",
        "/proxy/logfile.htm",    "/Proxy/Purge",   "/proxy/WQCert.htm", "/proxy/addWQCert", "/Proxy/StatusReport",
        "/Proxy/WQStatusReport", "/Proxy/Version", "/Proxy/SSO",        "/proxy/configui",  "/ActiveDiscovery",
        "/nothing/here.htm",     "/test/page.htm", "/test/none.htm"};
    const std::vector<std::string> ownSession = {"/tzklogout.htm", "/Proxy/SSLLogin", "/Proxy/SSLPwdChange"};
    // Every field the pages name, and those the form rows and the fixed
    // paths read.
    std::set<std::string> fields = {"RedirectUrl",
                                    "RedirectQueryString",
                                    "DeviceId",
                                    "IPAddress",
                                    "Port",
                                    "Certificate",
                                    "HostName",
                                    "Login",
                                    "KeyExpirationMins",
                                    "GetWQCert",
                                    "ViewCertFile",
                                    "RemoveCertFile",
                                    "AddWQCert",
                                    "User",
                                    "Extension",
                                    "Type",
                                    "Name",
                                    "URL",
                                    "UN"};
    std::string administrator = LoggedIn("user=administrator&password=boss");
    ASSERT_FALSE(administrator.empty());
    std::regex named("name\\s*=\\s*['\"]?([A-Za-z_][A-Za-z0-9_]*)");
    for (const char* page : {"/tzklogin.htm", "/tzkopts.htm", "/tzkpassword.htm"}) {
        std::string body = Body(Send(ownServer + page, {"Cookie: " + administrator}, nullptr));
        for (std::sregex_iterator it(body.begin(), body.end(), named), end; it != end; ++it)
            fields.insert((*it)[1]);
    }
    ASSERT_TRUE(fields.count("LoginRequired") && fields.count("confpassword") && fields.count("redirecturl"));

    auto expectText = [](const std::string& what, const CommandResult& reply) {
        std::string misread = MarkerMisread(Body(reply));
        EXPECT_EQ(misread, "") << what << "\n" << Body(reply).substr(0, 4000);
    };
    for (const Marker& marker : markers) {
        // A fresh administrator each round: a failed login or a log-out
        // above may have ended the last one.
        administrator = LoggedIn("user=administrator&password=boss");
        ASSERT_FALSE(administrator.empty()) << marker.context;
        std::string value = UrlQueryText(marker.value);
        std::string form;
        for (const std::string& field : fields)
            form += (form.empty() ? "" : "&") + field + "=" + value;
        const std::string raw = marker.value;
        // The headers a page could echo, the referer of one of the
        // server's own pages with the marker in its query.
        auto headers = [&](const std::string& cookie) {
            std::vector<std::string> list = {"Origin: " + ownServer,
                                             "Referer: " + ownServer + "/tzkopts.htm?x=" + raw,
                                             "User-Agent: " + raw,
                                             "Accept-Language: " + raw,
                                             "X-Forwarded-For: " + raw,
                                             "From: " + raw,
                                             "Content-Type: application/x-www-form-urlencoded"};
            list.push_back("Cookie: " + (cookie.empty() ? std::string() : cookie + "; ") + "Zq=" + raw);
            return list;
        };
        for (const std::string& page : pages) {
            std::string what = std::string(marker.context) + " " + page;
            expectText(what + " GET", Send(ownServer + page + "?" + form, headers(administrator), nullptr));
            expectText(what + " POST", Send(ownServer + page, headers(administrator), &form));
        }
        for (const std::string& page : ownSession) {
            std::string what = std::string(marker.context) + " " + page;
            expectText(what + " GET", Send(ownServer + page + "?" + form, headers(FreshCookie()), nullptr));
            expectText(what + " POST", Send(ownServer + page, headers(FreshCookie()), &form));
        }
        // The login page's own short query (a long one is refused), and a
        // login whose user is the marker.
        for (const char* field : {"RedirectUrl", "RedirectQueryString"})
            expectText(std::string(marker.context) + " login page " + field,
                       Send(ownServer + "/tzklogin.htm?" + field + "=" + value, headers(administrator), nullptr));
        // Logins and password changes whose user is the marker, encoded
        // as a browser posts it and as it stands: the event log keeps it.
        for (const std::string& user : {value, raw}) {
            std::string login = "user=" + user + "&password=x&redirecturl=" + value;
            expectText(std::string(marker.context) + " login",
                       Send(ownServer + "/Proxy/SSLLogin", headers(""), &login));
            std::string change = "user=" + user + "&password=x&confpassword=x";
            expectText(std::string(marker.context) + " password change",
                       Send(ownServer + "/Proxy/SSLPwdChange", headers(administrator), &change));
        }
    }
    // Every page again, plainly asked for by another client: the
    // administrator, then an anonymous browser.
    administrator = LoggedIn("user=administrator&password=boss");
    for (const std::string& cookie : {administrator, FreshCookie()})
        for (const std::string& page : pages) {
            CommandResult later = Send(ownServer + page, {"Origin: " + ownServer, "Cookie: " + cookie}, nullptr);
            expectText("later " + page, later);
        }
    // The names of the failed logins were in the event log that the log
    // page showed.
    EXPECT_NE(Events().find("as user 'Zqh<i>x</i>'"), std::string::npos) << Events();
}

}  // namespace
