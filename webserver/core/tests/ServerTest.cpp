#include "testsupport/webserver/ChildProcess.h"
#include "webserver/core/DebugFile.h"
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/Listeners.h"
#include "testsupport/webserver/ScratchWorkingSet.h"
#include "testsupport/webserver/ServerFixture.h"
#include "testsupport/webserver/TestCertificates.h"
#include "testsupport/webserver/TextFile.h"
#include "webserver/core/UniqueNames.h"
#include "webserver/core/WebServicesSeam.h"
#include "testsupport/BlockedTime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace {

unsigned Mode(const std::string& path) {
    struct stat information;
    return stat(path.c_str(), &information) == 0 ? (information.st_mode & 07777) : 0xFFFFu;
}

bool IsDirectory(const std::string& path) {
    struct stat information;
    return stat(path.c_str(), &information) == 0 && S_ISDIR(information.st_mode);
}

std::string Handshake(const char* options) {
    return "timeout 30 openssl s_client -connect 127.0.0.1:2381 " + std::string(options);
}

TEST_F(ServerTest, MasterListensOn2301AndServesTls12On2381WithAGeneratedCertificate) {
    WorkingSet* ws = Start();
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(CurrentPort(ws), 2301u);
    EXPECT_NE(ws->ListenSocket, -1);
    ASSERT_TRUE(Eventually([] { return Connects(2381); }));

    CommandResult tls12 = RunCommand(Handshake("-tls1_2"));
    EXPECT_EQ(tls12.status, 0) << tls12.output;
    EXPECT_NE(tls12.output.find("TLSv1.2"), std::string::npos) << tls12.output;
    // The client is allowed the old protocol; the server refuses it.
    for (const char* old : {"-tls1_1 -cipher DEFAULT@SECLEVEL=0", "-tls1 -cipher DEFAULT@SECLEVEL=0"}) {
        CommandResult refused = RunCommand(Handshake(old));
        EXPECT_NE(refused.status, 0) << old << "\n" << refused.output;
        EXPECT_NE(refused.output.find("alert protocol version"), std::string::npos) << refused.output;
    }

    std::string certificate = scratch.File("cert.pem"), key = scratch.File("file.pem");
    EXPECT_EQ(Mode(certificate), 0600u);
    EXPECT_EQ(Mode(key), 0600u);
    X509* x509 = ReadTestCertificate(certificate);
    ASSERT_NE(x509, nullptr);
    EXPECT_EQ(X509_get_signature_nid(x509), NID_sha256WithRSAEncryption);
    EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(x509)), 2048);
    EXPECT_EQ(X509_check_host(x509, ws->HostName, 0, 0, nullptr), 1);
    X509_free(x509);

    // The served certificate is the generated one.
    CommandResult served =
        RunCommand("(" + Handshake("-tls1_2") + " </dev/null 2>/dev/null | openssl x509 -noout -fingerprint -sha256)");
    CommandResult file = RunCommand("openssl x509 -noout -fingerprint -sha256 -in " + certificate);
    EXPECT_EQ(served.output, file.output);

    for (const char* sub : {"ini", "cache", "certs", "homepage", "log"})
        EXPECT_TRUE(IsDirectory(scratch.File(sub))) << sub;
    EXPECT_NE(ReadTextFile(scratch.File("log/TZKWEXD.LOG")).find("A new private key and self signed certificate"),
              std::string::npos);
}

TEST_F(ServerTest, EachConnectionGetsItsOwnThreadAndAReply) {
    WorkingSet* ws = Start();
    ASSERT_NE(ws, nullptr);
    ASSERT_TRUE(Eventually([] { return Connects(2381); }));
    // Plain HTTP to the master gets the page that sends the browser to HTTPS;
    // over HTTPS an anonymous user is sent to the login page.
    CommandResult plain = RunCommand("curl -s -o /dev/null -w '%{http_code}' --max-time 20 http://127.0.0.1:2301/");
    EXPECT_EQ(plain.output, "200");
    CommandResult secure =
        RunCommand("curl -s -k --tlsv1.2 -o /dev/null -w '%{http_code}' --max-time 20 https://127.0.0.1:2381/");
    EXPECT_EQ(secure.output, "302");
    // Several at once: each is served on its own thread.
    CommandResult parallel = RunCommand(
        "for i in 1 2 3 4 5 6; do curl -s -o /dev/null -w '%{http_code}\\n' --max-time 20 http://127.0.0.1:2301/ & "
        "done; wait");
    EXPECT_EQ(parallel.output, "200\n200\n200\n200\n200\n200\n");
    EXPECT_TRUE(Eventually([ws] { return ws->ActiveRequestCount == 0; }));
    // A connection's entry lives as long as its request: none is left.
    EXPECT_TRUE(Eventually([ws] { return ws->Connections == nullptr; }));
}

