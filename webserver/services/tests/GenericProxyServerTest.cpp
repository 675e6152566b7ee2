// The built-in extension's URL table over HTTPS with curl: the fixed paths
// and their answers, the trusted-certificate form against a management
// server on 127.0.0.1:280, and hostile requests, a remote client being one
// bound to 127.0.0.2. These bind the fixed ports 2301, 2381 and 280.
#include "webserver/http/HttpText.h"
#include "webserver/http/RequestSource.h"
#include "webserver/services/tests/LoginFixture.h"
#include "testsupport/FormEncoding.h"
#include "testsupport/Requirements.h"
#include "testsupport/webserver/ScriptedPeer.h"
#include "testsupport/webserver/TestCertificates.h"
#include "webserver/tls/TrustedCertificates.h"
#include "webserver/core/UserOptions.h"
#include "webserver/core/WorkingSet.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <regex>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

const std::string server = "https://127.0.0.1:2381";
const std::string ownPage = "-H 'Origin: https://127.0.0.1:2381' ";
// What a browser sends for a link opened from a mail or chat program, a
// bookmark or a typed address.
const std::string outsideLink = "-H 'Sec-Fetch-Site: none' -H 'Sec-Fetch-Mode: navigate' -H 'Sec-Fetch-User: ?1' ";
// What a browser sends for a link or a form of another site's page, and of a
// sibling site's (another port or subdomain): only such top-level
// navigations of another site are served at all.
const std::string crossSiteLink =
    "-H 'Sec-Fetch-Site: cross-site' -H 'Sec-Fetch-Mode: navigate' -H 'Sec-Fetch-Dest: document' ";
const std::string sameSiteLink =
    "-H 'Sec-Fetch-Site: same-site' -H 'Sec-Fetch-Mode: navigate' -H 'Sec-Fetch-Dest: document' ";
// What a browser without Fetch Metadata asks for with a link or a form (its
// Referer names the page it leaves): a document.
const std::string documentAccept = "-H 'Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8' ";
// Firefox 89 sends no Fetch Metadata, and another site's page that holds
// its Referer back has it send neither Origin nor Referer: what it sends
// for a link (or a typed address) and for an image.
const std::string firefox89 = "-H 'User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:89.0) Gecko/20100101 Firefox/89.0' ";
const std::string firefox89Link =
    firefox89 + "-H 'Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8' " +
    "-H 'Accept-Language: en-US,en;q=0.5' -H 'Upgrade-Insecure-Requests: 1' ";
const std::string firefox89Image = firefox89 + "-H 'Accept: image/webp,*/*' -H 'Accept-Language: en-US,en;q=0.5' ";

class GenericProxy : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        std::filesystem::create_directories(scratch.File("html"));
        key = std::string("-H 'Tresko-Forwarding-Key: ") + ws->ForwardingSecret + "' ";
        std::ofstream(scratch.File("html/tzklogin.htm")) << "<html>the login page</html>";
        std::ofstream(scratch.File("html/tzkopts.htm")) << "<html>the options page</html>";
        administrator = LoggedIn("user=administrator&password=boss");
        ASSERT_FALSE(administrator.empty());
    }
    CommandResult As(const std::string& cookie, const std::string& options) {
        return Curl("-D - -H 'Cookie: " + cookie + "' " + options);
    }
    static std::string BodyAfterHead(const CommandResult& reply) {
        std::string body = Body(reply);
        size_t at = body.find("\r\n\r\n");
        return at == std::string::npos ? body : body.substr(at + 4);
    }
    std::string administrator;
    std::string key;  // what another process of the installation sends
};

TEST_F(GenericProxy, FixedPathsAndTheirAnswers) {
    const std::string loginQuery(260, 'a');
    struct Case {
        const char* name;
        std::string options;
        const char* code;
        const char* has;     // in the answer, or none
        const char* hasNot;  // not in the answer, or none
    } cases[] = {
        {"login page in any case", server + "/TZKLOGIN.HTM", "200", "the login page", nullptr},
        {"options page", server + "/tzkOpts.htm", "200", "the options page", nullptr},
        {"259-character login query", server + "/tzklogin.htm?" + loginQuery.substr(1), "200", "the login page",
         nullptr},
        {"260-character login query", server + "/tzklogin.htm?" + loginQuery, "400", nullptr, "the login page"},
        {"purge with more behind is no purge", ownPage + server + "/Proxy/Purge/x?User=Current", "404", nullptr,
         "Purge USER"},
        {"no-key request line with a scheme", "--request-target http://elsewhere.example/x " + server, "000", nullptr,
         nullptr},
        {"reconnect from this version", key + server + "/Proxy/Reconnect?Version=5.94.0.1", "400", nullptr, nullptr},
        {"reconnect from an older version", key + server + "/Proxy/Reconnect?Version=5.93.9.9", "400", nullptr,
         nullptr},
        {"verify with the name in other case", key + server + "/Proxy/Verify?Name=TESTSERVER", "404", nullptr, nullptr},
        {"status report of another type", server + "/Proxy/StatusReport?Type=other", "200", nullptr, "ISAPIExtension"},
        {"purge of the current user needs no right", ownPage + server + "/Proxy/Purge?User=Current", "200",
         "Purge USER", nullptr},
        {"purge of all users needs the right", ownPage + server + "/Proxy/Purge?User=All", "302", "tzklogin.htm",
         nullptr},
        {"shutdown needs the right", ownPage + server + "/Proxy/ShutdownHttp", "302", "tzklogin.htm", nullptr},
        {"version", server + "/Proxy/Version", "200", nullptr, nullptr},
        {"options of the configuration", server + "/proxy/configui", "302",
         "Location: /?chppath=settings::http%20server&chppage=options", nullptr},
    };
    for (const Case& c : cases) {
        CommandResult reply = Curl("-D - " + c.options);
        EXPECT_EQ(Code(reply), c.code) << c.name << "\n" << reply.output;
        if (c.has) {
            EXPECT_NE(reply.output.find(c.has), std::string::npos) << c.name << "\n" << reply.output;
        }
        if (c.hasNot) {
            EXPECT_EQ(reply.output.find(c.hasNot), std::string::npos) << c.name << "\n" << reply.output;
        }
    }
    // The server's own name, exactly.
    std::string name = ws->StartupInfo->WEXOName;
    EXPECT_EQ(Code(Curl(key + server + "/Proxy/Verify?Name=" + name)), "200");
}

// A newer version or none asks the server to reconnect (1014): the empty
// page, then the server leaves its port for a new search. One server each.
TEST_F(GenericProxy, ReconnectFromANewerVersion) {
    EXPECT_EQ(Code(Curl(key + server + "/Proxy/Reconnect?Version=5.94.0.2")), "200");
}

TEST_F(GenericProxy, ReconnectWithoutAVersion) { EXPECT_EQ(Code(Curl(key + server + "/Proxy/Reconnect")), "200"); }

TEST_F(GenericProxy, GetKeyAnswersDecimalSecondsOnly) {
    std::string before = std::to_string(time(nullptr));
    std::string body = Body(Curl(server + "/Proxy/GetKey"));
    EXPECT_TRUE(std::regex_match(body, std::regex("[0-9]+"))) << body;
    EXPECT_GE(std::stoul(body), std::stoul(before));
}

