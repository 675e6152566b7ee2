#include "webserver/core/EventLog.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSSockets.h"
#include "testsupport/RunProgram.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/webserver/ScratchWorkingSet.h"
#include "testsupport/webserver/TestCertificates.h"
#include "testsupport/webserver/TextFile.h"
#include "webserver/tls/TlsContexts.h"
#include "webserver/tls/TrustedCertificate.h"
#include "webserver/tls/TrustedCertificates.h"
#include "webserver/core/WebServicesSeam.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const ownUnit = "Tresko Management HTTP Server";

unsigned Mode(const std::string& path) {
    struct stat information;
    return stat(path.c_str(), &information) == 0 ? (information.st_mode & 07777) : 0xFFFFu;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class ServerCertificate : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::string certificate = scratch.File("cert.pem");
    std::string key = scratch.File("file.pem");

    void SetUp() override {
        OSSetBaseDirectory(scratch.path.c_str());
        TzkWexoSetEventLogPath(scratch.File("events.log").c_str());
    }
    void TearDown() override {
        TzkWexoSetEventLogPath(nullptr);
        OSSetBaseDirectory(nullptr);
    }
    std::string Events() const { return ReadTextFile(scratch.File("events.log")); }
};

TEST_F(ServerCertificate, GeneratedFilesArePrivateRsa2048Sha256WithTheHostInSubjectAltName) {
    ASSERT_EQ(GenerateServerCertificate("host.example"), 1);
    EXPECT_EQ(Mode(certificate), 0600u);
    EXPECT_EQ(Mode(key), 0600u);
    EXPECT_EQ(ReadTextFile(key).rfind("-----BEGIN RSA PRIVATE KEY-----", 0), 0u);

    X509* x509 = ReadTestCertificate(certificate);
    ASSERT_NE(x509, nullptr);
    EXPECT_EQ(X509_get_version(x509), 2);
    EXPECT_EQ(X509_get_signature_nid(x509), NID_sha256WithRSAEncryption);
    EVP_PKEY* publicKey = X509_get0_pubkey(x509);
    EXPECT_EQ(EVP_PKEY_get_base_id(publicKey), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(publicKey), 2048);
    EXPECT_EQ(CommonNameOf(x509), "host.example");
    EXPECT_EQ(X509_check_host(x509, "host.example", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(x509), X509_get_issuer_name(x509)), 0);
    char unit[128] = "";
    X509_NAME_get_text_by_NID(X509_get_issuer_name(x509), NID_organizationalUnitName, unit, sizeof unit);
    EXPECT_STREQ(unit, ownUnit);
    // Ten years, never past 2037-12-15 05:49:52 UTC.
    time_t end = time(nullptr) + CertificateValidDays * 86400L;
    if (end > CertificateLatestEnd)
        end = CertificateLatestEnd;
    EXPECT_LE(X509_cmp_time(X509_get0_notAfter(x509), &end), 0);
    end -= 120;
    EXPECT_GT(X509_cmp_time(X509_get0_notAfter(x509), &end), 0);
    X509_free(x509);
    EXPECT_NE(Events().find("A new private key and self signed certificate were generated."), std::string::npos);
    EXPECT_NE(Events().find("Private key was successfully secured via the file system protection."), std::string::npos);
}

// The serial is 16 bytes of the random generator, positive, and another
// for each certificate made.
TEST_F(ServerCertificate, EachCertificateHasARandomSerialOfSixteenBytes) {
    std::vector<std::string> serials;
    for (int made = 0; made < 2; ++made) {
        ASSERT_EQ(GenerateServerCertificate("host.example"), 1);
        X509* x509 = ReadTestCertificate(certificate);
        ASSERT_NE(x509, nullptr);
        const ASN1_INTEGER* serial = X509_get0_serialNumber(x509);
        EXPECT_EQ(ASN1_STRING_length(serial), 16);
        EXPECT_EQ(ASN1_STRING_type(serial), V_ASN1_INTEGER);  // not negative
        serials.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                             static_cast<size_t>(ASN1_STRING_length(serial)));
        X509_free(x509);
        unlink(certificate.c_str());
        unlink(key.c_str());
    }
    EXPECT_NE(serials[0], serials[1]);
}

TEST_F(ServerCertificate, AnAddressAsHostGoesIntoSubjectAltNameAsAnAddress) {
    ASSERT_EQ(GenerateServerCertificate("127.0.0.1"), 1);
    X509* x509 = ReadTestCertificate(certificate);
    ASSERT_NE(x509, nullptr);
    EXPECT_EQ(X509_check_ip_asc(x509, "127.0.0.1", 0), 1);
    X509_free(x509);
}