TEST_F(ServerTest, ShutdownTwiceIsHarmlessAndAStoppedServerStartsAgain) {
    WorkingSet* ws = Start();
    ASSERT_NE(ws, nullptr);
    uint32_t id = ws->ConfigurationId;
    EXPECT_NE(id, 0u);
    Stop(ws);
    EXPECT_EQ(WexoInstanceCount(), 0);
    WEXOShutdownHTTPServer(ws);
    WEXOShutdownHTTPServer(nullptr);
    EXPECT_FALSE(Connects(2301));
    EXPECT_TRUE(Eventually([] { return !Connects(2381); }));

    ws = Start();
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(CurrentPort(ws), 2301u);
    EXPECT_EQ(ws->ConfigurationId, id);  // the configuration file names this instance
    ASSERT_TRUE(Eventually([] { return Connects(2381); }));
    EXPECT_EQ(RunCommand(Handshake("-tls1_2")).status, 0);
    EXPECT_EQ(WexoInstanceCount(), 1);
}

TEST_F(ServerTest, WaitingConnectionsDoNotHoldUpTheShutdown) {
    WorkingSet* ws = Start();
    ASSERT_NE(ws, nullptr);
    ASSERT_TRUE(Eventually([] { return Connects(2381); }));
    // On each port one connection that sent nothing (it waits without a
    // request thread) and one with half a request or half a TLS ClientHello
    // (its thread waits).
    struct Begun {
        unsigned port;
        std::string bytes;
    } begun[] = {
        {2301, ""}, {2301, "GET / HTTP/1.0\r\n"}, {2381, ""}, {2381, std::string("\x16\x03\x01\x02\x00\x01", 6)}};
    std::vector<int> waiting;
    for (const Begun& b : begun) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(b.port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(send(fd, b.bytes.data(), b.bytes.size(), 0), static_cast<ssize_t>(b.bytes.size()));
        waiting.push_back(fd);
    }
    ASSERT_TRUE(Eventually([ws] { return ws->ActiveRequestCount == 2; }));
    int root = ws->MemoryRoot;
    Stop(ws);
    // Every request thread ended, so the last shutdown gave the pools back.
    EXPECT_EQ(TzkWexoPoolCount(root), 0);
    for (int fd : waiting) {
        char byte;
        EXPECT_LE(recv(fd, &byte, 1, 0), 0);
        close(fd);
    }
}

TEST_F(ServerTest, ConfigurationFileRecordsTheInstance) {
    WorkingSet* ws = Start();
    ASSERT_NE(ws, nullptr);
    char name[8];
    std::string exFile = scratch.File(std::string("EX") + EncodeBase32(ws->ConfigurationId, name, 6) + ".CFG");
    EXPECT_EQ(access(exFile.c_str(), F_OK), 0) << exFile;
    std::string text = ReadTextFile(scratch.File("TZKWEXD.CFG"));
    ASSERT_GE(text.size(), sizeof(WEXDHeader) + sizeof(WEXORecord));
    WEXDHeader header;
    std::memcpy(&header, text.data(), sizeof header);
    EXPECT_STREQ(header.SystemName, ws->SystemName);
    EXPECT_EQ(header.WexdId, ws->ServerId);
    WEXORecord record;
    std::memcpy(&record, text.data() + sizeof header, sizeof record);
    EXPECT_STREQ(record.WEXOName, "sentrid");
    EXPECT_EQ(record.ConfigurationId, ws->ConfigurationId);
    EXPECT_EQ(record.RecordMagic, ConfigurationMagic);
    EXPECT_EQ(record.MajorVersion, 5u);
    EXPECT_EQ(record.MinorVersion, 94u);
}

// Without the removal flag the record outlives the instance; with it the
// shutdown drops the record and the instance's extension file.
TEST_F(ServerTest, AShutdownWithTheRemovalFlagDropsTheInstancesRecord) {
    for (bool removal : {false, true}) {
        WorkingSet* ws = Start();
        ASSERT_NE(ws, nullptr);
        char name[8];
        std::string exFile = scratch.File(std::string("EX") + EncodeBase32(ws->ConfigurationId, name, 6) + ".CFG");
        EXPECT_EQ(access(exFile.c_str(), F_OK), 0) << exFile;
        if (removal)
            ws->Flags |= WsDeleteOwnRecordAtShutdown;
        Stop(ws);
        std::string text = ReadTextFile(scratch.File("TZKWEXD.CFG"));
        bool recorded = false;
        for (size_t at = sizeof(WEXDHeader); at + sizeof(WEXORecord) <= text.size(); at += sizeof(WEXORecord)) {
            WEXORecord record;
            std::memcpy(&record, text.data() + at, sizeof record);
            recorded = recorded || std::string(record.WEXOName) == "sentrid";
        }
        EXPECT_EQ(recorded, !removal) << "removal " << removal;
        EXPECT_EQ(access(exFile.c_str(), F_OK) == 0, !removal) << "removal " << removal;
    }
}