TEST_F(GenericProxy, StatusReportsListTheRegistry) {
    // The summary counts the one-character name "/" without listing it.
    CommandResult summary = Curl("-D - " + server + "/Proxy/StatusReport?Type=summary");
    EXPECT_EQ(Code(summary), "200");
    EXPECT_EQ(BodyAfterHead(summary), "ISAPIExtension=/test\r\nExtensionCount=2\r\n");
    EXPECT_NE(summary.output.find("Content-type: text/html\r\n"), std::string::npos);
    // The detailed report: the server's lines, then the extension's with
    // its state.
    std::string detail = BodyAfterHead(Curl("-D - " + server + "/Proxy/StatusReport?Type=detail"));
    // "/test" is served on port 2301 by the server named in the
    // configuration file, a final release.
    std::string expected = std::string(
                               "SSO=1\r\nSTE=1\r\nCommonHomePage=1\r\nISAPIExtension=/Proxy\r\nHidden=no\r\n"
                               "Proxy=No\r\nROOTUrl=/\r\nState=Running\r\nWEXOName=Marketingname: HTTP "
                               "Server\r\nWEXOType=0\r\nCIMOM=1\r\nHTTPServer=Tresko HTTP Server 5.94.0\r\n"
                               "ISAPIExtension=/test\r\nProxy=Yes\r\nState=Running\r\nWEXOName=") +
                           ws->StartupInfo->WEXOName +
                           "\r\nWEXOType=0\r\nCIMOM=0\r\nHTTPServer=Tresko HTTP Server 5.94.0 \r\n";
    EXPECT_EQ(detail, expected);
    EXPECT_EQ(BodyAfterHead(Curl("-D - " + server + "/Proxy/WQStatusReport")), detail);
}