// A browser reaches the server as localhost, 127.0.0.1, by the host's name
// or by one of its addresses: the certificate names each of them.
TEST_F(ServerCertificate, SubjectAltNamesCoverLocalhostTheHostAndItsAddresses) {
    ASSERT_EQ(GenerateServerCertificate("host.example"), 1);
    ProgramOutput shown =
        RunProgram("/usr/bin/openssl", {"x509", "-noout", "-ext", "subjectAltName", "-in", certificate});
    ASSERT_EQ(shown.status, 0) << shown.text;
    std::vector<std::string> expected = {"DNS:localhost", "IP Address:127.0.0.1", "DNS:host.example"};
    for (const in_addr& address : OSInterfaceAddresses(32)) {
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &address, text, sizeof text);
        expected.push_back(std::string("IP Address:") + text);
    }
    for (const std::string& name : expected)
        EXPECT_NE(shown.text.find(name), std::string::npos) << name << "\n" << shown.text;
    // The subject stays the host's name alone.
    X509* x509 = ReadTestCertificate(certificate);
    ASSERT_NE(x509, nullptr);
    EXPECT_EQ(CommonNameOf(x509), "host.example");
    EXPECT_EQ(X509_check_host(x509, "localhost", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_ip_asc(x509, "127.0.0.1", 0), 1);
    X509_free(x509);
}

TEST_F(ServerCertificate, NameCheckKeepsOnlyMatchingOrAuthorityCertificates) {
    EXPECT_EQ(CheckServerCertificateName("host.example"), 0);  // no file
    ASSERT_EQ(GenerateServerCertificate("host.example"), 1);
    EXPECT_EQ(CheckServerCertificateName("host.example"), 1);
    EXPECT_EQ(CheckServerCertificateName("HOST.example"), 0);  // compared exactly
    EXPECT_NE(Events().find("This certificate has a Common Name (CN) that doesn't match the server's name"),
              std::string::npos);
    TestPem authority = MakeTestCertificate(2048, EVP_sha256(), "other.example", "Some Authority");
    WriteTestFile(certificate, authority.certificate);
    EXPECT_EQ(CheckServerCertificateName("host.example"), 1);
}

class ServerContext : public ServerCertificate {
protected:
    ScratchWorkingSet working;
    WorkingSet* ws = working.ws;

    void SetUp() override {
        ServerCertificate::SetUp();
        std::strcpy(ws->HostName, "host.example");
    }
    void TearDown() override {
        SSL_CTX_free(ws->SSLServerContext);
        ServerCertificate::TearDown();
    }
    // The context holds a certificate for the host whose key matches.
    void ExpectUsable() {
        ASSERT_NE(ws->SSLServerContext, nullptr);
        X509* loaded = SSL_CTX_get0_certificate(ws->SSLServerContext);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(CommonNameOf(loaded), "host.example");
        EXPECT_EQ(SSL_CTX_check_private_key(ws->SSLServerContext), 1);
        EXPECT_EQ(SSL_CTX_get_min_proto_version(ws->SSLServerContext), TLS1_2_VERSION);
    }
};

// A path that does not fit its buffer is an error, never a shorter path
// that may name another file.
TEST_F(ServerContext, PathsThatDoNotFitAreRefusedNotCut) {
    char path[512];
    EXPECT_EQ(std::string(BaseDirectoryFile("cert.pem", path, sizeof path)), scratch.path + "/cert.pem");
    char small[16];
    EXPECT_STREQ(BaseDirectoryFile("cert.pem", small, sizeof small), "");
    std::string deep = "/" + std::string(600, 'd');
    OSSetBaseDirectory(deep.c_str());
    EXPECT_STREQ(BaseDirectoryFile("cert.pem", path, sizeof path), "");
    OSSetBaseDirectory(scratch.path.c_str());

    char directory[260];
    const char* certs = TrustedCertificateDirectory(ws, directory, sizeof directory);
    EXPECT_EQ(std::string(certs), scratch.path + "/certs");
    std::string wbem = "/" + std::string(sizeof ws->StartupInfo->WBEMDirectory - 2, 'w');
    std::strcpy(ws->StartupInfo->WBEMDirectory, wbem.c_str());
    EXPECT_STREQ(TrustedCertificateDirectory(ws, directory, sizeof directory), "");
    ws->StartupInfo->WBEMDirectory[0] = '\0';
}

