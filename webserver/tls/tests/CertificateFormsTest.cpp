// The administrator's certificate forms over HTTPS through signed links:
// adding a trusted certificate, requesting a certificate for the server's
// key, and importing the one a certification authority issued for it.
// They bind the fixed ports 2301 and 2381.
#include "webserver/os/OSSockets.h"
#include "testsupport/webserver/ServerFixture.h"
#include "testsupport/webserver/SignedLinks.h"
#include "testsupport/webserver/TestCertificates.h"
#include "testsupport/webserver/TextFile.h"
#include "webserver/tls/TrustedCertificate.h"
#include "webserver/tls/TrustedCertificates.h"
#include "webserver/core/UserOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

unsigned Mode(const std::string& path) {
    struct stat information;
    return stat(path.c_str(), &information) == 0 ? (information.st_mode & 07777) : 0xFFFFu;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class CertificateForms : public ServerTest {
protected:
    WorkingSet* ws = nullptr;
    std::string signerKey;

    void SetUp() override {
        ServerTest::SetUp();
        ws = Start();
        ASSERT_NE(ws, nullptr);
        signerKey = scratch.File("wq.key");
        ASSERT_TRUE(TrustTestSigner(ws, scratch, signerKey));
        ASSERT_TRUE(Eventually([] { return Connects(2381); }));
    }
    // Posts the body to the page through a link signed for a user of the
    // level; the output ends with "|" and the status code.
    CommandResult Post(const std::string& page, const std::string& body, const std::string& level = "4") {
        std::string query = SignedQuery(LinkTo(ws, page, level), signerKey, scratch.File("signed.txt"));
        WriteTestFile(scratch.File("body.txt"), body);
        return RunCommand(
            "curl -s -k --max-time 20 -w '|%{http_code}' -H 'Content-Type: "
            "application/x-www-form-urlencoded' --data-binary @" +
            scratch.File("body.txt") + " 'https://127.0.0.1:2381/PROXY/STE?" + query + "'");
    }
    static std::string Code(const CommandResult& result) { return result.output.substr(result.output.rfind('|') + 1); }
    static bool Says(const CommandResult& result, const std::string& text) {
        return result.output.find(text) != std::string::npos;
    }
    // The event log's entries since the last call. Pages with a status
    // other than 200 are the status template, which the stand-in template
    // engine sends unexpanded: their outcome shows in the event log.
    std::string NewEvents() {
        std::string log = ReadTextFile(scratch.File("log/TZKWEXD.LOG"));
        std::string fresh = log.size() > eventsSeen ? log.substr(eventsSeen) : std::string();
        eventsSeen = log.size();
        return fresh;
    }
    // The new entries up to the one holding `text`: a form may answer
    // before it writes its event, so the entry is waited for a while.
    std::string EventsUntil(const std::string& text) {
        std::string events;
        Eventually([&] {
            events += NewEvents();
            return events.find(text) != std::string::npos;
        });
        return events;
    }
    size_t eventsSeen = 0;
    std::string Openssl(const std::string& arguments) { return RunCommand("openssl " + arguments).output; }
};

TEST_F(CertificateForms, AddingATrustedCertificateByFormAnswersEachOutcome) {
    TestPem mgmt = MakeTestCertificate(2048, EVP_sha256(), "mgmt", "Management");
    TestPem unnamed = MakeTestCertificate(2048, EVP_sha256(), "", "Management");
    TestPem expired = MakeTestCertificate(2048, EVP_sha256(), "old", "Management", -2 * 86400, -86400);
    TestPem climbing = MakeTestCertificate(2048, EVP_sha256(), "../x", "Management");
    // A file an earlier run left under the old fixed name is no obstacle.
    WriteTestFile(scratch.File("AddWQCert.pem"), "left over");
    chmod(scratch.File("AddWQCert.pem").c_str(), 0444);
    const struct Case {
        const char* what;
        std::string certificate;
        std::string code;
        std::string page;  // for 200
        std::string event;
    } cases[] = {
        {"new", mgmt.certificate, "200", "The certificate has been successfully added to the",
         "Certificate successfully added to the Trusted Certificates List."},
        {"again", mgmt.certificate, "200", "Certificate already exists.  Please remove the certificate",
         "Unable to add certificate.  Certificate already exists."},
        {"no common name", unnamed.certificate, "500", "",
         "Unable to add certificate to the Trusted Certificates List."},
        {"expired", expired.certificate, "200", "Certificate has expired.  Please obtain a new certificate",
         "Unable to add certificate.  The certificate has expired."},
        {"climbing name", climbing.certificate, "200", "The certificate has been successfully added to the",
         "Certificate successfully added to the Trusted Certificates List."},
        {"no certificate", "junk", "500", "", "Unable to add certificate to the Trusted Certificates List."},
        {"too large", std::string(49 * 1024, 'A'), "500", "",
         "Unable to add certificate.  The supplied data was too large."},
    };
    NewEvents();
    for (const Case& c : cases) {
        CommandResult result = Post("/proxy/addWQCert", "AddWQCert=" + FormEncode(c.certificate) + "&Submit=Add");
        EXPECT_EQ(Code(result), c.code) << c.what << result.output;
        EXPECT_TRUE(Says(result, c.page)) << c.what << result.output;
        std::string events = EventsUntil(c.event);
        EXPECT_NE(events.find(c.event), std::string::npos) << c.what << events;
    }
    EXPECT_EQ(ReadTextFile(scratch.File("certs/mgmt.pem")), mgmt.certificate);
    EXPECT_EQ(ReadTextFile(scratch.File("certs/_._x.pem")), climbing.certificate);
    EXPECT_FALSE(Exists(scratch.File("x.pem")));
    char path[300];
    EXPECT_TRUE(TrustedCertificatePath(ws, "../x", path, sizeof path));
    EXPECT_EQ(std::string(path), scratch.File("certs/_._x.pem"));
    EXPECT_EQ(ReadTextFile(scratch.File("AddWQCert.pem")), "left over");

    // Trust by name: the page warns that the mode must change.
    TzkWexoConfigureUserOptions(ws, "TrustMode", "TrustByName");
    TzkWexoConfigureUserOptions(ws, "WQNameList", "wqserver");
    TestPem other = MakeTestCertificate(2048, EVP_sha256(), "other", "Management");
    CommandResult warned = Post("/proxy/addWQCert", "AddWQCert=" + FormEncode(other.certificate));
    EXPECT_TRUE(Says(warned, "Trust mode needs to be changed to <i>Trust By Certificate</i>.")) << warned.output;
    TzkWexoConfigureUserOptions(ws, "TrustMode", "TrustByCert");

    TestPem refused = MakeTestCertificate(2048, EVP_sha256(), "refused", "Management");
    CommandResult user = Post("/proxy/addWQCert", "AddWQCert=" + FormEncode(refused.certificate), "2");
    EXPECT_EQ(Code(user), "403");
    EXPECT_FALSE(Exists(scratch.File("certs/refused.pem")));
}

TEST_F(CertificateForms, RequestForTheServersKeyAndImportOfTheIssuedCertificate) {
    const std::string request = scratch.File("req_cr.pem"), key = scratch.File("file.pem"),
                      installed = scratch.File("cert.pem");
    const std::string original = ReadTextFile(installed);
    ASSERT_FALSE(original.empty());

    // The request page shows the request text for copying.
    CommandResult page = Post("/proxy/tzkgen_c.htm", "Submit=Generate");
    EXPECT_EQ(Code(page), "200") << page.output;
    EXPECT_TRUE(Says(page, "The PKCS #10 Certificate Request data has been successfully generated.")) << page.output;
    EXPECT_TRUE(Says(page, "<center><textarea name=\"pkcs7_data\" ROWS=13 COLS=64>" + ReadTextFile(request) +
                               "</textarea></center><input type=\"hidden\" name=\"pageToken\" value=\""))
        << page.output;
    EXPECT_NE(Openssl("req -in " + request + " -noout -verify").find("verify OK"), std::string::npos);
    std::string text = Openssl("req -in " + request + " -noout -text");
    EXPECT_NE(text.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos) << text;
    char host[101] = "";
    OSGetHostName(host, sizeof host);
    EXPECT_EQ(Openssl("req -in " + request + " -noout -subject -nameopt compat"),
              std::string("subject=/C=US/ST=Unspecified/L=Unspecified/O=Tresko/OU=Tresko Management HTTP Server/CN=") +
                  host + "\n");
    std::string publicKey = Openssl("pkey -in " + key + " -pubout");
    ASSERT_NE(publicKey.find("BEGIN PUBLIC KEY"), std::string::npos);
    EXPECT_EQ(Openssl("req -in " + request + " -noout -pubkey"), publicKey);

    // A test authority issues the certificate; its reply also holds the
    // authority's own certificate, first.
    const std::string authority = scratch.File("ca.pem"), authorityKey = scratch.File("ca.key"),
                      issued = scratch.File("issued.pem");
    RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=Test-Authority -days 2 -keyout " + authorityKey +
               " -out " + authority);
    RunCommand("openssl x509 -req -in " + request + " -CA " + authority + " -CAkey " + authorityKey +
               " -set_serial 7 -days 2 -out " + issued);
    std::string reply = Openssl("crl2pkcs7 -nocrl -certfile " + authority + " -certfile " + issued);
    std::string foreign = Openssl("crl2pkcs7 -nocrl -certfile " + authority);
    ASSERT_NE(reply.find("BEGIN PKCS7"), std::string::npos) << reply;

    // Refused imports leave cert.pem as it was, byte for byte.
    const std::string extractFailed = "Unable to extract the certificate from the imported PKCS #7 file.";
    NewEvents();
    for (const std::string& body : {"pkcs7_data=" + FormEncode(foreign) + "&Submit=Import",
                                    "pkcs7_data=" + FormEncode(ReadTextFile(issued)) + "&Submit=Import",
                                    "pkcs7_data=" + std::string(49 * 1024, 'A')}) {
        CommandResult refused = Post("/proxy/tzkimp_c.htm", body);
        EXPECT_EQ(Code(refused), "500") << body.substr(0, 40);
        EXPECT_NE(EventsUntil(extractFailed).find(extractFailed), std::string::npos) << body.substr(0, 40);
        EXPECT_EQ(ReadTextFile(installed), original);
    }
    CommandResult none = Post("/proxy/tzkimp_c.htm", "other=" + FormEncode(reply));
    EXPECT_EQ(none.output, "|000");
    for (const char* form : {"/proxy/tzkgen_c.htm", "/proxy/tzkimp_c.htm"}) {
        struct stat before = {}, after = {};
        stat(request.c_str(), &before);
        CommandResult user = Post(form, "pkcs7_data=" + FormEncode(reply), "2");
        EXPECT_EQ(Code(user), "403") << form;
        stat(request.c_str(), &after);
        EXPECT_EQ(before.st_ino, after.st_ino) << form;
        EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec) << form;
    }
    EXPECT_EQ(NewEvents().find(extractFailed), std::string::npos);
    EXPECT_EQ(ReadTextFile(installed), original);

    CommandResult imported = Post("/proxy/tzkimp_c.htm", "pkcs7_data=" + FormEncode(reply) + "&Submit=Import");
    EXPECT_EQ(Code(imported), "200") << imported.output;
    EXPECT_TRUE(Says(imported, "The Certificate has been successfully imported from the PKCS #7 data."));
    EXPECT_EQ(ReadTextFile(installed), ReadTextFile(issued) + "\n");
    EXPECT_EQ(Mode(installed), 0600u);

    // The next start of the HTTPS listener serves it.
    Stop(ws);
    ws = Start();
    ASSERT_NE(ws, nullptr);
    ASSERT_TRUE(Eventually([] { return Connects(2381); }));
    std::string served =
        RunCommand("(timeout 30 openssl s_client -connect 127.0.0.1:2381 2>/dev/null | openssl x509)").output;
    EXPECT_EQ(served, ReadTextFile(issued)) << served;
}

}  // namespace
