// The trusted-certificate list: where certificate files go and what the
// list keeps, validity and duplicates, and the list without an agent
// configuration.
#include "testsupport/ScratchDir.h"
#include "testsupport/webserver/ScratchWorkingSet.h"
#include "testsupport/webserver/TestCertificates.h"
#include "testsupport/webserver/TextFile.h"
#include "webserver/tls/TlsContexts.h"
#include "webserver/tls/TrustedCertificate.h"
#include "webserver/tls/TrustedCertificates.h"
#include "webserver/core/WebServicesSeam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh scratch directory and a working set with one AgentRecord. SetUp stores
// the base path in WBEMDirectory, and the tests then expect the certificate files under
// base/certs.
class TrustList : public ::testing::Test {
protected:
    // Comes before base and certs because their initialisers use it, and members are initialised
    // in declaration order; working precedes ws for the same reason.
    ScratchDir scratch;
    std::string base = scratch.File("wbem");
    std::string certs = base + "/certs";
    ScratchWorkingSet working;
    WorkingSet* ws = working.ws;

    void SetUp() override {
        // Only the base is created, so a test that adds a certificate at once also shows that the
        // add makes the certs directory itself.
        fs::create_directories(base);
        std::snprintf(ws->StartupInfo->WBEMDirectory, sizeof ws->StartupInfo->WBEMDirectory, "%s", base.c_str());
        ws->AgentConfiguration = working.Array<AgentRecord>(1);
    }
    void TearDown() override {
        DeleteAgentConfiguration(ws);  // frees the certificates the list holds
        FreeClientSSLContext(ws);
    }
    // A certificate of the common name written to a file outside the base.
    std::string Source(const std::string& commonName, const std::string& file, long from = 0, long to = 86400) {
        // from and to are seconds relative to now: the defaults 0 and 86400 give a certificate
        // that is valid for one day from this moment.
        TestPem pem = MakeTestCertificate(2048, EVP_sha256(), commonName.c_str(), "Management", from, to);
        std::string path = scratch.File(file);
        WriteTestFile(path, pem.certificate);
        return path;
    }
    // Walks the linked list in its own order and gives each node as "name path", so one comparison
    // covers order, names and paths. AgentConfiguration must not be null here.
    std::vector<std::string> Nodes() {
        std::vector<std::string> nodes;
        for (TrustedCertificate* n = ws->AgentConfiguration->TrustedCertificates; n; n = n->Next)
            nodes.push_back(std::string(n->CommonName) + " " + n->Path);
        return nodes;
    }
};

// The expected names follow one pattern: letters, digits, '-', '_' and '.' stay, a leading dot and
// each other byte become '_'. So "../x" gives "_._x.pem", and the two UTF-8 bytes of the umlaut
// give two underscores.
TEST_F(TrustList, FilesAreNamedFromTheCommonNameInsideCertsAndTheListKeepsTheName) {
    // 100 characters is the shortest length here that gets the time appended; the 99-character
    // case beside it keeps its plain name.
    const std::string hundred(100, 'a');
    const struct Case {
        std::string commonName;
        std::string file;  // the name in certs; empty: checked by its form
    } cases[] = {
        {"mgmt", "mgmt.pem"},
        {"../x", "_._x.pem"},
        {"../../../../etc/passwd", "_._.._.._.._etc_passwd.pem"},
        {"a/b c", "a_b_c.pem"},
        {".", "_.pem"},
        {"..", "_..pem"},
        {".hidden", "_hidden.pem"},
        {"host:8080*x\\y", "host_8080_x_y.pem"},
        {"m\xc3\xbcller.example", "m__ller.example.pem"},
        {"ok-name_1.x", "ok-name_1.x.pem"},
        {std::string(99, 'b'), std::string(99, 'b') + ".pem"},
        {hundred, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter keeps the source files apart, and their common prefix lets the scan at the
        // end leave them out.
        std::string source = Source(c.commonName, "source" + std::to_string(n++) + ".pem");
        ASSERT_EQ(AddTrustedCertificate(ws, source.c_str(), 1), TrustAdded) << c.commonName;
        TrustedCertificate* node = FindTrustedCertificate(ws, c.commonName.c_str());
        ASSERT_NE(node, nullptr) << c.commonName;
        EXPECT_EQ(std::string(node->CommonName), c.commonName);
        std::string path = node->Path;
        // Comparing the parent directory proves that names with "../" in them did not climb out of
        // certs.
        EXPECT_EQ(fs::path(path).parent_path().string(), certs) << c.commonName;
        if (!c.file.empty()) {
            EXPECT_EQ(fs::path(path).filename().string(), c.file) << c.commonName;
        } else {
            // 100 characters or more: the time follows the first 100.
            std::string name = fs::path(path).filename().string();
            EXPECT_EQ(name.rfind(hundred, 0), 0u);
            // The 4 is the length of ".pem", so at least one more character must stand between the
            // prefix and the extension.
            EXPECT_GT(name.size(), hundred.size() + 4);
            // The first non-digit after the prefix must be the dot of ".pem", which means that
            // everything between them is digits.
            EXPECT_EQ(name.find_first_not_of("0123456789", hundred.size()), name.size() - 4) << name;
        }
        EXPECT_EQ(ReadTextFile(path), ReadTextFile(source)) << c.commonName;
    }
    // Nothing was written anywhere but into certs.
    std::vector<std::string> outside;
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path))
        if (entry.is_regular_file() && entry.path().parent_path() != certs &&
            entry.path().filename().string().rfind("source", 0) != 0)
            outside.push_back(entry.path().string());
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(outside.empty()) << outside.front();
}