// A management server on 127.0.0.1:280 that hands out its certificate.
class TrustedCertificateForm : public GenericProxy {
protected:
    void SetUp() override {
        GenericProxy::SetUp();
        pem = MakeTestCertificate(2048, EVP_sha256(), "wq.example", "Management").certificate;
    }
    std::unique_ptr<ScriptedPeer> Peer(const std::string& body) {
        auto peer = std::make_unique<ScriptedPeer>(
            "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, "", "", 0, 280);
        if (peer->port != 280)
            return nullptr;
        return peer;
    }
    CommandResult Form(const std::string& cookie, const std::string& query, const std::string& headers = ownPage) {
        return As(cookie, headers + "'" + server + "/proxy/WQCert.htm?" + query + "'");
    }
    std::string Trusted(const char* commonName) {
        char path[260] = "";
        return TrustedCertificatePath(ws, commonName, path, sizeof path) ? path : "";
    }
    std::string pem;
};

TEST_F(TrustedCertificateForm, ANonAdministratorGetsTheLoginAndNothingHappens) {
    auto peer = Peer(pem);
    if (!peer)
        SKIP_FOR_WANT_OF("root", "port 280 cannot be bound here");
    std::string operatorCookie = LoggedIn("user=operator&password=secret");
    ASSERT_TRUE(AddTrustedCertificateText(ws, pem.data(), pem.size(), 1));
    std::string path = Trusted("wq.example");
    ASSERT_FALSE(path.empty());
    for (const std::string& query :
         {std::string("GetWQCert=127.0.0.1"), "ViewCertFile=" + path, "RemoveCertFile=" + path}) {
        CommandResult reply = Form(operatorCookie, query);
        EXPECT_EQ(Code(reply), "302") << query;
        EXPECT_NE(HeaderOf(reply, "Location").find("/tzklogin.htm"), std::string::npos) << query;
        EXPECT_EQ(reply.output.find("BEGIN CERTIFICATE"), std::string::npos) << query;
    }
    EXPECT_EQ(peer->Connections(), 0);
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
}

TEST_F(TrustedCertificateForm, AFetchedCertificateIsReviewedThenAdded) {
    auto peer = Peer(pem);
    if (!peer)
        SKIP_FOR_WANT_OF("root", "port 280 cannot be bound here");
    CommandResult review = Form(administrator, "GetWQCert=127.0.0.1");
    EXPECT_EQ(Code(review), "200") << review.output;
    EXPECT_NE(review.output.find("Certificate retrieved."), std::string::npos) << review.output;
    EXPECT_NE(review.output.find("action=\"/proxy/addWQCert\""), std::string::npos);
    EXPECT_NE(review.output.find("CN=wq.example"), std::string::npos) << review.output;
    ASSERT_EQ(peer->Requests().size(), 1u);
    EXPECT_EQ(peer->Requests()[0].rfind("GET /GetCertificate ", 0), 0u) << peer->Requests()[0];
    // The review page's post adds it.
    std::smatch match;
    ASSERT_TRUE(
        std::regex_search(review.output, match, std::regex("<textarea name=\"AddWQCert\"[^>]*>([^<]*)</textarea>")));
    // A browser posts the text area's lines ended by CR LF.
    std::string posted = std::regex_replace(std::string(match[1]), std::regex("\n"), "\r\n");
    WriteTestFile(scratch.File("pem.txt"), posted);
    CommandResult added = As(administrator, ownPage + "--data-urlencode AddWQCert@" + scratch.File("pem.txt") + " " +
                                                server + "/proxy/addWQCert");
    EXPECT_EQ(Code(added), "200") << added.output;
    EXPECT_FALSE(Trusted("wq.example").empty());
}

// The fetch connects out to the host the query names: the administrator's
// link opened from outside the browser, or another site's page, makes no
// connection and logs no failed fetch.
TEST_F(TrustedCertificateForm, AFetchOnlyComesFromARequestThatMayAct) {
    auto peer = Peer(pem);
    if (!peer)
        SKIP_FOR_WANT_OF("root", "port 280 cannot be bound here");
    const std::string events = Events();
    for (const std::string& marks : {outsideLink, std::string("-H 'Origin: null' "),
                                     std::string("-H 'Origin: https://evil.example' "), crossSiteLink}) {
        CommandResult reply = Form(administrator, "GetWQCert=127.0.0.1", marks);
        EXPECT_EQ(Code(reply), "403") << marks << reply.output;
        EXPECT_EQ(reply.output.find("Certificate retrieved."), std::string::npos) << marks;
    }
    EXPECT_EQ(peer->Connections(), 0);
    EXPECT_EQ(Events().substr(events.size()).find("Failed retrieving WQ certificate."), std::string::npos);
    // From the page itself the same fetch goes out.
    EXPECT_EQ(Code(Form(administrator, "GetWQCert=127.0.0.1")), "200");
    EXPECT_EQ(peer->Connections(), 1);
}

TEST_F(TrustedCertificateForm, AFailedFetchAnswersTheRequestError) {
    struct Case {
        const char* name;
        const char* peerBody;  // none: nothing listens on 280
        const char* host;
        int connections;
    } cases[] = {
        {"no peer", nullptr, "127.0.0.1", 0},
        {"no certificate in the answer", "no certificate here", "127.0.0.1", 1},
        {"a host that is no host name", "", "127.0.0.1:281/x?", 0},
        {"a host with a tag", "", "<!.StringSystemName>", 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ScriptedPeer> peer;
        if (c.peerBody) {
            peer = Peer(c.peerBody);
            if (!peer)
                SKIP_FOR_WANT_OF("root", "port 280 cannot be bound here");
        }
        std::string before = Events();
        CommandResult reply = Form(administrator, std::string("GetWQCert=") + c.host);
        EXPECT_EQ(Code(reply), "500") << c.name;
        EXPECT_NE(reply.output.find("Certificate Request Error"), std::string::npos) << c.name;
        EXPECT_NE(Events().substr(before.size()).find("Failed retrieving WQ certificate."), std::string::npos)
            << c.name;
        if (peer) {
            EXPECT_EQ(peer->Connections(), c.connections) << c.name;
        }
    }
}

TEST_F(TrustedCertificateForm, ViewShowsOnlyListedCertificatesAndRemovalRebuildsTheContext) {
    ASSERT_TRUE(AddTrustedCertificateText(ws, pem.data(), pem.size(), 1));
    std::string path = Trusted("wq.example");
    ASSERT_FALSE(path.empty());
    CommandResult view = Form(administrator, "ViewCertFile=" + path);
    EXPECT_EQ(Code(view), "200");
    EXPECT_NE(view.output.find("<pre>"), std::string::npos) << view.output;
    EXPECT_NE(view.output.find("CN=wq.example"), std::string::npos) << view.output;
    // A longer item name is ignored.
    EXPECT_EQ(Form(administrator, "ViewCertFileX=" + path).output.find("<pre>"), std::string::npos);
    // The page without an item it knows answers a bad request; of several
    // items the first is the one answer.
    CommandResult bare = As(administrator, ownPage + "'" + server + "/proxy/WQCert.htm'");
    EXPECT_EQ(Code(bare), "400") << bare.output;
    for (const std::string& query : {std::string(), std::string("Other=1"), "ViewCertFileX=" + path}) {
        CommandResult none = Form(administrator, query);
        EXPECT_EQ(Code(none), "400") << query << none.output;
    }
    CommandResult twice = Form(administrator, "ViewCertFile=" + path + "&ViewCertFile=" + path);
    EXPECT_EQ(Code(twice), "200");
    EXPECT_EQ(twice.output.find("<pre>"), twice.output.rfind("<pre>")) << twice.output;
    // Files not on the trust list are not read.
    WriteTestFile(scratch.File("other.pem"), pem);
    for (const std::string& other : {scratch.File("other.pem"), path + "x", std::string("/etc/passwd")}) {
        CommandResult refused = Form(administrator, "ViewCertFile=" + other);
        EXPECT_NE(refused.output.find("Error reading certificate."), std::string::npos) << other;
        EXPECT_EQ(refused.output.find("<pre>"), std::string::npos) << other;
    }
    // Removal: never from a link opened outside the browser or another
    // site's page, only listed files.
    EXPECT_EQ(Code(Form(administrator, "RemoveCertFile=" + path, outsideLink)), "403");
    EXPECT_EQ(Code(Form(administrator, "RemoveCertFile=" + path, "-H 'Origin: null' ")), "403");
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    CommandResult other = Form(administrator, "RemoveCertFile=" + scratch.File("other.pem"));
    EXPECT_EQ(Code(other), "500");
    EXPECT_EQ(access(scratch.File("other.pem").c_str(), F_OK), 0);
    CommandResult removed = Form(administrator, "RemoveCertFile=" + path);
    EXPECT_EQ(Code(removed), "200") << removed.output;
    EXPECT_NE(removed.output.find("Certificate removed."), std::string::npos) << removed.output;
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_TRUE(Trusted("wq.example").empty());
    EXPECT_NE(Events().find(path + " removed from the Trusted Certificates List."), std::string::npos) << Events();
}

// A listed file whose name holds '&', '=', '#', '%', '+' or a blank is
// reached through its encoded link: the form splits before it decodes.
TEST_F(TrustedCertificateForm, AFileNameWithQueryCharactersIsReachedThroughItsLink) {
    ASSERT_TRUE(AddTrustedCertificateText(ws, pem.data(), pem.size(), 1));
    char directory[260] = "";
    ASSERT_NE(*TrustedCertificateDirectory(ws, directory, sizeof directory), '\0');
    const std::string path = std::string(directory) + "/a&b=c#d%41+e f.pem";
    WriteTestFile(path, MakeTestCertificate(2048, EVP_sha256(), "odd.example", "Management").certificate);
    ASSERT_TRUE(AddTrustedCertificate(ws, path.c_str(), 1));
    ASSERT_EQ(Trusted("odd.example"), path);

    CommandResult view = Form(administrator, "ViewCertFile=" + UrlQueryText(path));
    EXPECT_NE(view.output.find("CN=odd.example"), std::string::npos) << view.output;
    CommandResult removed = Form(administrator, "RemoveCertFile=" + UrlQueryText(path));
    EXPECT_NE(removed.output.find("Certificate removed."), std::string::npos) << removed.output;
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_FALSE(Trusted("wq.example").empty());
}

// Requests an attacker could send: each is refused before anything acts.
TEST_F(GenericProxy, HostileRequestsAreRefused) {
    const std::string remote = "--interface 127.0.0.2 " + key;
    struct Case {
        const char* name;
        std::string options;
        const char* code;
        const char* hasNot;
    } cases[] = {
        {"a tag in a translation lookup", "'" + server + "/Proxy/TranslateTag/test?Name%3E%3C!.StringSystemName%3E'",
         "400", nullptr},
        {"a tag in a tag lookup", "'" + server + "/Proxy/LookupTag/test?StringSystemName%3E%3C!=x'", "400", nullptr},
        {"a parent directory in a lookup", "'" + server + "/Proxy/LookupTag/test/..%2f..?x'", "403", nullptr},
        {"a parent directory in a lookup's text", "'" + server + "/Proxy/TranslateTag/test?a/../b'", "400", nullptr},
        {"a remote registration", remote + server + "/Proxy/Registration", "403", nullptr},
        {"a remote reconnect", remote + server + "/Proxy/Reconnect?Flag=Reselect", "403", nullptr},
        {"a remote verify", remote + server + "/Proxy/Verify?Name=x", "403", nullptr},
        {"a remote ini reload", remote + server + "/Proxy/ReloadIniFile", "403", nullptr},
        {"a remote client-CA reset", remote + server + "/Proxy/ResetClientCAs", "403", nullptr},
        {"a remote tag lookup", remote + server + "/Proxy/LookupTag/test?StringSystemName", "403", nullptr},
        {"a remote translation", remote + server + "/Proxy/TranslateTag/test?Name", "403", nullptr},
        {"a foreign Host on a lookup", "-H 'Host: evil.example' " + server + "/Proxy/LookupTag/test?StringSystemName",
         "403", nullptr},
        {"a purge from another site", "-H 'Origin: https://evil.example' " + server + "/Proxy/Purge?User=Current",
         "403", "Purge USER"},
        {"a purge of a link opened outside the browser", outsideLink + server + "/Proxy/Purge?User=Current", "403",
         "Purge USER"},
        {"a shutdown from another site", "-H 'Referer: https://evil.example/' " + server + "/Proxy/ShutdownHttp", "403",
         nullptr},
        {"a proxy shutdown of a link opened outside the browser", outsideLink + server + "/Proxy/ShutdownProxy", "403",
         nullptr},
        {"a login post of an opaque origin",
         "-H 'Origin: null' --data-raw 'user=administrator&password=boss' " + server + "/Proxy/SSLLogin", "403",
         "TzkVek-Login"},
        {"a password change of a sibling site",
         sameSiteLink + "--data-raw 'user=user&password=x&confpassword=x' " + server + "/Proxy/SSLPwdChange", "403",
         "successfully"},
        {"a tag in an unknown purge option", ownPage + "'" + server + "/Proxy/Purge?%3C!.StringSystemName%3E'", "200",
         "<!."},
    };
    for (const Case& c : cases) {
        CommandResult reply = As(administrator, c.options);
        EXPECT_EQ(Code(reply), c.code) << c.name << "\n" << reply.output;
        if (c.hasNot) {
            EXPECT_EQ(reply.output.find(c.hasNot), std::string::npos) << c.name << "\n" << reply.output;
        }
    }
    // The system name never comes out of an injected tag.
    CommandResult purge = As(administrator, ownPage + "'" + server + "/Proxy/Purge?%3C!.StringSystemName%3E'");
    EXPECT_NE(purge.output.find("&lt;!.StringSystemName&gt;"), std::string::npos) << purge.output;
    // A CIM-XML post needs no page origin.
    EXPECT_NE(Code(As(administrator, "-H 'CIMObject: root/tresko' --data-raw '<x/>' " + server + "/proxy/cimom")),
              "403");
    // A program, which sends no browser marks, acts as the own page does.
    CommandResult program = As(administrator, server + "/Proxy/Purge?User=Current");
    EXPECT_EQ(Code(program), "200") << program.output;
    EXPECT_NE(program.output.find("Purge USER"), std::string::npos) << program.output;
}

// Settings change only through a request of this server's own pages, of a
// program or of a management server's signed link: a browser's request that
// another site started or that was opened from outside the browser, by any
// method, is a plain view of the page that changes nothing. The device page applies its form too, then answers 404:
// no device page is installed.
TEST_F(GenericProxy, SettingsChangeOnlyThroughTheServersOwnPages) {
    std::ofstream(scratch.File("html/tagged.frm")) << "<html><!.ObjectWorkingSet>the tagged page</html>";
    auto keyExpiration = [this] {
        char value[32] = "";
        return FindUserOption(ws, "KeyExpirationMins", value, sizeof value) ? std::string(value) : std::string();
    };
    const std::string crossSite = crossSiteLink;
    const std::string post = "-H 'Content-Type: application/x-www-form-urlencoded' --data-raw ";
    struct Case {
        const char* name;
        std::string options;
        bool posted;
        const char* path;
        const char* code;
        const char* shown;  // in the answer, or none
        bool applied;
    } cases[] = {
        {"a link of another site", crossSite, false, "/tzkopts.htm", "200", "the options page", false},
        {"a link of a sibling site", sameSiteLink, false, "/tzkopts.htm", "200", "the options page", false},
        {"another site's origin", "-H 'Origin: https://evil.example' ", false, "/tzkopts.htm", "200",
         "the options page", false},
        {"another site's referer (an older browser's link)",
         documentAccept + "-H 'Referer: https://evil.example/page' ", false, "/tzkopts.htm", "200", "the options page",
         false},
        {"another port's referer", documentAccept + "-H 'Referer: https://127.0.0.1:23810/' ", false, "/tzkopts.htm",
         "200", "the options page", false},
        {"an older browser's script of another site", "-H 'Accept: */*' -H 'Referer: https://evil.example/page' ",
         false, "/tzkopts.htm", "403", nullptr, false},
        {"a post of another site", crossSite + "-H 'Origin: https://127.0.0.1:2381' ", true, "/tzkopts.htm", "200",
         "the options page", false},
        {"an opaque origin's post", "-H 'Origin: null' ", true, "/tzkopts.htm", "200", "the options page", false},
        {"the login page from another site", crossSite, false, "/tzklogin.htm", "200", "the login page", false},
        {"the device page from another site", crossSite, false, "/tzkdev.htm", "404", nullptr, false},
        {"the device page's post of another site", "-H 'Origin: https://evil.example' ", true, "/tzkdev.htm", "404",
         nullptr, false},
        {"a page with the settings tag from another site", crossSite, false, "/tagged.htm", "200", "the tagged page",
         false},
        {"a program's request", "", false, "/tzkopts.htm", "200", "the options page", true},
        {"a link of the own page", "-H 'Sec-Fetch-Site: same-origin' -H 'Referer: https://127.0.0.1:2381/tzkopts.htm' ",
         false, "/tzkopts.htm", "200", "the options page", true},
        {"a post of the own page", ownPage, true, "/tzkopts.htm", "200", "the options page", true},
        {"an address typed in", "-H 'Sec-Fetch-Site: none' ", false, "/TZKOPTS.HTM", "200", "the options page", false},
        {"a link opened from a mail program", outsideLink, false, "/tzkopts.htm", "200", "the options page", false},
        {"the login page of a link opened outside", outsideLink, false, "/tzklogin.htm", "200", "the login page",
         false},
        {"the device page of a link opened outside", outsideLink, false, "/tzkdev.htm", "404", nullptr, false},
        {"a fetch mark without a site", "-H 'Sec-Fetch-Mode: navigate' ", false, "/tzkopts.htm", "200",
         "the options page", false},
        {"an empty origin", "-H 'Origin;' ", true, "/tzkopts.htm", "200", "the options page", false},
        {"a program's post", "", true, "/tzkopts.htm", "200", "the options page", true},
        {"the device page of a program", "", false, "/tzkdev.htm", "404", nullptr, true},
        {"the device page's post of the own page", ownPage, true, "/tzkdev.htm", "404", nullptr, true},
        {"a page with the settings tag, of a program", "", false, "/tagged.htm", "200", "the tagged page", true},
        // A browser or a program acts only with a proof of the own page: a
        // Referer of it proves nothing, and neither does the User-Agent.
        {"Firefox 89's link without Referer", firefox89Link, false, "/tzkopts.htm", "200", "the options page", false},
        {"Firefox 89's image without Referer", firefox89Image, false, "/tzkopts.htm", "200", "the options page",
         false},
        {"Firefox 89's post without Origin", firefox89Link, true, "/tzkopts.htm", "200", "the options page", false},
        {"Firefox 89's link of the device page", firefox89Link, false, "/tzkdev.htm", "404", nullptr, false},
        {"Firefox 89's link of a page with the settings tag", firefox89Link, false, "/tagged.htm", "200",
         "the tagged page", false},
        {"Safari 16.3's link without Referer",
         "-H 'User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
         "Version/16.3 Safari/605.1.15' " +
             documentAccept,
         false, "/tzkopts.htm", "200", "the options page", false},
        {"Firefox 89's link of the own page", firefox89Link + "-H 'Referer: https://127.0.0.1:2381/tzkopts.htm' ",
         false, "/tzkopts.htm", "200", "the options page", false},
        {"Firefox 89's post of the own page", firefox89Link + ownPage, true, "/tzkopts.htm", "200", "the options page",
         true},
        {"a script's library", "-H 'User-Agent: python-requests/2.28.1' ", false, "/tzkopts.htm", "200",
         "the options page", false},
        {"a script's library with the Origin of the server",
         "-H 'User-Agent: python-requests/2.28.1' -H 'Origin: https://127.0.0.1:2381' ", false, "/tzkopts.htm", "200",
         "the options page", true},
        {"a program of a name of its own with the Origin of the server",
         "-H 'User-Agent: FleetAgent/3.1' -H 'Origin: https://127.0.0.1:2381' ", true, "/tzkopts.htm", "200",
         "the options page", true},
    };
    int minutes = 20;
    for (const Case& c : cases) {
        std::string before = keyExpiration();
        std::string value = std::to_string(++minutes);
        std::string form = "KeyExpirationMins=" + value;
        CommandResult reply = As(administrator, c.options + (c.posted ? post + form + " '" + server + c.path + "'"
                                                                      : "'" + server + c.path + "?" + form + "'"));
        EXPECT_EQ(Code(reply), c.code) << c.name << "\n" << reply.output;
        if (c.shown) {
            EXPECT_NE(reply.output.find(c.shown), std::string::npos) << c.name << "\n" << reply.output;
        }
        EXPECT_EQ(keyExpiration(), c.applied ? value : before) << c.name;
    }

    // The login switched on and the logins restricted to another address,
    // by links of another site: neither is applied, nor written to the ini
    // file.
    uint32_t flags = ws->Flags & WsOptionAnonymousAccess;
    EXPECT_EQ(Code(As(administrator, crossSite + server + "/tzkopts.htm?LoginRequired=yes")), "200");
    EXPECT_EQ(Code(As(administrator, crossSite + "'" + server +
                                         "/tzkopts.htm?IPRestriction=true&AdministratorIPInclude=1.2.3.4-1.2.3.4'")),
              "200");
    EXPECT_EQ(Code(As(administrator, crossSite + server + "/tzkdev.htm?LocalAccessType=Anonymous")), "404");
    EXPECT_EQ(ws->Flags & WsOptionAnonymousAccess, flags);
    char value[32];
    EXPECT_FALSE(FindUserOption(ws, "IPRestriction", value, sizeof value));
    EXPECT_FALSE(FindUserOption(ws, "LocalAccessType", value, sizeof value));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.path)) {
        if (entry.is_regular_file() && entry.path().extension() == ".ini") {
            EXPECT_EQ(ReadTextFile(entry.path().string()).find("IPRestriction"), std::string::npos) << entry.path();
        }
    }
    // What only leads the browser still leads it from another site.
    CommandResult login = As(administrator, crossSite + server + "/tzkopts.htm?Login=yes");
    EXPECT_EQ(Code(login), "302") << login.output;
    EXPECT_NE(login.output.find("tzklogin.htm"), std::string::npos) << login.output;
}

