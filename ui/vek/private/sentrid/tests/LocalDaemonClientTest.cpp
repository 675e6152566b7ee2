// The local-daemon client against a server on port 2381 of this process
// (a stand-in diagnostics extension) and against foreign peers: the
// warm-up, the body, the local client key and the certificate check.
#include "testsupport/webserver/ChildProcess.h"
#include "webserver/core/DebugFile.h"
#include "webserver/core/DebugLog.h"
#include "webserver/core/ExtensionRegistry.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/IsapiControlBlock.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "webserver/core/LocalClientKey.h"
#include "webserver/os/OSFiles.h"
#include "webserver/http/LocalClientKeyCheck.h"
#include "ui/vek/private/sentrid/cli/LocalDaemonClient.h"
#include "testsupport/webserver/ScriptedPeer.h"
#include "testsupport/webserver/ServerFixture.h"
#include "testsupport/webserver/TestCertificates.h"
#include "testsupport/webserver/TestExtension.h"
#include "testsupport/webserver/TextFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// What the stand-in extension at "/diagnostics" saw: one line per request,
// "path key group".
struct Seen {
    std::mutex lock;
    std::vector<std::string> requests;
};
Seen& TheSeen() {
    static Seen seen;
    return seen;
}

using test_extension::Reply;

uint32_t Diagnostics(EXTENSION_CONTROL_BLOCK* ecb) {
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    std::string path = ecb->lpszPathInfo ? ecb->lpszPathInfo : "";
    std::string line = path + " " + (ControlBlockHasLocalClientKey(ecb) ? "key" : "nokey") + " " +
                       (request->User ? request->User->UserGroup : "-");
    {
        std::lock_guard<std::mutex> hold(TheSeen().lock);
        TheSeen().requests.push_back(line);
    }
    if (path == "/diagnostics/zero.xml")
        Reply(ecb, std::string("before\0after", 12));
    else if (path == "/diagnostics/empty.xml")
        Reply(ecb, "");
    else
        Reply(ecb, "page " + path);
    return HSE_STATUS_SUCCESS;
}

class LocalDaemonClient : public ServerTest {
protected:
    WorkingSet* daemon = nullptr;