// "a/b", "a_b" and "a b" all reduce to a_b.pem. The first to arrive gets the plain name and the
// later ones get -1 and -2, while CommonName keeps the original spelling.
TEST_F(TrustList, NamesThatMeetInOneFileNameNeverReplaceEachOther) {
    std::string first = Source("a/b", "first.pem");
    std::string second = Source("a_b", "second.pem");
    std::string third = Source("a b", "third.pem");
    ASSERT_EQ(AddTrustedCertificate(ws, first.c_str(), 1), TrustAdded);
    ASSERT_EQ(AddTrustedCertificate(ws, second.c_str(), 1), TrustAdded);
    ASSERT_EQ(AddTrustedCertificate(ws, third.c_str(), 1), TrustAdded);
    EXPECT_EQ(Nodes(), (std::vector<std::string>{"a/b " + certs + "/a_b.pem", "a_b " + certs + "/a_b-1.pem",
                                                 "a b " + certs + "/a_b-2.pem"}));
    // Compared after all three adds, so a later add that overwrote an earlier file would show
    // here.
    EXPECT_EQ(ReadTextFile(certs + "/a_b.pem"), ReadTextFile(first));
    EXPECT_EQ(ReadTextFile(certs + "/a_b-1.pem"), ReadTextFile(second));
    // A link planted under the name is not written through.
    fs::create_symlink(scratch.File("target.pem"), certs + "/c.pem");
    ASSERT_EQ(AddTrustedCertificate(ws, Source("c", "c-source.pem").c_str(), 1), TrustAdded);
    // The link dangles because target.pem is never created, so its existence now would mean that
    // the add had followed the link.
    EXPECT_FALSE(fs::exists(scratch.File("target.pem")));
    EXPECT_TRUE(fs::exists(certs + "/c-1.pem"));
}

// The last argument of the add turns the checks on: the expired certificate that is refused with 1
// is accepted with 0.
TEST_F(TrustList, CheckRefusesCertificatesOutsideTheirValidityAndNamesAlreadyTrusted) {
    // Valid from two days ago until one day ago; the next one starts tomorrow, so both sides of
    // the validity period are covered.
    std::string expired = Source("old", "old.pem", -2 * 86400, -86400);
    std::string future = Source("later", "later.pem", 86400, 2 * 86400);
    EXPECT_EQ(AddTrustedCertificate(ws, expired.c_str(), 1), TrustNotValidNow);
    EXPECT_EQ(AddTrustedCertificate(ws, future.c_str(), 1), TrustNotValidNow);
    EXPECT_TRUE(Nodes().empty());
    EXPECT_EQ(AddTrustedCertificate(ws, expired.c_str(), 0), TrustAdded);

    EXPECT_EQ(AddTrustedCertificate(ws, Source("Mgmt", "m1.pem").c_str(), 1), TrustAdded);
    // Names are matched without regard to case, so "MGMT" counts as the trusted "Mgmt".
    EXPECT_EQ(AddTrustedCertificate(ws, Source("MGMT", "m2.pem").c_str(), 1), TrustAlreadyTrusted);
    // A longer name that begins with a trusted one is another name.
    EXPECT_EQ(AddTrustedCertificate(ws, Source("Mgmt2", "m3.pem").c_str(), 1), TrustAdded);
    // An empty common name and a file that holds no certificate give the general failure, not one
    // of the check results.
    EXPECT_EQ(AddTrustedCertificate(ws, Source("", "none.pem").c_str(), 1), TrustAddFailed);
    WriteTestFile(scratch.File("junk.pem"), "not a certificate");
    EXPECT_EQ(AddTrustedCertificate(ws, scratch.File("junk.pem").c_str(), 1), TrustAddFailed);
    // The three are "old", added unchecked, "Mgmt" and "Mgmt2"; the refused ones left no node
    // behind.
    EXPECT_EQ(Nodes().size(), 3u);
}