// Another process of this installation forwards the browser's head as it
// came, with the scheme the browser used: the plain port judges its Origin
// and Referer by that scheme (the process there does not take it for its
// own protocol). The own TLS page's request proven by its marks acts and is
// served; a Referer of that page alone, or no mark, acts nowhere; another
// site's image is refused.
TEST_F(GenericProxy, AForwardedRequestIsJudgedByTheSchemeTheBrowserUsed) {
    auto keyExpiration = [this] {
        char value[32] = "";
        return FindUserOption(ws, "KeyExpirationMins", value, sizeof value) ? std::string(value) : std::string();
    };
    const std::string forwarded = key + "-H 'Host: 127.0.0.1:2381' ";
    const std::string https = "-H 'Tresko-Original-Protocol: HTTPS' ";
    const std::string ownReferer = "-H 'Referer: https://127.0.0.1:2381/tzkopts.htm' ";
    struct Case {
        const char* name;
        std::string options;
        const char* code;
        bool applied;
    } cases[] = {
        {"the own page's request without Accept", forwarded + https + ownReferer + "-H 'Accept:' ", "200", false},
        {"the own page's script", forwarded + https + ownReferer + "-H 'Accept: */*' ", "200", false},
        {"the own page's link", forwarded + https + ownReferer + documentAccept, "200", false},
        {"the own page's same-origin link", forwarded + https + ownReferer + "-H 'Sec-Fetch-Site: same-origin' ",
         "200", true},
        {"the own page's post", forwarded + https + "-H 'Origin: https://127.0.0.1:2381' ", "200", true},
        {"a program's request with the Origin it was sent to",
         forwarded + https + "-H 'Origin: https://127.0.0.1:2381' ", "200", true},
        {"a program's request without proof", forwarded + https + "-H 'User-Agent: curl/7.88.1' ", "200", false},
        {"Firefox 89's link without Referer", forwarded + https + firefox89Link, "200", false},
        {"Firefox 89's image without Referer", forwarded + https + firefox89Image, "200", false},
        {"a Referer of another site", forwarded + https + "-H 'Referer: https://evil.example/' -H 'Accept: */*' ",
         "403", false},
        {"a TLS page's Referer on a plain request",
         forwarded + "-H 'Tresko-Original-Protocol: HTTP' " + ownReferer + documentAccept, "200", false},
        {"the scheme named without the key", "-H 'Host: 127.0.0.1:2381' " + https + ownReferer + documentAccept, "200",
         false},
    };
    int minutes = 40;
    for (const Case& c : cases) {
        std::string before = keyExpiration();
        std::string value = std::to_string(++minutes);
        CommandResult reply =
            As(administrator, c.options + "'http://127.0.0.1:2301/tzkopts.htm?KeyExpirationMins=" + value + "'");
        EXPECT_EQ(Code(reply), c.code) << c.name << "\n" << reply.output;
        EXPECT_EQ(keyExpiration(), c.applied ? value : before) << c.name << "\n" << reply.output;
    }
    ResetUserOptions(ws);
}