TEST_F(ServerContext, MissingFilesAreMade) {
    EXPECT_NE(CreateServerSSLContext(ws), 0);
    ExpectUsable();
    EXPECT_EQ(Mode(key), 0600u);
    EXPECT_FALSE(Exists(scratch.File("certmm.pem")));
}

TEST_F(ServerContext, UnfitFilesAreSetAsideAndMadeAnew) {
    TestPem one = MakeTestCertificate(2048, EVP_sha256(), "host.example", ownUnit);
    TestPem other = MakeTestCertificate(2048, EVP_sha256(), "host.example", ownUnit);
    TestPem weak = MakeTestCertificate(1024, EVP_sha1(), "host.example", ownUnit);
    const struct {
        const char* what;
        std::string certificate;
        std::string key;
    } cases[] = {
        {"key of another certificate", one.certificate, other.key},
        {"certificate that is no certificate", "not a certificate", one.key},
        {"key that is no key", one.certificate, "not a key"},
        {"1024-bit key signed with SHA-1", weak.certificate, weak.key},
    };
    for (const auto& c : cases) {
        for (const char* name : {"certmm.pem", "filemm.pem"})
            unlink(scratch.File(name).c_str());
        WriteTestFile(certificate, c.certificate);
        WriteTestFile(key, c.key);
        chmod(key.c_str(), 0644);
        EXPECT_NE(CreateServerSSLContext(ws), 0) << c.what;
        ExpectUsable();
        EXPECT_EQ(ReadTextFile(scratch.File("certmm.pem")), c.certificate) << c.what;
        EXPECT_EQ(ReadTextFile(scratch.File("filemm.pem")), c.key) << c.what;
        EXPECT_EQ(Mode(scratch.File("filemm.pem")), 0600u) << c.what;
        EXPECT_NE(ReadTextFile(certificate), c.certificate) << c.what;
        EXPECT_EQ(Mode(key), 0600u) << c.what;
    }
    EXPECT_NE(Events().find("The problematic certificate was renamed certmm.pem and is in the ..\\tresko\\wbem "
                            "subdirectory."),
              std::string::npos);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// No certificate yet (a first start, or the files removed to have new
// ones): the new one is told once, with both files; a context that loads
// the files made says nothing.
TEST_F(ServerContext, AMissingCertificateMadeAnewIsToldOnce) {
    testing::internal::CaptureStderr();
    EXPECT_NE(CreateServerSSLContext(ws), 0);
    SSL_CTX_free(ws->SSLServerContext);
    ws->SSLServerContext = nullptr;
    EXPECT_NE(CreateServerSSLContext(ws), 0);
    std::string told = testing::internal::GetCapturedStderr();
    ExpectUsable();
    EXPECT_EQ(Count(told, "The server certificate " + certificate +
                              " does not exist: a new self-signed one is made, "
                              "with its key " +
                              key + "; browsers warn until they accept it.\n"),
              1u)
        << told;
    EXPECT_EQ(Count(told, "The server certificate"), 1u) << told;
}

// Files that cannot be made anew (a directory where a file goes, a base
// the server may not write): no context, told once with the file and its
// cause however often the listener tries again, never told as replaced;
// once the files can be written the next try makes them, and a later
// failure is told again.
TEST_F(ServerContext, FilesThatCannotBeMadeAnewAreToldOnceAndNeverAsReplaced) {
    TestPem stale = MakeTestCertificate(2048, EVP_sha256(), "host.example", ownUnit);
    // A directory in a file's place; the other file as given.
    auto directoryAt = [](const std::string& path, const std::string& other, const std::string& text) {
        return [=] {
            unlink(path.c_str());
            mkdir(path.c_str(), 0755);
            WriteTestFile(other, text);
        };
    };
    const struct {
        const char* what;
        std::function<void()> block;
        std::string blocked;
        int cause;
    } cases[] = {
        {"a directory in the certificate's place", directoryAt(certificate, key, stale.key), certificate, EISDIR},
        {"a directory in the key's place beside a certificate that does not load",
         directoryAt(key, certificate, "not a certificate"), key, EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.block();
        testing::internal::CaptureStderr();
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(CreateServerSSLContext(ws), 0);
            SSL_CTX_free(ws->SSLServerContext);
            ws->SSLServerContext = nullptr;
        }
        std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Count(told, "The server certificate " + certificate + " and its key " + key +
                                  " cannot be made anew (" + c.blocked + ": " + std::strerror(c.cause) +
                                  "): HTTPS (port 2381) is not served"),
                  1u)
            << told;
        EXPECT_EQ(Count(told, "cannot be made anew"), 1u) << told;
        EXPECT_EQ(Count(told, "is replaced by a new self-signed one"), 0u) << told;

        // The directory gone, the next try makes the files; a failure after
        // that is told again.
        rmdir(c.blocked.c_str());
        EXPECT_NE(CreateServerSSLContext(ws), 0);
        ExpectUsable();
        c.block();
        testing::internal::CaptureStderr();
        EXPECT_EQ(CreateServerSSLContext(ws), 0);
        EXPECT_EQ(Count(testing::internal::GetCapturedStderr(), "cannot be made anew"), 1u);
        rmdir(c.blocked.c_str());
        EXPECT_NE(CreateServerSSLContext(ws), 0);
        unlink(certificate.c_str());
        unlink(key.c_str());
    }
}

