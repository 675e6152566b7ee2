// The master and agent roles: client requests between instances, the
// control requests of the built-in extension, the master's registry
// clean-up, and server processes that register and take the master's place.
#include "webserver/roles/ClientRequestSeam.h"
#include "testsupport/webserver/ChildProcess.h"
#include "testsupport/webserver/ClientTestSupport.h"
#include "webserver/client/HttpClient.h"
#include "webserver/roles/ServerConfiguration.h"
#include "testsupport/webserver/RoleServerProcess.h"
#include "testsupport/webserver/ScriptedPeer.h"
#include "testsupport/webserver/TextFile.h"
#include "webserver/core/ConfigurationFile.h"
#include "webserver/core/UniqueNames.h"
#include "testsupport/webserver/ServerFixture.h"
#include "testsupport/webserver/TestCertificates.h"
#include "testsupport/ScopedEnv.h"
#include "webserver/tls/TlsContexts.h"
#include "webserver/tls/TrustedCertificates.h"
#include "webserver/core/WebServicesSeam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>
#include <iostream>
#include <mutex>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

using States = std::vector<uint32_t>;

// The states with repeats of one state in a row taken as one.
States Distinct(const States& states) {
    States distinct;
    for (uint32_t s : states)
        if (distinct.empty() || distinct.back() != s)
            distinct.push_back(s);
    return distinct;
}

class RolesTest : public ServerTest {
protected:
    WorkingSet* master = nullptr;
    WorkingSet* other = nullptr;  // agent-only: it never registers, binds 49501 and up

    void StartBoth() {
        master = Start();
        ASSERT_NE(master, nullptr);
        ASSERT_TRUE(IsMaster(master));
        WEXOStartupInfo second = MakeInfo("diag_vek_get");
        second.Flags |= StartupAgentOnly;
        other = Start(second);
        ASSERT_NE(other, nullptr);
        ASSERT_TRUE(Eventually([] { return Connects(2381); }));
    }
};

TEST_F(RolesTest, RequestToAnotherInstanceReportsEveryState) {
    StartBoth();
    ClientRecorder recorder;
    // Plain HTTP to the master answers with its page that leads to HTTPS.
    WEXOClientGetUrl(other, "http://127.0.0.1:2301/test/a", RecordClientState, &recorder);
    EXPECT_EQ(recorder.status, 200u);
    EXPECT_EQ(Distinct(recorder.states), (States{0, 19, 1, 16, 2, 3, 4, 5, 6, 8, 10, 11, 13, 14}));
}

TEST_F(RolesTest, MastersCertificateNamesItsHostNotTheAddressAsked) {
    StartBoth();
    ClientRecorder recorder;
    recorder.answers[ClientStateCertificateNameMismatch] = 0;
    WEXOClientGetUrl(other, "https://127.0.0.1:2381/", RecordClientState, &recorder);
    EXPECT_EQ(recorder.states, (States{0, 19, 22, 23, 26}));
}

TEST_F(RolesTest, ControlRequestsAnswerByExactNameAndNewerVersion) {
    StartBoth();
    EXPECT_EQ(VerifyWithProxy(other, 2301, "sentrid"), 5);
    EXPECT_EQ(VerifyWithProxy(other, 2301, "SENTRID"), 0);
    // The name is one query value: it cannot carry a second one.
    EXPECT_EQ(VerifyWithProxy(other, 2301, "x&Name=sentrid"), 0);
    // A name with blanks and a colon, as the diagnostics name their server,
    // goes out encoded and is found.
    std::string name = master->StartupInfo->WEXOName;
    std::snprintf(master->StartupInfo->WEXOName, sizeof master->StartupInfo->WEXOName, "%s", "Name: a b");
    EXPECT_EQ(VerifyWithProxy(other, 2301, "Name: a b"), 5);
    EXPECT_EQ(VerifyWithProxy(other, 2301, "Name: a"), 0);
    std::snprintf(master->StartupInfo->WEXOName, sizeof master->StartupInfo->WEXOName, "%s", name.c_str());
    for (const char* version : {"5.94.0.1", "5.93.9.9", "4.99.99.99"}) {
        int status = 0;
        EXPECT_TRUE(WexoProxyGet(other, 2301, (std::string("/Proxy/Reconnect?Version=") + version).c_str(), &status));
        EXPECT_EQ(status, 400) << version;
    }
    // A newer version is asked to reconnect: the agent-only instance takes it.
    int status = 0;
    unsigned port = CurrentPort(other);
    EXPECT_TRUE(WexoProxyGet(master, port, "/Proxy/Reconnect?Version=5.94.0.2", &status));
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(Eventually([&] { return CurrentPort(other) != port && Connects(CurrentPort(other)); }));
    // A port nobody holds: the request never starts.
    EXPECT_FALSE(WexoProxyGet(master, 49599, "/Proxy/Verify?Name=x", &status));
}