// The options page's form is typed to its end: a byte that the decoding
// would hide (a NUL that cuts a value short, a line end or '&' that makes
// a second item) or a value outside its type refuses the whole form with
// 400 and the item named; nothing is stored, the ini files included.
TEST_F(GenericProxy, AnOptionValueIsTypedToItsEnd) {
    const std::string post = "-H 'Content-Type: application/x-www-form-urlencoded' --data-raw ";
    auto option = [this](const std::string& keyword) {
        char value[300] = "";
        return FindUserOption(ws, keyword.c_str(), value, sizeof value) ? std::string(value) : std::string("(none)");
    };
    const struct {
        std::string form;
        std::string keyword;  // what would be stored
    } refused[] = {
        {"WQNameList=zz%00yy", "WQNameList"},
        {"WQNameList=zz%0AKeyExpirationMins=9", "KeyExpirationMins"},
        {"WQNameList=zz%0D%0AKeyExpirationMins=9", "KeyExpirationMins"},
        {"WQNameList=zz%26KeyExpirationMins=9", "KeyExpirationMins"},
        {"KeyExpirationMins=9%00", "KeyExpirationMins"},
        {"AdministratorIPInclude=300.1.1.1", "AdministratorIPInclude"},
        {"AdministratorIPInclude=1.2.3", "AdministratorIPInclude"},
        {"AdministratorIPInclude=1.2.3.4.5", "AdministratorIPInclude"},
        {"UserIPExclude=1.2.3.4-1.2.3.3", "UserIPExclude"},
        {"UserIPExclude=1.2.3.4-", "UserIPExclude"},
        {"OperatorIPInclude=1.2.3.4,,5.6.7.8", "OperatorIPInclude"},
        {"ClientProxy=x:99999", "ClientProxy"},
        {"ClientProxy=http://x:0", "ClientProxy"},
        {"ClientProxy=x:80:81", "ClientProxy"},
        {"DiscoveryGroup4294967296=1", "DiscoveryGroup4294967296"},
        {"DiscoveryGroup" + std::to_string(ws->AdapterCount) + "=1",
         "DiscoveryGroup" + std::to_string(ws->AdapterCount)},
    };
    for (const auto& c : refused) {
        std::string before = option(c.keyword);
        CommandResult reply = As(administrator, post + "'" + c.form + "' '" + server + "/tzkopts.htm'");
        EXPECT_EQ(Code(reply), "400") << c.form << "\n" << reply.output;
        EXPECT_NE(reply.output.find("Setting refused, nothing was changed"), std::string::npos) << c.form << "\n"
                                                                                                << reply.output;
        EXPECT_EQ(option(c.keyword), before) << c.form;
        EXPECT_EQ(option("WQNameList"), "(none)") << c.form;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.path))
        if (entry.is_regular_file() && entry.path().extension() == ".ini") {
            std::string text = ReadTextFile(entry.path().string());
            EXPECT_EQ(text.find("WQNameList"), std::string::npos) << entry.path() << "\n" << text;
            EXPECT_EQ(text.find("IPInclude"), std::string::npos) << entry.path() << "\n" << text;
        }
    // Their siblings in range are taken; any text is a LocalSecurityAccess
    // (anything but on disables the local access).
    const struct {
        const char* form;
        const char* keyword;
        const char* stored;
    } taken[] = {
        {"WQNameList=zz+yy", "WQNameList", "zz yy"},
        {"AdministratorIPInclude=10.0.0.1-10.0.0.9,+255.255.255.255", "AdministratorIPInclude",
         "10.0.0.1-10.0.0.9, 255.255.255.255"},
        {"ClientProxy=http://proxy.example:65535", "ClientProxy", "http://proxy.example:65535"},
        {"DiscoveryGroup0=7", "DiscoveryGroup0", "7"},
        {"LocalSecurityAccess=0", nullptr, nullptr},  // the save turns it into the local-access keys
    };
    for (const auto& c : taken) {
        CommandResult reply = As(administrator, post + "'" + c.form + "' '" + server + "/tzkopts.htm'");
        EXPECT_EQ(Code(reply), "200") << c.form << "\n" << reply.output;
        if (c.keyword) {
            EXPECT_EQ(option(c.keyword), c.stored) << c.form;
        }
    }
    ResetUserOptions(ws);
}