TEST_F(ServerContext, OwnCertificateForAnotherHostIsReplacedAnAuthorityOneIsKept) {
    TestPem own = MakeTestCertificate(2048, EVP_sha256(), "old-name.example", ownUnit);
    WriteTestFile(certificate, own.certificate);
    WriteTestFile(key, own.key);
    EXPECT_NE(CreateServerSSLContext(ws), 0);
    ExpectUsable();
    EXPECT_FALSE(Exists(scratch.File("certmm.pem")));

    TestPem authority = MakeTestCertificate(2048, EVP_sha256(), "old-name.example", "Some Authority");
    WriteTestFile(certificate, authority.certificate);
    WriteTestFile(key, authority.key);
    EXPECT_NE(CreateServerSSLContext(ws), 0);
    EXPECT_EQ(ReadTextFile(certificate), authority.certificate);
    EXPECT_EQ(CommonNameOf(SSL_CTX_get0_certificate(ws->SSLServerContext)), "old-name.example");
}

TEST_F(ServerContext, ClientContextTrustsTheCertificateListOnTheMaster) {
    TestPem first = MakeTestCertificate(2048, EVP_sha256(), "first", "A");
    TestPem second = MakeTestCertificate(2048, EVP_sha256(), "second", "B");
    WriteTestFile(scratch.File("first.pem"), first.certificate);
    WriteTestFile(scratch.File("second.pem"), second.certificate);
    ws->AgentConfiguration = working.Array<AgentRecord>(1);
    TrustedCertificate* nodes = working.Array<TrustedCertificate>(3);
    std::strcpy(nodes[0].Path, scratch.File("first.pem").c_str());
    std::strcpy(nodes[1].Path, scratch.File("missing.pem").c_str());
    std::strcpy(nodes[2].Path, scratch.File("second.pem").c_str());
    nodes[0].Next = &nodes[1];
    nodes[1].Next = &nodes[2];
    ws->AgentConfiguration->TrustedCertificates = &nodes[0];

    char path[512];
    ws->Port = 49400;  // an agent uses the file the master wrote
    EXPECT_EQ(BuildCAFile(ws, path, sizeof path), 0);
    ws->Port = 2301;
    EXPECT_EQ(BuildCAFile(ws, path, sizeof path), 1);
    EXPECT_EQ(std::string(path), scratch.File("clientca.pem"));
    EXPECT_EQ(ReadTextFile(path), first.certificate + second.certificate);
    EXPECT_EQ(BuildCAFile(ws, path, 8), 0);  // the path does not fit
    ws->Port = 49400;
    EXPECT_EQ(BuildCAFile(ws, path, sizeof path), 1);

    InitializeClientSSLContext(ws);
    ASSERT_NE(ws->SSL_client_ctx, nullptr);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(ws->SSL_client_ctx), TLS1_2_VERSION);
    EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(ws->SSL_client_ctx))), 2);
    InitializeClientSSLContext(ws);  // rebuilt: the old context is freed
    FreeClientSSLContext(ws);
    EXPECT_EQ(ws->SSL_client_ctx, nullptr);

    ws->AgentConfiguration->TrustedCertificates = nullptr;
    ws->Port = 2301;
    EXPECT_EQ(BuildCAFile(ws, path, sizeof path), 0);  // an empty list leaves an empty file
    EXPECT_EQ(ReadTextFile(path), "");
}

}  // namespace