TEST_F(TrustList, TextIsAddedFromMemoryWithoutATemporaryFile) {
    TestPem pem = MakeTestCertificate(2048, EVP_sha256(), "form/server", "Management");
    // A file an earlier run left under the old fixed name is no obstacle.
    fs::create_directories(base + "/AddWQCert.pem");
    EXPECT_EQ(AddTrustedCertificateText(ws, pem.certificate.data(), pem.certificate.size(), 1), TrustAdded);
    EXPECT_EQ(AddTrustedCertificateText(ws, pem.certificate.data(), pem.certificate.size(), 1), TrustAlreadyTrusted);
    EXPECT_EQ(AddTrustedCertificateText(ws, "junk", 4, 1), TrustAddFailed);
    EXPECT_EQ(ReadTextFile(certs + "/form_server.pem"), pem.certificate);
    EXPECT_EQ(Nodes(), (std::vector<std::string>{"form/server " + certs + "/form_server.pem"}));
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(base))
        entries.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before the comparison.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"AddWQCert.pem", "certs"}));
}

TEST_F(TrustList, LoadingTheDirectoryTwiceAddsItsCertificatesTwice) {
    fs::create_directories(certs);
    WriteTestFile(certs + "/one.pem", MakeTestCertificate(2048, EVP_sha256(), "one", "M").certificate);
    WriteTestFile(certs + "/notes.txt", "no certificate");
    LoadTrustedCertificates(ws);
    LoadTrustedCertificates(ws);
    // Loading does not look for duplicates, so the list may hold two nodes for one file; notes.txt
    // gives no node.
    EXPECT_EQ(Nodes(), (std::vector<std::string>{"one " + certs + "/one.pem", "one " + certs + "/one.pem"}));
    // Still two entries, so loading read the files in place and wrote no copies.
    EXPECT_EQ(std::distance(fs::directory_iterator(certs), fs::directory_iterator()), 2);
    // Clearing also deletes the files of the listed certificates. Both nodes name one.pem, so the
    // list must empty even though the file is already gone for the second; notes.txt was not
    // listed and stays.
    ClearTrustedCertificates(ws);
    EXPECT_TRUE(Nodes().empty());
    EXPECT_FALSE(fs::exists(certs + "/one.pem"));
    EXPECT_TRUE(fs::exists(certs + "/notes.txt"));
}

TEST_F(TrustList, WithoutAnAgentConfigurationAddsFailAndRemoveAndClearDoNothing) {
    std::string source = Source("mgmt", "mgmt.pem");
    ASSERT_EQ(AddTrustedCertificate(ws, source.c_str(), 1), TrustAdded);
    // Kept so that the list can be hung back before TearDown; the working set no longer leads to
    // it once the configuration is null.
    TrustedCertificate* list = ws->AgentConfiguration->TrustedCertificates;
    ws->AgentConfiguration = nullptr;
    // Passing 0 leaves the checks out, so this failure cannot come from validity or a duplicate
    // name.
    EXPECT_EQ(AddTrustedCertificate(ws, source.c_str(), 0), TrustAddFailed);
    EXPECT_EQ(AddTrustedCertificateText(ws, "x", 1, 0), TrustAddFailed);
    EXPECT_EQ(FindTrustedCertificate(ws, "mgmt"), nullptr);
    // The path belongs to a real entry, so the refusal is due to the absent configuration alone,
    // and the file must still be there afterwards.
    EXPECT_FALSE(RemoveTrustedCertificate(ws, list->Path));
    ClearTrustedCertificates(ws);
    EXPECT_TRUE(fs::exists(list->Path));
    // A new record takes the list back, so that TearDown frees its certificates in the usual way.
    ws->AgentConfiguration = working.Array<AgentRecord>(1);
    ws->AgentConfiguration->TrustedCertificates = list;
}

}  // namespace