// References put straight into a registry, duplicates included.
void AddReference(WorkingSet* ws, const char* name, unsigned port) {
    WEXOIsapiReference* r = static_cast<WEXOIsapiReference*>(
        TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(WEXOIsapiReference), "test", __LINE__));
    r->Size = sizeof *r;
    std::snprintf(r->Name, sizeof r->Name, "%s", name);
    std::snprintf(r->HostInetPort, sizeof r->HostInetPort, "%u", port);
    std::snprintf(r->Redirect, sizeof r->Redirect, "/Proxy/127_0_0_1/%u", port);
    WEXOIsapiReference** last = &ws->Extensions;
    while (*last)
        last = &(*last)->Next;
    *last = r;
}

// At a configuration the master reloads the other instances' records: one
// that an older version wrote (no magic word, or the versions 1.21 and
// 1.31) at once, without a verify request to its port; one of this version
// only when its owner answers /Proxy/Verify (here it answers 404).
TEST_F(ServerTest, OldVersionRecordsAreReloadedWithoutAVerifyRequest) {
    WorkingSet* ws = Start();
    ASSERT_NE(ws, nullptr);
    auto exFile = [this](uint32_t id) {
        char name[8];
        return scratch.File(std::string("EX") + EncodeBase32(id, name, 6) + ".CFG");
    };
    const std::string own = exFile(ws->ConfigurationId);
    ASSERT_EQ(access(own.c_str(), F_OK), 0) << own;
    const struct {
        const char* what;
        uint32_t magic, major, minor;
        bool reloaded;
    } cases[] = {
        {"no magic word", 0, 0, 0, true},
        {"version 1.21", ConfigurationMagic, 1, 21, true},
        {"version 1.31", ConfigurationMagic, 1, 31, true},
        {"this version", ConfigurationMagic, 5, 94, false},
    };
    uint32_t id = 0x1234560;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer owner("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        ++id;
        // The other instance's extension file: a copy of this one's.
        std::string text = ReadTextFile(own);
        ASSERT_FALSE(text.empty());
        WriteAgedFile(exFile(id), text);
        // Its record, after the records of the configuration file.
        WEXORecord record = {};
        record.Size = sizeof record;
        std::snprintf(record.WEXOName, sizeof record.WEXOName, "other%u", id);
        record.ConfigurationId = id;
        record.Port = owner.port;
        record.RecordMagic = c.magic;
        record.MajorVersion = c.major;
        record.MinorVersion = c.minor;
        // Under the file's section, so that no write of the server's comes between.
        OSCriticalSection(SectionConfigurationFile, "test", __LINE__);
        std::string configuration = ReadTextFile(scratch.File("TZKWEXD.CFG"));
        size_t end = sizeof(WEXDHeader);
        while (end + 4 <= configuration.size()) {
            uint32_t size = 0;
            std::memcpy(&size, configuration.data() + end, 4);
            if (size == 0)
                break;
            end += size;
        }
        configuration.resize(std::min(end, configuration.size()));
        configuration.append(reinterpret_cast<const char*>(&record), sizeof record);
        WriteAgedFile(scratch.File("TZKWEXD.CFG"), configuration);
        OSEndCriticalSection(SectionConfigurationFile, "test", __LINE__);

        int status = 0;
        TzkWexoConfigureHTTPServer(ws, 0, &status);
        EXPECT_EQ(status, 0);
        bool reloaded = false;
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        for (const WEXOIsapiReference* r = ws->Extensions; r; r = r->Next)
            reloaded = reloaded || std::string(r->HostInetPort) == std::to_string(owner.port);
        OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
        EXPECT_EQ(reloaded, c.reloaded);
        bool verifyAsked = false;
        for (const std::string& request : owner.Requests())
            verifyAsked = verifyAsked || request.find("/Proxy/Verify?Name=other") != std::string::npos;
        if (c.reloaded) {
            EXPECT_FALSE(verifyAsked);
            EXPECT_EQ(owner.Connections(), 0);
        }
    }
}