    void SetUp() override {
        ServerTest::SetUp();
        ResetLocalDaemonClient();
        TheSeen().requests.clear();
    }
    void TearDown() override {
        RemoveLocalClientKey(scratch.path);
        ServerTest::TearDown();
    }
    // The daemon's side: a master on 2301/2381 with the extension and a key.
    void StartDaemon() {
        daemon = Start();
        ASSERT_NE(daemon, nullptr);
        WEXOIsapiExtension image = {};
        image.Size = sizeof image;
        std::snprintf(image.Name, sizeof image.Name, "%s", "/diagnostics");
        std::snprintf(image.UrlBase, sizeof image.UrlBase, "%s", scratch.File("html").c_str());
        image.HttpExtensionProc = Diagnostics;
        ASSERT_EQ(WEXORegisterIsapiExtension(daemon, &image), 0);
        ASSERT_TRUE(CreateLocalClientKey(scratch.path));
    }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> hold(TheSeen().lock);
        return TheSeen().requests;
    }
    // The JvrError's details, or "none" when the call raised nothing.
    template <typename Call>
    std::string ErrorOf(Call call) {
        try {
            call();
        } catch (const JvrError& error) {
            return error.GetCaption() + " / " + error.GetDetails();
        }
        return "none";
    }
    // The JvrError's repair action: the cause and what to do.
    template <typename Call>
    std::string CauseOf(Call call) {
        try {
            call();
        } catch (const JvrError& error) {
            return error.GetRepairAction();
        }
        return "none";
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(LocalDaemonClient, TheFirstCallWarmsUpAndTheKeyMakesTheRequestAdministrator) {
    StartDaemon();
    EXPECT_EQ(ErrorOf([] { VekGet(DaemonUrl("/diagnostics/autoquicktest.xml")); }), "none");
    EXPECT_EQ(Requests(), (std::vector<std::string>{"/diagnostics/blank.htm key administrator",
                                                    "/diagnostics/autoquicktest.xml key administrator"}));
    EXPECT_EQ(VekGet(DaemonUrl("/diagnostics/surveysnapshot.xml?language=en")), "page /diagnostics/surveysnapshot.xml");
    EXPECT_EQ(Requests().size(), 3u);
}

TEST_F(LocalDaemonClient, ABodyIsCutAtItsFirstZeroByteAndAnEmptyOneIsEmpty) {
    StartDaemon();
    EXPECT_EQ(VekGet(DaemonUrl("/diagnostics/zero.xml")), "before");
    EXPECT_EQ(VekGet(DaemonUrl("/diagnostics/empty.xml")), "");
}

TEST_F(LocalDaemonClient, WithoutTheKeyFileTheRequestCarriesNoKey) {
    StartDaemon();
    unlink(scratch.File(LocalClientKeyFile).c_str());
    // Local access is off in this instance: without the key the server
    // sends the login page's redirection and no page runs. The connection
    // ends cleanly after it: the status alone fails the request.
    EXPECT_EQ(ErrorOf([] { VekGet(DaemonUrl("/diagnostics/blank.htm")); }),
              "Client request unsuccessful / Client error: 0, Client status: 302");
    EXPECT_TRUE(Requests().empty());
    std::string cause = CauseOf([] { VekGet(DaemonUrl("/diagnostics/blank.htm")); });
    EXPECT_TRUE(Has(cause, "No key file at " + scratch.File(LocalClientKeyFile) + ": ")) << cause;
    EXPECT_TRUE(Has(cause, "asked for a login")) << cause;
    EXPECT_TRUE(Has(cause, "SENTRID_WEB_BASE (or SENTRID_ROOT")) << cause;
}

// A key file that gives no key is told by its own fault; only one that is
// missing where the daemon could have written it hints at a daemon of
// another base directory.
TEST_F(LocalDaemonClient, AKeyFileThatGivesNoKeyIsToldByItsFault) {
    struct Case {
        const char* what;
        // Spoils the daemon's key file, given its path: true when done.
        bool (*spoil)(const char* key);
        const char* told;
        bool otherDaemon;
    };
    const Case cases[] = {
        {"a directory in its place", [](const char* key) { return unlink(key) == 0 && mkdir(key, 0700) == 0; },
         " cannot be written (Is a directory): the daemon could not write it at its start either", false},
        {"readable by others", [](const char* key) { return chmod(key, 0644) == 0; }, " has mode 0644, not 0600",
         false},
        {"another user's", [](const char* key) { return chown(key, geteuid() + 1, static_cast<gid_t>(-1)) == 0; },
         " belongs to user ", false},
        {"no key in it", [](const char* key) { return truncate(key, 10) == 0; }, " holds no key", false},
        {"missing", [](const char* key) { return unlink(key) == 0; }, "No key file at ", true},
    };
    StartDaemon();
    const std::string key = scratch.File(LocalClientKeyFile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(CreateLocalClientKey(scratch.path));
        ASSERT_TRUE(c.spoil(key.c_str())) << std::strerror(errno);
        std::string cause = CauseOf([] { VekGet(DaemonUrl("/diagnostics/blank.htm")); });
        EXPECT_TRUE(Has(cause, key + c.told) || Has(cause, c.told + key)) << cause;
        EXPECT_EQ(Has(cause, "another base directory"), c.otherDaemon) << cause;
        EXPECT_TRUE(Has(cause, "asked for a login")) << cause;
        rmdir(key.c_str());
        unlink(key.c_str());
    }
    EXPECT_TRUE(Requests().empty());
}

TEST_F(LocalDaemonClient, TheKeyCountsOnlyFromTheLoopbackAddress) {
    StartDaemon();
    std::string key = ReadLocalClientKey(scratch.path);
    ASSERT_EQ(key.size(), LocalClientKeyLength);
    std::string curl = "curl -sk --max-time 10 -o /dev/null -w '%{http_code}' -H 'Tresko-Local-Key: " + key + "' ";
    CommandResult fromLoopback = RunCommand(curl + "https://127.0.0.1:2381/diagnostics/who");
    CommandResult fromOther = RunCommand(curl + "--interface 127.0.0.2 https://127.0.0.1:2381/diagnostics/who");
    CommandResult wrongKey = RunCommand("curl -sk --max-time 10 -o /dev/null -w '%{http_code}' -H 'Tresko-Local-Key: " +
                                        std::string(64, '0') + "' https://127.0.0.1:2381/diagnostics/wrong");
    EXPECT_EQ(fromLoopback.output, "200");
    // From 127.0.0.2, or with another key, the request needs a login and
    // no page runs.
    EXPECT_NE(fromOther.output, "200");
    EXPECT_NE(wrongKey.output, "200");
    EXPECT_EQ(Requests(), (std::vector<std::string>{"/diagnostics/who key administrator"}));
}

constexpr const char* okReply = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

TEST_F(LocalDaemonClient, AnotherCertificateIsRefused) {
    // The base directory's certificate, and a server on 2381 with another.
    TestPem ours = MakeTestCertificate(2048, EVP_sha256(), "localhost", "Ours");
    WriteTestFile(scratch.File("cert.pem"), ours.certificate);
    TestPem other = MakeTestCertificate(2048, EVP_sha256(), "localhost", "Other");
    ScriptedPeer server(okReply, other.certificate, other.key, 0, 2381);
    ASSERT_EQ(server.port, 2381u);
    EXPECT_EQ(ErrorOf([] { VekGet(DaemonUrl("/diagnostics/blank.htm")); }),
              "Client request unsuccessful / Client error: 28, Client status: 0");
    for (const std::string& request : server.Requests())
        EXPECT_EQ(request, "");
    // The cause: another daemon's certificate, and no key file here.
    std::string cause = CauseOf([] { VekGet(DaemonUrl("/diagnostics/blank.htm")); });
    EXPECT_TRUE(Has(cause, "its certificate is not " + scratch.File("cert.pem"))) << cause;
    EXPECT_TRUE(Has(cause, "No key file at")) << cause;
    EXPECT_TRUE(Has(cause, "another base directory")) << cause;
}

TEST_F(LocalDaemonClient, TheBaseDirectorysCertificateIsAccepted) {
    TestPem ours = MakeTestCertificate(2048, EVP_sha256(), "localhost", "Ours");
    WriteTestFile(scratch.File("cert.pem"), ours.certificate);
    ScriptedPeer server(okReply, ours.certificate, ours.key, 0, 2381);
    EXPECT_EQ(VekGet(DaemonUrl("/diagnostics/blank.htm")), "ok");
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(LocalDaemonClient, AServerOfOnlyTlsOneIsRefused) {
    TestPem ours = MakeTestCertificate(2048, EVP_sha256(), "localhost", "Ours");
    WriteTestFile(scratch.File("cert.pem"), ours.certificate);
    ScriptedPeer server(okReply, ours.certificate, ours.key, TLS1_VERSION, 2381);
    std::string error = ErrorOf([] { VekGet(DaemonUrl("/diagnostics/blank.htm")); });
    EXPECT_EQ(error.rfind("Client request unsuccessful / Client error: ", 0), 0u) << error;
    EXPECT_EQ(error.find("Client error: 0,"), std::string::npos) << error;
    for (const std::string& request : server.Requests())
        EXPECT_EQ(request, "");
}

TEST_F(LocalDaemonClient, ASilentPeerEndsByTheClientsReadTimeOut) {
    // A plain peer that takes the connection and never answers the handshake.
    ScriptedPeer silent("", "", "", 0, 2381);
    std::string error = ErrorOf([] { VekGet(DaemonUrl("/diagnostics/blank.htm")); });
    EXPECT_EQ(error.rfind("Client request unsuccessful / ", 0), 0u) << error;
    std::string cause = CauseOf([] { VekGet(DaemonUrl("/diagnostics/blank.htm")); });
    EXPECT_TRUE(Has(cause, "(time-out)")) << error << "\n" << cause;
}

TEST_F(LocalDaemonClient, NoPeerAtAllIsAnUnsuccessfulRequest) {
    std::string error = ErrorOf([] { VekGet(DaemonUrl("/diagnostics/blank.htm")); });
    EXPECT_EQ(error.rfind("Client request unsuccessful / Client error: ", 0), 0u) << error;
    std::string cause = CauseOf([] { VekGet(DaemonUrl("/diagnostics/blank.htm")); });
    EXPECT_TRUE(Has(cause, "Connection refused by https://127.0.0.1:2381")) << error << "\n" << cause;
    EXPECT_TRUE(Has(cause, "\"sentrid -w\"")) << cause;
}

// The command line's own instance that cannot start is an error that says
// why, never an empty answer; its lines stay off the standard error.
TEST_F(LocalDaemonClient, AClientThatCannotStartSaysWhy) {
    std::string file = scratch.Write("plainfile", "not a directory");
    OSSetBaseDirectory(file.c_str());
    testing::internal::CaptureStderr();
    std::string error = ErrorOf([] { VekGet(DaemonUrl("/diagnostics/blank.htm"), false); });
    std::string told = testing::internal::GetCapturedStderr();
    OSSetBaseDirectory(scratch.path.c_str());
    EXPECT_EQ(error.rfind("Client request unsuccessful / The command line could not start its client: The web base "
                          "directory " +
                              file + " cannot be used (",
                          0),
              0u)
        << error;
    EXPECT_TRUE(Has(error, "Not a directory): the server does not start.")) << error;
    EXPECT_FALSE(Has(told, "cannot be used")) << told;
}

// Every trace category on, in a child process (debug output is
// process-wide): the key appears in no line of the debug file.
TEST_F(LocalDaemonClient, TheKeyNeverShowsInTheTraces) {
    ChildResult child = RunInChild([this] {
        std::snprintf(info.DebugOptions, sizeof info.DebugOptions, "%s", "<i>");
        StartDaemon();
        TzkWexoSetDebugCategories(0xFFFFFFFFu);
        std::string key = ReadLocalClientKey(scratch.path);
        std::string page = VekGet(DaemonUrl("/diagnostics/who"));
        std::string trace = ReadTextFile(TzkWexoDebugFilePath());
        TzkWexoSetDebugCategories(0);
        if (page != "page /diagnostics/who" || key.empty() || trace.size() < 1000)
            return 2;
        return trace.find(key) == std::string::npos ? 0 : 3;
    });
    EXPECT_EQ(child.exitCode, 0);
}

}  // namespace