// A settings save through the options page that the program ships (which
// shows the settings through its settings tag) writes each of the two
// generated files once: one new copy written beside it and renamed over
// it, for a GET and for a POST, and the files hold the new setting.
TEST_F(GenericProxy, AnOptionsSaveWritesEachSettingsFileOnce) {
    std::filesystem::remove(scratch.File("html/tzkopts.htm"));
    std::filesystem::copy_file(std::string(SHIPPED_PAGES_DIR) + "/tzkopts.frm", scratch.File("html/tzkopts.frm"));
    const std::string homepage = std::string(ws->StartupInfo->WBEMDirectory) + "/homepage";
    std::filesystem::create_directories(homepage);
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, homepage.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    // The names created and renamed into place since the last call.
    auto changes = [watch] {
        std::map<std::string, int> seen;
        alignas(inotify_event) char buffer[16384];
        for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + got;) {
                const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
                std::string name = event->len ? event->name : "";
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
                    name = "*.tmp";
                ++seen[(event->mask & IN_CREATE ? "created " : "renamed ") + name];
                at += sizeof(inotify_event) + event->len;
            }
        return seen;
    };
    const std::map<std::string, int> once = {{"created *.tmp", 2},
                                             {"renamed tzkwexd.ini", 1},
                                             {"renamed tzkwexdx.ini", 1}};
    struct Case {
        const char* name;
        std::string request;
        const char* stored;
    } cases[] = {
        {"a GET", "'" + server + "/tzkopts.htm?KeyExpirationMins=7'", "KeyExpirationMins=7\r\n"},
        {"a POST", "--data-raw 'KeyExpirationMins=8&LoginRequired=yes' '" + server + "/tzkopts.htm'",
         "KeyExpirationMins=8\r\n"},
    };
    for (const Case& c : cases) {
        changes();
        CommandResult reply = As(administrator, ownPage + c.request);
        ASSERT_EQ(Code(reply), "200") << c.name << "\n" << reply.output;
        // The page is the shipped one, with its settings tag.
        EXPECT_NE(reply.output.find("WorkingSet = new ObjectWorkingSet();"), std::string::npos) << reply.output;
        EXPECT_EQ(changes(), once) << c.name;
        EXPECT_NE(ReadTextFile(homepage + "/tzkwexdx.ini").find(c.stored), std::string::npos) << c.name;
    }
    close(watch);
    ResetUserOptions(ws);
}