// The times a line of the text holds `line`.
size_t Count(const std::string& text, const std::string& line) {
    size_t found = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++found;
    return found;
}

// What holds the WBEM port, answering by a table that the test changes:
// each request gets the reply of the first row whose path its request
// line holds, 404 without one; it keeps the request lines it read.
class ChangingWebServer : public HeldPort {
public:
    using Replies = std::vector<std::pair<std::string, std::string>>;
    ChangingWebServer(unsigned port, Replies first) : HeldPort(port), replies(std::move(first)) {
        if (held)
            answering = std::thread([this] { Answer(); });
    }
    ~ChangingWebServer() {
        stop = true;
        if (answering.joinable())
            answering.join();
    }
    ChangingWebServer(const ChangingWebServer&) = delete;
    ChangingWebServer& operator=(const ChangingWebServer&) = delete;

    void Reply(Replies next) {
        std::lock_guard<std::mutex> hold(lock);
        replies = std::move(next);
    }
    // How many requests asked for a path that holds `path`.
    int Asked(const std::string& path) {
        std::lock_guard<std::mutex> hold(lock);
        int asked = 0;
        for (const std::string& line : lines)
            asked += line.find(path) != std::string::npos ? 1 : 0;
        return asked;
    }

private:
    void Answer() {
        while (!stop) {
            pollfd waiting = {fd, POLLIN, 0};
            if (poll(&waiting, 1, 50) != 1)
                continue;
            int connection = accept(fd, nullptr, nullptr);
            if (connection < 0)
                continue;
            std::string request;
            char buffer[4096];
            pollfd reading = {connection, POLLIN, 0};
            while (request.find("\r\n\r\n") == std::string::npos && !stop) {
                if (poll(&reading, 1, 50) != 1)
                    continue;
                ssize_t n = recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            std::string line = request.substr(0, request.find("\r\n"));
            std::string reply = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            {
                std::lock_guard<std::mutex> hold(lock);
                lines.push_back(line);
                for (const auto& row : replies)
                    if (line.find(row.first) != std::string::npos) {
                        reply = row.second;
                        break;
                    }
            }
            (void)send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(connection);
        }
    }
    std::mutex lock;
    Replies replies;
    std::vector<std::string> lines;
    std::atomic<bool> stop{false};
    std::thread answering;
};

// A port that another program holds: a small web server of its own that
// answers every request "404 Not Found" at once, so that the server's
// client finds no instance of this installation there.
class OtherWebServer : public ChangingWebServer {
public:
    explicit OtherWebServer(unsigned port) : ChangingWebServer(port, {}) {}
};

const std::string wbemPortHeld =
    "Port 2301 is held by another program: no page is served (neither HTTP nor HTTPS on port 2381) until it is "
    "free; the server waits on port 49400 and takes port 2301 then.";
const std::string wbemPortFree = "Port 2301 is free again: the pages are served there, and HTTPS on port 2381.";
// What holds the port is a process of this installation's user (these
// tests' own) that does not answer: a busy master.
const std::string wbemPortBusy =
    "Port 2301 is held by a server of this installation that does not answer: no page is served (neither HTTP nor "
    "HTTPS on port 2381) until it answers or the port is free; the server waits on port 49400 and registers with it "
    "or takes port 2301 then.";

// The WBEM port held by another program: the instance waits on an agent
// port, which serves a browser nothing (an agent serves what its master
// forwards), and says so on the standard error, once. (An agent of a
// master of this installation is what the roles are made for, and is told
// nothing: ServerTest.SecondInstanceIsAnAgent...)
TEST_F(ServerTest, AStartTellsWhichPortAnotherProgramHoldsAndThatNoPageIsServed) {
    OtherWebServer wbem(2301);
    ASSERT_TRUE(wbem.held);
    testing::internal::CaptureStderr();
    WorkingSet* ws = Start();
    std::string error = testing::internal::GetCapturedStderr();
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(CurrentPort(ws), 49400u);
    EXPECT_TRUE(Connects(49400));
    EXPECT_FALSE(Connects(2381));
    EXPECT_EQ(Count(error, wbemPortHeld), 1u) << error;
    // What the line says: a browser's request to the agent port gets no page.
    CommandResult page = RunCommand("curl -s --max-time 20 -w '[%{http_code}]' http://127.0.0.1:49400/");
    EXPECT_EQ(page.output.find("<"), std::string::npos) << page.output;
}

// The WBEM port held by a process of this installation's user that takes
// connections and never answers (a listening socket nobody accepts on: the
// system completes them), as a busy master would. The start asks that port
// one question, which waits seconds and not the client's read limit, and
// nothing more (no reconnect, no binding with retries); it tells the port
// at once, as held by a server of this installation that does not answer. Once the port is free the instance
// takes it and says so, once.
TEST_F(ServerTest, AWbemPortHeldByAProgramThatNeverAnswersIsToldAtOnceAndItsReturnToo) {
    SetClientTimeouts({10000, 60000});
    auto wbem = std::make_unique<HeldPort>(2301);
    ASSERT_TRUE(wbem->held);
    testing::internal::CaptureStderr();
    auto begun = std::chrono::steady_clock::now();
    WorkingSet* ws = Start();
    auto took = std::chrono::steady_clock::now() - begun;
    std::string error = testing::internal::GetCapturedStderr();
    ASSERT_NE(ws, nullptr);
    // The question's 5 s, well below the read limit.
    EXPECT_LT(took, std::chrono::seconds(40)) << "the start waited the client's read limit";
    EXPECT_EQ(CurrentPort(ws), 49400u);
    EXPECT_EQ(Count(error, wbemPortBusy), 1u) << error;
    EXPECT_EQ(Count(error, wbemPortHeld), 0u) << error;
    // The connections the start made to the held port wait in its queue.
    int asked = 0;
    fcntl(wbem->fd, F_SETFL, O_NONBLOCK);
    for (int connection; (connection = accept(wbem->fd, nullptr, nullptr)) >= 0; ++asked)
        close(connection);
    EXPECT_EQ(asked, 1);

    testing::internal::CaptureStderr();
    wbem.reset();
    // The line comes with the configuration that made the instance master,
    // which then counts it as told.
    bool master = Eventually([&] {
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        bool told = ws->WbemPortHeldTold != 0;
        OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
        return IsMaster(ws) && !told;
    });
    EXPECT_TRUE(Connects(2301));
    EXPECT_TRUE(Connects(2381));
    error = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(master);
    EXPECT_EQ(Count(error, wbemPortFree), 1u) << error;
    EXPECT_EQ(Count(error, wbemPortHeld), 0u) << error;
}

bool WbemPortTakenForForeign(WorkingSet* ws) {
    OSCriticalSection(SectionWorkingSet, "test", __LINE__);
    bool foreign = ws->WbemPortForeign != 0;
    OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
    return foreign;
}

// A master of this installation that is busy when an instance starts
// (it answers the version request 503) is told as such, and taken for no
// master only until it answers: the agent asks it the version again on its later
// passes, asking nothing else while it is busy; once it answers 200 the
// agent says so, once, asks it to reconnect and registers with it.
TEST_F(ServerTest, AWbemPortHolderThatAnswersAsAMasterLaterTakesTheAgentsRegistration) {
    const std::string busy = "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n";
    const std::string ok = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
    const std::string olderVersion = "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    const std::string answers = "Port 2301 answers as this installation's server: this instance registers with it.";
    ChangingWebServer wbem(2301, {{"/", busy}});
    ASSERT_TRUE(wbem.held);
    testing::internal::CaptureStderr();
    WorkingSet* ws = Start();
    if (!ws) {
        testing::internal::GetCapturedStderr();
        FAIL() << "no start";
    }
    EXPECT_EQ(CurrentPort(ws), 49400u);
    // The start's question and two later passes' ones.
    bool askedAgain = Eventually([&] { return wbem.Asked("/Proxy/Version") >= 2; });
    bool foreign = WbemPortTakenForForeign(ws);
    int otherRequests = wbem.Asked("/") - wbem.Asked("/Proxy/Version");

    wbem.Reply({{"/Proxy/Version", ok}, {"/Proxy/Reconnect?Version=", olderVersion}, {"/Proxy/Registration", ok}});
    bool registered = Eventually([&] { return Registered(ws) && !WbemPortTakenForForeign(ws); });
    std::string error = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(askedAgain);
    EXPECT_TRUE(foreign);
    EXPECT_EQ(otherRequests, 0);
    EXPECT_TRUE(registered);
    EXPECT_EQ(Count(error, wbemPortBusy), 1u) << error;
    EXPECT_EQ(Count(error, answers), 1u) << error;
    EXPECT_EQ(Count(error, wbemPortFree), 0u) << error;
    EXPECT_GE(wbem.Asked("/Proxy/Reconnect?Version="), 1);
    EXPECT_GE(wbem.Asked("/Proxy/Registration"), 1);
    EXPECT_EQ(CurrentPort(ws), 49400u);
    EXPECT_FALSE(IsMaster(ws));
}

// The HTTPS port held by another program: the master serves HTTP and says
// once, however often it configures itself, that HTTPS is not served; once
// the port is free a configuration serves it and says so.
TEST_F(ServerTest, AHeldHttpsPortIsToldOnceAndItsReturnToo) {
    const std::string held = "Port 2381 is held by another program: HTTPS is not served, only HTTP on port 2301.";
    const std::string free = "Port 2381 is free again: HTTPS is served there.";
    // Each configuration tries the held port for two seconds: the master's
    // registration with itself waits for it.
    SetClientTimeouts({2000, 10000});
    auto port = std::make_unique<HeldPort>(2381);
    ASSERT_TRUE(port->held);
    testing::internal::CaptureStderr();
    WorkingSet* ws = Start();  // a start and the master's registration with itself: two configurations
    std::string error = testing::internal::GetCapturedStderr();
    ASSERT_NE(ws, nullptr);
    EXPECT_TRUE(IsMaster(ws));
    EXPECT_TRUE(Connects(2301));
    EXPECT_EQ(Count(error, held), 1u) << error;
    EXPECT_EQ(Count(error, free), 0u) << error;

    port.reset();
    testing::internal::CaptureStderr();
    int status = 0;
    TzkWexoConfigureHTTPServer(ws, 0, &status);
    bool serves = Eventually([] { return Connects(2381); });
    error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(serves);
    EXPECT_EQ(Count(error, free), 1u) << error;
    EXPECT_EQ(Count(error, held), 0u) << error;
}

TEST(RegistryCleanUp, EachAgentPortKeepsItsRootAndOneOtherExtension) {
    ScratchDir scratch;
    ScratchWorkingSet scratchSet;
    WorkingSet* ws = scratchSet.ws;
    std::snprintf(ws->StartupInfo->WBEMDirectory, sizeof ws->StartupInfo->WBEMDirectory, "%s", scratch.path.c_str());
    // Five neighbouring ports: all but the fourth held here, the fourth free.
    // The block is chosen at run time, since other processes may hold ports.
    std::vector<std::unique_ptr<HeldPort>> held;
    unsigned base = 0;
    for (unsigned candidate = 49400; candidate < 49600 && base == 0; candidate += 10) {
        held.clear();
        for (unsigned offset : {1u, 2u, 3u, 5u}) {
            held.emplace_back(new HeldPort(candidate + offset));
            if (!held.back()->held)
                break;
        }
        if (held.size() == 4 && held.back()->held && HeldPort(candidate + 4).held)
            base = candidate;
    }
    ASSERT_NE(base, 0u) << "no free block of five ports";
    auto port = [base](unsigned offset) { return std::to_string(base + offset); };
    struct Entry {
        const char* name;
        unsigned offset;
    } entries[] = {
        {"/", 1}, {"/a", 1},           {"/a", 1},            // three for one port: all go
        {"/", 2}, {"/diagnostics", 2},                       // a root and one other: kept
        {"/", 3}, {"/x", 3},           {"/y", 3}, {"/", 3},  // duplicates go, then two are kept
        {"/", 4},                                            // nobody holds the port
        {"/", 5},                                            // a root alone
    };
    for (const Entry& e : entries)
        AddReference(ws, e.name, base + e.offset);
    EXPECT_TRUE(cleanUpIsapiList(ws));
    std::vector<std::string> kept;
    for (const WEXOIsapiReference* r = ws->Extensions; r; r = r->Next)
        kept.push_back(std::string(r->Name) + " " + r->HostInetPort);
    EXPECT_EQ(kept,
              (std::vector<std::string>{"/ " + port(2), "/diagnostics " + port(2), "/ " + port(3), "/x " + port(3)}));
    EXPECT_FALSE(cleanUpIsapiList(ws));
}

// With no descriptor left, the clean-up cannot test a port; it must not
// take the live instance's entries for ghosts and free them under the
// requests that hold them (their entry point would read as null).
TEST(RegistryCleanUp, WithoutDescriptorsTheLiveEntriesStay) {
    ScratchDir scratch;
    ScratchWorkingSet scratchSet;
    WorkingSet* ws = scratchSet.ws;
    std::snprintf(ws->StartupInfo->WBEMDirectory, sizeof ws->StartupInfo->WBEMDirectory, "%s", scratch.path.c_str());
    std::unique_ptr<HeldPort> held;
    unsigned port = 0;
    for (unsigned candidate = 49600; candidate < 49700 && port == 0; ++candidate) {
        held.reset(new HeldPort(candidate));
        if (held->held)
            port = candidate;
    }
    ASSERT_NE(port, 0u) << "no free port";
    AddReference(ws, "/", port);
    AddReference(ws, "/diagnostics", port);
    WEXOIsapiReference* inUse = ws->Extensions->Next;
    inUse->HttpExtensionProc = [](EXTENSION_CONTROL_BLOCK*) -> uint32_t { return 1; };
    ChildResult child = RunInChild([&] {
        int lowest = dup(0);
        close(lowest);
        struct rlimit before, none;
        getrlimit(RLIMIT_NOFILE, &before);
        none = before;
        none.rlim_cur = static_cast<rlim_t>(lowest);
        setrlimit(RLIMIT_NOFILE, &none);
        bool removed = cleanUpIsapiList(ws);
        setrlimit(RLIMIT_NOFILE, &before);
        std::string failures;
        if (removed)
            failures += "entries were removed\n";
        if (!inUse->HttpExtensionProc)
            failures += "the entry a request holds lost its entry point\n";
        int count = 0;
        for (const WEXOIsapiReference* r = ws->Extensions; r; r = r->Next)
            ++count;
        if (count != 2)
            failures += "entries left: " + std::to_string(count) + "\n";
        std::cout << failures;
        return failures.empty() ? 0 : 1;
    });
    EXPECT_EQ(child.exitCode, 0) << child.output;
}

TEST(ServerProcesses, SecondProcessIsAnAgentThatRegistersAndTakesOverFromAKilledMaster) {
    ScratchDir scratch;
    ServerProcess first(scratch.path, "first");
    ASSERT_TRUE(first.Reported("port 2301")) << first.Output();
    // The master's one search for orphaned agents comes first, so that the
    // agent keeps the port it takes.
    ASSERT_TRUE(first.Reported("orphans checked")) << first.Output();

    ServerProcess second(scratch.path, "second");
    ASSERT_TRUE(second.Reported("port 49400")) << second.Output();
    EXPECT_TRUE(second.Reported("registered")) << second.Output();
    EXPECT_TRUE(first.Reported("extension / 49400")) << first.Output();
    EXPECT_TRUE(first.Reported("extension /test 49400")) << first.Output();

    first.End(SIGKILL);
    EXPECT_TRUE(second.Reported("port 2301")) << second.Output();
    // Its extensions now name the master's port, and it serves HTTPS.
    EXPECT_TRUE(second.Reported("extension /test 2301")) << second.Output();
    EXPECT_TRUE(Eventually([] { return Connects(2381); }));
}

// The master's trusted certificates change: the agent process on 49400 is
// told and rebuilds its client context from the master's CA file.
TEST_F(RolesTest, AgentProcessRebuildsItsClientContextWhenTheMastersTrustListChanges) {
    master = Start();
    ASSERT_NE(master, nullptr);
    ASSERT_TRUE(IsMaster(master));
    ASSERT_TRUE(Eventually([] { return Connects(2381); }));
    // The master's one search for orphaned agents comes first, so that the
    // agent keeps the port it takes.
    ASSERT_TRUE(Eventually([this] {
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        bool done = master->OrphanCountdown < 0;
        OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
        return done;
    }));
    ServerProcess agent(scratch.path, "agent");
    ASSERT_TRUE(agent.Reported("port 49400")) << agent.Output();
    ASSERT_TRUE(agent.Reported("registered")) << agent.Output();
    ASSERT_TRUE(Eventually([this] { return FindIsapiByUrl(master, "/test") != nullptr; }));
    EXPECT_TRUE(agent.Reported("client CAs 0")) << agent.Output();

    TestPem first = MakeTestCertificate(2048, EVP_sha256(), "first-server", "Management");
    WriteTestFile(scratch.File("first.pem"), first.certificate);
    ASSERT_EQ(AddTrustedCertificate(master, scratch.File("first.pem").c_str(), 1), TrustAdded);
    InitializeClientSSLContext(master);
    EXPECT_TRUE(agent.Reported("client CAs 1")) << agent.Output();

    TestPem second = MakeTestCertificate(2048, EVP_sha256(), "second-server", "Management");
    WriteTestFile(scratch.File("second.pem"), second.certificate);
    ASSERT_EQ(AddTrustedCertificate(master, scratch.File("second.pem").c_str(), 1), TrustAdded);
    InitializeClientSSLContext(master);
    EXPECT_TRUE(agent.Reported("client CAs 2")) << agent.Output();
}

TEST(ServerProcesses, ASecondStartOfALiveNameFailsAndTheFirstKeepsServing) {
    using std::chrono::seconds;
    // A name with blanks, a colon and the query's own characters must be
    // recognised as well: cut at its first blank it never matched, and the
    // second process took the first one's record and, with it, its port.
    for (const char* name : {"same", "Marketing Name: Two+Three & x=1 %41"}) {
        ScratchDir scratch;
        // The first writes a line at the start of each scheduler pass.
        const std::string trace = scratch.File("first.trace");
        std::unique_ptr<ServerProcess> started;
        {
            ScopedEnv passes("ROLE_SERVER_TRACE", trace);
            started = std::make_unique<ServerProcess>(scratch.path, name);
        }
        ServerProcess& first = *started;
        ASSERT_TRUE(first.Reported("port 2301")) << name << first.Output();
        ASSERT_TRUE(first.Reported("registered")) << name << first.Output();
        {
            ServerProcess second(scratch.path, name);
            EXPECT_TRUE(second.Reported("start failed 5", seconds(60))) << name << second.Output();
        }
        // The first registers again as it would after a change, and keeps
        // its port and both listeners: seen once it has made a whole
        // scheduler pass since (two more have begun).
        auto passes = [&trace] {
            std::string text = ReadTextFile(trace);
            size_t count = 0;
            for (size_t at = text.find("wakes up"); at != std::string::npos; at = text.find("wakes up", at + 1))
                ++count;
            return count;
        };
        const size_t before = passes();
        EXPECT_TRUE(Eventually([&] { return passes() >= before + 2; }, seconds(60))) << name << ReadTextFile(trace);
        EXPECT_EQ(first.Output().find("\nport ", first.Output().find("\nport 2301") + 1), std::string::npos)
            << name << first.Output();
        for (const char* url : {"http://127.0.0.1:2301/test/a", "https://127.0.0.1:2381/test/a"}) {
            CommandResult result =
                RunCommand(std::string("curl -s -k --max-time 20 -o /dev/null -w '%{http_code}' ") + url);
            EXPECT_NE(result.output, "000") << name << url;
        }
    }
}

}  // namespace