TEST_F(ServerTest, BadStartRecordsFailAtOnceWithoutAnInstance) {
    for (auto change : {+[](WEXOStartupInfo& r) { r.Size = 1578; }, +[](WEXOStartupInfo& r) { r.WEXOName[0] = 0; }}) {
        WEXOStartupInfo record = info;
        change(record);
        WorkingSet* ws = reinterpret_cast<WorkingSet*>(&record);
        // Not one of the start's pauses between its tries (a second).
        auto blocked =
            BlockedDuring([&record, &ws] { EXPECT_EQ(WEXOStartupHTTPServer(&record, &ws), WexoBadStartRecord); });
        EXPECT_LT(blocked, std::chrono::milliseconds(900)) << BlockedMilliseconds(blocked) << " ms waiting";
        EXPECT_EQ(ws, nullptr);
        EXPECT_EQ(WexoInstanceCount(), 0);
    }
}

TEST_F(ServerTest, BaseDirectoryLosesTrailingSlashesAndDefaultsToTheSetting) {
    std::snprintf(info.WBEMDirectory, sizeof info.WBEMDirectory, "%s/base//\\", scratch.path.c_str());
    std::snprintf(info.ExtensionBase, sizeof info.ExtensionBase, "%s/html/", scratch.path.c_str());
    WorkingSet* ws = Start();
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(std::string(ws->StartupInfo->WBEMDirectory), scratch.File("base"));
    EXPECT_EQ(std::string(ws->StartupInfo->ExtensionBase), scratch.File("html"));
    EXPECT_EQ(std::string(ws->ClientCache), scratch.File("base/cache"));
    EXPECT_TRUE(IsDirectory(scratch.File("base/homepage")));
    Stop(ws);

    info.WBEMDirectory[0] = '\0';
    ws = Start();
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(std::string(ws->StartupInfo->WBEMDirectory), scratch.path);
}

TEST_F(ServerTest, BuiltInExtensionIsRegisteredAtTheRoot) {
    WorkingSet* ws = Start();
    ASSERT_NE(ws, nullptr);
    WEXOIsapiReference* root = FindIsapiByUrl(ws, "/index.htm");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Name, "/");
    EXPECT_EQ(std::string(root->UrlBase), scratch.File("html"));
    EXPECT_STREQ(root->HostInetPort, "2301");
    EXPECT_STREQ(root->Redirect, "/Proxy/127_0_0_1/2301");
    ASSERT_EQ(root->PropertiesCount, 4u);
    EXPECT_STREQ(root->Properties[2].Name, "Purge");
    EXPECT_EQ(root->Properties[3].Size, 0u);
    // Registered after the start, then the master accepted its own registration.
    EXPECT_TRUE(Registered(ws));
    ASSERT_NE(ws->HomePageFiles, nullptr);
    EXPECT_STREQ(ws->HomePageFiles->FileName, "homepage.zip");
}

TEST_F(ServerTest, SecondInstanceIsAnAgentAndItsShutdownLeavesTheFirst) {
    WorkingSet* master = Start();
    ASSERT_NE(master, nullptr);
    WEXOStartupInfo second = MakeInfo("diag_vek_get");
    testing::internal::CaptureStderr();
    WorkingSet* agent = Start(second);
    // The agent of a master of this installation is no port held by another
    // program: its start tells nothing of ports.
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(told.find("Port "), std::string::npos) << told;
    ASSERT_NE(agent, nullptr);
    EXPECT_GE(CurrentPort(agent), 49400u);
    EXPECT_LE(CurrentPort(agent), 49500u);
    EXPECT_EQ(agent->SSLListenerThread, nullptr);
    EXPECT_TRUE(Connects(CurrentPort(agent)));
    EXPECT_EQ(WexoInstanceCount(), 2);

    int root = agent->MemoryRoot;
    Stop(agent);
    EXPECT_EQ(WexoInstanceCount(), 1);
    EXPECT_GT(TzkWexoPoolCount(root), 0);  // pools stay while an instance remains
    EXPECT_TRUE(Connects(2301));
    EXPECT_EQ(RunCommand(Handshake("-tls1_2")).status, 0);
}