// Every field of the options rows, by GET and by POST, from each of a
// browser's signs of another site: the settings, the options, the device
// id, the management servers and the session stay as they were; the same
// fields from the server's own page do change them.
TEST_F(GenericProxy, NoFieldOfTheOptionsRowsActsForAnotherSite) {
    auto snapshot = [this] {
        std::string text = std::to_string(ws->Flags) + "|" + (ws->OptionString ? ws->OptionString : "") + "|" +
                           ws->DeviceId + "|" + std::to_string(GetProcessOptionValues().KeyExpirationMins) + "|" +
                           GetProcessOptionValues().TrustMode;
        for (uint32_t n = 0; n < ws->AdapterCount; ++n)
            text += ws->ManagementServers && ws->ManagementServers[n] ? "|server" : "|none";
        return text;
    };
    const std::string fields =
        "LoginRequired=yes&LoginRequired=no&KeyExpirationMins=33&TrustMode=TrustByAll&"
        "IPRestriction=true&AdministratorIPInclude=1.2.3.4-1.2.3.4&LocalAccessType=Anonymous&"
        "DeviceId=stolen&IPAddress=127.0.0.1&Port=2381&HostName=evil&Server:0:1:2=disabled&"
        "AnonymousAccess=off&ResetToDefault=1&Unknown=1";
    std::vector<std::string> forms;
    for (size_t at = 0; at <= fields.size();) {
        size_t end = fields.find('&', at);
        forms.push_back(fields.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    forms.push_back(fields);
    const std::vector<std::string> otherSites = {
        crossSiteLink + "-H 'Referer: https://evil.example/' ",
        outsideLink,
        "-H 'Sec-Fetch-Site: none' ",
        sameSiteLink,
        "-H 'Sec-Fetch-Dest: document' ",
        "-H 'Origin: null' ",
        "-H 'Origin: https://evil.example' ",
        // A browser without Fetch Metadata asks for a document with a link.
        documentAccept + "-H 'Referer: http://127.0.0.1:2381/tzkopts.htm' ",
    };
    const std::string before = snapshot();
    for (const char* path : {"/tzkopts.htm", "/tzklogin.htm", "/tzkdev.htm"})
        for (const std::string& headers : otherSites) {
            for (const std::string& form : {fields, forms[0], forms[2]}) {
                CommandResult get = As(administrator, headers + "'" + server + path + "?" + form + "'");
                EXPECT_NE(Code(get), "403") << path << "?" << form;
                CommandResult posted = As(administrator, headers + "--data-raw '" + form + "' '" + server + path + "'");
                EXPECT_NE(Code(posted), "403") << path << " " << form;
                ASSERT_EQ(snapshot(), before) << headers << path << "?" << form;
            }
        }
    // One by one too, through the settings tag's page.
    std::ofstream(scratch.File("html/tagged.frm")) << "<html><!.ObjectWorkingSet>the tagged page</html>";
    for (const std::string& form : forms) {
        As(administrator, otherSites[0] + "'" + server + "/tagged.htm?" + form + "'");
        ASSERT_EQ(snapshot(), before) << form;
    }
    // The session is the administrator's still.
    EXPECT_EQ(Who(administrator).rfind("administrator ", 0), 0u);

    // From the server's own page the same fields act, and from a program.
    As(administrator, ownPage + "--data-raw 'KeyExpirationMins=33&TrustMode=TrustByAll' '" + server + "/tzkopts.htm'");
    EXPECT_NE(snapshot(), before);
    EXPECT_EQ(GetProcessOptionValues().KeyExpirationMins, 33);
    As(administrator, "'" + server + "/tzkopts.htm?KeyExpirationMins=34'");
    EXPECT_EQ(GetProcessOptionValues().KeyExpirationMins, 34);
}

// A link of another site to the logout, or one opened from outside the
// browser, is a plain view: the session stays.
TEST_F(GenericProxy, AnotherSitesLogoutLinkEndsNoSession) {
    std::ofstream(scratch.File("html/default.htm")) << "<html>the home page</html>";
    for (const std::string& headers : {crossSiteLink, documentAccept + "-H 'Referer: https://evil.example/' ",
                                       std::string("-H 'Origin: https://evil.example' "),
                                       std::string("-H 'Sec-Fetch-Site: none' -H 'Sec-Fetch-Mode: navigate' "),
                                       sameSiteLink, std::string("-H 'Origin: null' ")}) {
        CommandResult reply = As(administrator, headers + server + "/tzklogout.htm");
        EXPECT_EQ(Code(reply), "200") << headers << reply.output;
        EXPECT_EQ(Who(administrator).rfind("administrator ", 0), 0u) << headers;
    }
    As(administrator, "-H 'Sec-Fetch-Site: same-origin' " + server + "/tzklogout.htm");
    EXPECT_NE(Who(administrator).rfind("administrator ", 0), 0u);
}

// A plain view that left out what its request asked (a setting, a logout)
// says so in one sentence at the top of its page; a plain view that left
// out nothing, a request that acts and a refusal do not.
TEST_F(GenericProxy, APlainViewSaysWhatItLeftOut) {
    std::ofstream(scratch.File("html/default.htm")) << "<html><body bgcolor=white>the home page</body></html>";
    const std::string notice = HtmlEscape(QueryLeftOutReason);
    const std::string post = "-H 'Content-Type: application/x-www-form-urlencoded' --data-raw KeyExpirationMins=25 ";
    struct Case {
        const char* name;
        std::string options;
        const char* code;
        const char* shown;
        bool told;
    } cases[] = {
        {"a setting in an address typed in", outsideLink + "'" + server + "/tzkopts.htm?KeyExpirationMins=25'", "200",
         "the options page", true},
        {"a setting posted by another site", "-H 'Origin: https://evil.example' " + post + server + "/tzkopts.htm",
         "200", "the options page", true},
        {"a logout opened from outside", outsideLink + server + "/tzklogout.htm", "200", "the home page", true},
        {"an address typed in without a query", outsideLink + server + "/tzkopts.htm", "200", "the options page",
         false},
        {"only what leads the browser", outsideLink + "'" + server + "/tzkopts.htm?RedirectUrl=/x.htm'", "200",
         "the options page", false},
        {"the own page's setting", ownPage + "'" + server + "/tzkopts.htm?KeyExpirationMins=25'", "200",
         "the options page", false},
        {"a program's setting", "'" + server + "/tzkopts.htm?KeyExpirationMins=25'", "200", "the options page", false},
        {"a refusal says its own reason", outsideLink + "'" + server + "/Proxy/Purge?User=Current'", "403",
         RefusedRequestReason, false},
    };
    for (const Case& c : cases) {
        CommandResult reply = As(administrator, c.options);
        EXPECT_EQ(Code(reply), c.code) << c.name << "\n" << reply.output;
        std::string body = BodyAfterHead(reply);
        EXPECT_NE(body.find(c.shown), std::string::npos) << c.name << "\n" << reply.output;
        EXPECT_EQ(body.find(notice) != std::string::npos, c.told) << c.name << "\n" << reply.output;
        if (c.told) {
            // At the top, ahead of the page's own text, and counted in the
            // length announced.
            EXPECT_LT(body.find(notice), body.find(c.shown)) << c.name;
            std::smatch length;
            ASSERT_TRUE(std::regex_search(reply.output, length, std::regex("Content-length: (\\d+)"))) << c.name;
            EXPECT_EQ(std::stoul(length[1]), body.size()) << c.name;
        }
    }
    EXPECT_EQ(Who(administrator).rfind("administrator ", 0), 0u);

    // The options page asked to lead to the login, typed in with a setting:
    // the address of the login page it is sent to holds the marker in place
    // of the setting, and the login page says what was left out; a program
    // is sent on with its setting.
    const std::string asked = "/tzkopts.htm?KeyExpirationMins=25&Login=yes";
    CommandResult redirect = Curl("-D - " + outsideLink + "'" + server + asked + "'");
    EXPECT_EQ(Code(redirect), "302") << redirect.output;
    std::string location = HeaderOf(redirect, "Location");
    EXPECT_EQ(location.find("KeyExpirationMins"), std::string::npos) << location;
    EXPECT_NE(location.find(std::string("&") + QueryLeftOutMarker), std::string::npos) << location;
    CommandResult login = Curl("-D - " + outsideLink + "'" + server + location + "'");
    EXPECT_EQ(Code(login), "200") << login.output;
    std::string body = BodyAfterHead(login);
    EXPECT_NE(body.find("the login page"), std::string::npos) << login.output;
    EXPECT_LT(body.find(notice), body.find("the login page")) << login.output;
    CommandResult byProgram = Curl("-D - '" + server + asked + "'");
    EXPECT_NE(HeaderOf(byProgram, "Location").find("KeyExpirationMins"), std::string::npos) << byProgram.output;
    EXPECT_EQ(HeaderOf(byProgram, "Location").find(QueryLeftOutMarker), std::string::npos) << byProgram.output;
}

// The login page opens for every request, but what it would take along
// after the login is the path of the address to return to and never a
// query, whoever opened it: the own page, a program, another site or a link
// opened from outside the browser. The login's redirect carries no query
// either, whatever the posted form holds.
TEST_F(GenericProxy, TheLoginPageHandsNoQueryOn) {
    std::filesystem::remove(scratch.File("html/tzklogin.htm"));
    std::ofstream(scratch.File("html/tzklogin.frm"))
        << "<html>[<!.StringRedirectUrl>][<!.StringRedirectQueryString>]</html>";
    const std::string crossSite = crossSiteLink;
    struct Case {
        const char* name;
        std::string options;
        const char* query;
        const char* shown;
    } cases[] = {
        {"the query to take along", crossSite, "RedirectUrl=tzkopts.htm&RedirectQueryString=LoginRequired%253Dyes",
         "[tzkopts.htm][]"},
        {"a query in the address", crossSite, "RedirectUrl=tzkopts.htm%253FLoginRequired%253Dyes", "[tzkopts.htm][]"},
        {"settings hidden in a harmless item", crossSite,
         "RedirectUrl=tzkopts.htm&Certificate=x%2526LoginRequired%253Dyes", "[tzkopts.htm][]"},
        {"a query without settings", crossSite, "RedirectUrl=diagnostics/x.htm&RedirectQueryString=Login%253Dyes",
         "[diagnostics/x.htm][]"},
        {"a link opened from outside the browser", outsideLink,
         "RedirectUrl=/tzkopts.htm&RedirectQueryString=LoginRequired%3Dno", "[tzkopts.htm][]"},
        {"a rediscovery from outside the browser", outsideLink,
         "RedirectUrl=/diagnostics/survey.htm&RedirectQueryString=rediscover%3D1", "[diagnostics/survey.htm][]"},
        {"the own page's login", ownPage, "RedirectUrl=tzkopts.htm&RedirectQueryString=LoginRequired%253Dyes",
         "[tzkopts.htm][]"},
        {"a program's login page", "", "RedirectUrl=tzkopts.htm&RedirectQueryString=LoginRequired%253Dyes",
         "[tzkopts.htm][]"},
        {"the login page's own query", "", "Colour=blue", "][]</html>"},
        {"a chain of two login pages", crossSite,
         "RedirectUrl=tzklogin.htm%3FRedirectUrl%3Dtzkopts.htm%253FLoginRequired%253Dno", "[tzklogin.htm][]"},
        {"a chain of three login pages", crossSite,
         "RedirectUrl=tzklogin.htm%3FRedirectUrl%3Dtzklogin.htm%253FRedirectUrl%253Dtzkopts.htm%25253FLoginRequired"
         "%25253Dno",
         "[tzklogin.htm][]"},
        {"a chain in the query to take along", crossSite,
         "RedirectUrl=tzklogin.htm&RedirectQueryString=RedirectUrl%253Dtzkopts.htm%25253FKeyExpirationMins%25253D9",
         "[tzklogin.htm][]"},
        {"a chain of a program's request", "",
         "RedirectUrl=tzklogin.htm%3FRedirectUrl%3Dtzkopts.htm%253FLoginRequired%253Dno&RedirectQueryString=x",
         "[tzklogin.htm][]"},
        {"a chain in a program's query to take along", "",
         "RedirectUrl=tzkopts.htm&RedirectQueryString=RedirectUrl%253Dtzkopts.htm", "[tzkopts.htm][]"},
    };
    for (const Case& c : cases) {
        CommandResult reply = As(administrator, c.options + "'" + server + "/tzklogin.htm?" + c.query + "'");
        EXPECT_EQ(Code(reply), "200") << c.name << "\n" << reply.output;
        EXPECT_NE(reply.output.find(c.shown), std::string::npos) << c.name << "\n" << reply.output;
    }
    // The login's redirect goes to the page alone, whatever query the form
    // would take along.
    for (const char* form : {"redirecturl=tzkopts.htm&redirectquerystring=LoginRequired%253Dno",
                             "redirecturl=tzkopts.htm%253FLoginRequired%253Dno&redirectquerystring=",
                             "redirecturl=%252Fdiagnostics%252Fsurvey.htm%3Frediscover%3D1"}) {
        CommandResult login = Login(administrator, std::string("user=administrator&password=boss&") + form);
        std::string location = HeaderOf(login, "Location");
        EXPECT_FALSE(location.empty()) << form << "\n" << login.output;
        EXPECT_EQ(location.find('?'), std::string::npos) << form << "\n" << login.output;
        administrator = CookieOf(login).empty() ? administrator : CookieOf(login);
    }
}

// The whole way of a chain of login pages that another site's link starts:
// the administrator logs in on each login page it leads to, and the last
// page is reached; no setting changed on the way.
TEST_F(GenericProxy, AChainOfLoginPagesChangesNothing) {
    std::filesystem::remove(scratch.File("html/tzklogin.htm"));
    std::ofstream(scratch.File("html/tzklogin.frm"))
        << "<html>[<!.StringRedirectUrl>][<!.StringRedirectQueryString>]</html>";
    const std::regex shown(R"(\[([^\]]*)\]\[([^\]]*)\])");
    struct Case {
        const char* name;
        const char* link;  // the query of the first login page
    } cases[] = {
        {"two login pages", "RedirectUrl=tzklogin.htm%3FRedirectUrl%3Dtzkopts.htm%253FLoginRequired%253Dyes"},
        {"three login pages",
         "RedirectUrl=tzklogin.htm%3FRedirectUrl%3Dtzklogin.htm%253FRedirectUrl%253Dtzkopts.htm%25253FLoginRequired"
         "%25253Dyes"},
        {"junk after the setting",
         "RedirectUrl=tzklogin.htm%3FRedirectUrl%3Dtzkopts.htm%253FKeyExpirationMins%253D509%253FRedirectUrl%253Dx"},
    };
    for (const Case& c : cases) {
        ws->Flags &= ~WsOptionAnonymousAccess;
        uint32_t flags = ws->Flags;
        std::string query = c.link;
        std::string page = "/tzklogin.htm";
        std::string headers = crossSiteLink + "-H 'Referer: https://evil.example/' ";
        for (int hop = 0; hop < 4 && page == "/tzklogin.htm"; ++hop) {
            CommandResult loginPage = As(administrator, headers + "'" + server + page + "?" + query + "'");
            std::smatch match;
            std::string body = BodyAfterHead(loginPage);
            ASSERT_TRUE(std::regex_search(body, match, shown)) << c.name << "\n" << loginPage.output;
            CommandResult login =
                Login(administrator, "user=administrator&password=boss&redirecturl=" + FormEncoded(match[1]) +
                                         "&redirectquerystring=" + FormEncoded(match[2]));
            std::string location = HeaderOf(login, "Location");
            ASSERT_FALSE(location.empty()) << c.name << "\n" << login.output;
            administrator = CookieOf(login).empty() ? administrator : CookieOf(login);
            size_t mark = location.find('?');
            page = location.substr(0, mark);
            query = mark == std::string::npos ? "" : location.substr(mark + 1);
            // The browser follows the login's redirect from the login page.
            headers = "-H 'Sec-Fetch-Site: same-origin' -H 'Referer: https://127.0.0.1:2381/tzklogin.htm' ";
        }
        As(administrator, headers + "'" + server + page + (query.empty() ? "" : "?" + query) + "'");
        EXPECT_EQ(ws->Flags, flags) << c.name;
        char value[32];
        EXPECT_FALSE(FindUserOption(ws, "KeyExpirationMins", value, sizeof value)) << c.name;
        EXPECT_FALSE(FindUserOption(ws, "LoginRequired", value, sizeof value)) << c.name;
    }
}

}  // namespace