TEST_F(ServerTest, WithTheWbemPortTakenTheInstanceTakesAnAgentPort) {
    HeldPort wbem(2301);
    ASSERT_TRUE(wbem.held);
    WorkingSet* ws = Start();
    ASSERT_NE(ws, nullptr);
    EXPECT_GE(CurrentPort(ws), 49400u);
    EXPECT_FALSE(IsMaster(ws));
    EXPECT_EQ(ws->SSLListenerThread, nullptr);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Files of the base directory that a start reads or makes, each replaced by
// a directory (or cut): the start serves, and tells once on the standard
// error the file, its cause and what it does without it, however often the
// instance configures itself (the master's registration with itself is a
// second configuration); it never says a file was replaced that was not.
TEST_F(ServerTest, AFileReplacedByADirectoryIsToldOnceWithWhatStandsInItsPlace) {
    const std::string notRead = " cannot be read (Is a directory): the settings it holds are not applied.\n";
    const std::string notWritten = " cannot be written (Is a directory): the settings it would hold are not kept.\n";
    const struct {
        const char* file;
        bool directory;                 // else cut: a file shorter than its signature
        std::vector<std::string> told;  // each line after the file's path
    } cases[] = {
        {"forward.key",
         true,
         {" cannot be used (Is a directory) and no new one can be made (Is a directory): this process keeps a key "
          "of its own in memory: the server's other processes do not hold it, and are refused as other clients "
          "are.\n"}},
        {"session.key",
         true,
         {" cannot be used (Is a directory) and no new one can be made (Is a directory): this process keeps a key "
          "of its own in memory: its sessions end when it stops, and the server's other processes do not take "
          "them.\n"}},
        {"TZKWEXD.ACL", false, {" is cut short: every login fails until it is replaced.\n"}},
        {"TZKWEXD.ACL", true, {" cannot be read (Is a directory): every login fails until it is replaced.\n"}},
        {"TZKWEXD.CFG",
         true,
         {" cannot be opened (Is a directory): the server runs without its instance records until it can.\n"}},
        {"html/tzkwexd.ini", true, {notRead}},
        {"homepage/tzkwexd.ini", true, {notRead, notWritten}},
        {"homepage/tzkwexdx.ini", true, {notRead, notWritten}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = scratch.File(c.file);
        std::filesystem::remove_all(path);  // made by the case before
        if (c.directory)
            ASSERT_TRUE(std::filesystem::create_directories(path));
        else
            std::ofstream(path) << "Tresko";
        testing::internal::CaptureStderr();
        WorkingSet* ws = Start();
        std::string told = testing::internal::GetCapturedStderr();
        ASSERT_NE(ws, nullptr);
        EXPECT_TRUE(IsMaster(ws));
        for (const std::string& line : c.told)
            EXPECT_EQ(Count(told, path + line), 1u) << told;
        EXPECT_EQ(Count(told, path), c.told.size()) << told;
        EXPECT_EQ(Count(told, "replaced by a new one"), 0u) << told;
        Stop(ws);
        std::filesystem::remove_all(path);
    }
}

// Files of settings and records that hold random bytes (a binary file in
// their place, a damaged disk): the start serves and tells once on the
// standard error the file, where its text or its records end and what it
// does without them; they are never read as no setting without a word.
TEST_F(ServerTest, AFileOfRandomBytesIsToldOnce) {
    std::string noise;
    for (unsigned n = 0, x = 12345; n < 600; ++n) {
        x = x * 1103515245u + 12345u;
        noise += static_cast<char>((x >> 16) & 0xFF);
    }
    noise[7] = '\x01';  // a control byte early on, whatever the rest holds
    const std::string ini = " is no text of settings (byte ";
    const struct {
        const char* file;
        std::string told;
    } cases[] = {
        {"TZKWEXD.CFG", " is damaged from byte "},
        {"html/tzkwexd.ini", ini},
        {"homepage/tzkwexd.ini", ini},
        {"homepage/tzkwexdx.ini", ini},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = scratch.File(c.file);
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << noise;
        testing::internal::CaptureStderr();
        WorkingSet* ws = Start();
        std::string told = testing::internal::GetCapturedStderr();
        ASSERT_NE(ws, nullptr);
        EXPECT_TRUE(IsMaster(ws));
        EXPECT_EQ(Count(told, path + c.told), 1u) << told;
        Stop(ws);
        std::filesystem::remove_all(path);
    }
}

TEST_F(ServerTest, AgentOnlyInstanceTakesTheSpareRange) {
    info.Flags = StartupAgentOnly | StartupTryWbemPort;
    WorkingSet* ws = Start();
    ASSERT_NE(ws, nullptr);
    EXPECT_GE(CurrentPort(ws), 49501u);
    EXPECT_LE(CurrentPort(ws), 49600u);
}

TEST_F(ServerTest, IsapiStackSizeAndUnloadBlock) {
    WorkingSet* ws = Start();
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(ws->IsapiStackSize, 65536u);
    WEXOSetIsapiStackSize(ws, 65536);
    EXPECT_EQ(ws->IsapiStackSize, 65536u);
    WEXOSetIsapiStackSize(ws, 65537);
    EXPECT_EQ(ws->IsapiStackSize, 65537u);

    // Through the pointers, as the application calls the server.
    pWEXOBlockUnload = WEXOBlockUnload;
    pWEXOAllowUnload = WEXOAllowUnload;
    pWEXOShutdownHTTPServer = WEXOShutdownHTTPServer;
    pWEXOBlockUnload();
    int root = ws->MemoryRoot;
    started.clear();
    pWEXOShutdownHTTPServer(ws);
    EXPECT_EQ(WexoInstanceCount(), 0);
    EXPECT_GT(TzkWexoPoolCount(root), 0);  // blocked: the last shutdown keeps the pools
    pWEXOShutdownHTTPServer(ws);           // a second shutdown returns at once
    pWEXOAllowUnload();
    EXPECT_EQ(WexoUnloadBlockCount(), 0);
    pWEXOAllowUnload();
    EXPECT_EQ(WexoUnloadBlockCount(), 0);
    TheServerProcessState().Remove(ws);
    TzkWexoFreePools(root, "test", __LINE__);
}

// Debug output is process-wide: the child process keeps it to itself.
TEST_F(ServerTest, DebugOptionsMakeADebugFileForTheProcess) {
    ChildResult child = RunInChild([this] {
        std::snprintf(info.DebugOptions, sizeof info.DebugOptions, "%s", "<i>");
        WorkingSet* ws = nullptr;
        if (WEXOStartupHTTPServer(&info, &ws) != 0)
            return 2;
        std::string path = TzkWexoDebugFilePath();
        bool on = TzkWexoDebugOutputOn() && !TzkWexoConsoleOutputOn();
        WEXOShutdownHTTPServer(ws);
        bool inCache = path.rfind(scratch.File("cache/"), 0) == 0 && path.size() > 4 &&
                       path.compare(path.size() - 4, 4, ".bug") == 0;
        return on && inCache && !TzkWexoDebugOutputOn() ? 0 : 3;
    });
    EXPECT_EQ(child.exitCode, 0) << child.output;
}

TEST_F(ServerTest, DebugFilesOlderThanEightHoursGoAtTheNextStart) {
    std::string cache = scratch.File("cache/");
    const struct {
        const char* name;
        time_t age;
        bool stays;
    } files[] = {{"old.bug", 8 * 3600 + 120, false}, {"new.bug", 8 * 3600 - 120, true}, {"old.log", 9 * 3600, true}};
    for (const auto& f : files)
        WriteAgedFile(cache + f.name, "x", f.age);
    ASSERT_NE(Start(), nullptr);
    for (const auto& f : files)
        EXPECT_EQ(access((cache + f.name).c_str(), F_OK) == 0, f.stays) << f.name;
}

TEST(ConnectPort, SearchesOnAndRetriesAHeldPort) {
    HeldPort first(49400);
    if (!first.held)
        GTEST_SKIP() << "port 49400 is in use on this machine";
    ScratchWorkingSet scratch;
    WorkingSet* ws = scratch.ws;

    // Outside retry mode a taken port gives way to the next one.
    ws->Port = 49400 | PortHold;
    EXPECT_EQ(ConnectPort(ws), 0);
    EXPECT_GT(CurrentPort(ws), 49400u);
    EXPECT_TRUE(Connects(CurrentPort(ws)));
    close(ws->ListenSocket);

    // In retry mode the held port is tried five times a second apart, then
    // the first free port of the agent range is taken.
    auto begin = std::chrono::steady_clock::now();
    ws->Port = 49400 | PortHold | PortBindWithRetries;
    EXPECT_EQ(ConnectPort(ws), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(4500));
    EXPECT_GT(CurrentPort(ws), 49400u);
    EXPECT_EQ(ws->Port & PortBindWithRetries, 0u);
    close(ws->ListenSocket);
}

}  // namespace
