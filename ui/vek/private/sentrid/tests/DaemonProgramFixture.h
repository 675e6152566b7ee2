// The sentrid program run as a user runs it, from a program directory of
// its own, in private PID, mount and network namespaces (each test runs
// itself again inside them, as their first process, so that the daemon's
// processes are the only ones of this program there and the daemon, once
// its parent left, is the test's child).
#pragma once

#include "testsupport/PrivateNamespaces.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/RunProgram.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Requirements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace daemontest {

namespace fs = std::filesystem;

const std::string binDirectory = SENTRID_BIN_DIR;
// The daemon's HTTPS address.
const std::string serverUrl = "https://127.0.0.1:2381";

const std::string starting = "Now starting the Orvane Perceva Diagnostics Web Management daemon\n";
const std::string started = "Orvane Perceva Diagnostics Web Management daemon successfully started\n";
const std::string already = "Orvane Perceva Diagnostics Web Management daemon already running\n";
const std::string stopping = "Now stopping the Orvane Perceva Diagnostics Web Management daemon\n";
const std::string stopped = "Orvane Perceva Diagnostics Web Management daemon successfully stopped\n";
const std::string notRunning = "Orvane Perceva Diagnostics Web Management daemon not running\n";

inline std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One ACL record as the server stores it: its size, flags, then name,
// group (the name) and description (64 bytes each), the password hash and
// the check text (33 each), the hashes given as the MD5 texts they are: of
// "name:password" and of "name:group:description:hash".
inline std::string AclRecord(const std::string& name, const std::string& hash, const std::string& check) {
    std::string record;
    for (uint32_t word : {266u, 0u})
        record.append(reinterpret_cast<const char*>(&word), sizeof word);
    for (const auto& [text, width] :
         {std::pair<std::string, size_t>{name, 64}, {name, 64}, {"", 64}, {hash, 33}, {check, 33}})
        record += text + std::string(width - text.size(), '\0');
    return record;
}

// What one request of a browser at `address` got: its status, its cookie
// (or the one it sent, when the reply set none) and the whole answer, its
// header lines first.
struct BrowserReply {
    std::string status;
    std::string cookie;
    std::string text;
};

// A request to the daemon's HTTPS address from the browser at `address`
// with its cookie, posting `body` when given, with further header lines.
inline BrowserReply SendFrom(const std::string& address, const std::string& path, const std::string& cookie = "",
                             const std::string& body = "", const std::vector<std::string>& headers = {}) {
    std::vector<std::string> arguments = {"-sk", "--max-time", "60", "-D", "-", "--interface", address};
    // Without headers of its own the request is a program's that proves
    // itself with the Origin of the server.
    for (const std::string& header : headers.empty() ? std::vector<std::string>{"Origin: " + serverUrl} : headers)
        arguments.insert(arguments.end(), {"-H", header});
    if (!cookie.empty())
        arguments.insert(arguments.end(), {"-H", "Cookie: " + cookie});
    if (!body.empty())
        arguments.insert(arguments.end(), {"--data-raw", body});
    arguments.push_back(serverUrl + path);
    BrowserReply reply;
    reply.text = RunProgram("/usr/bin/curl", arguments).text;
    std::smatch match;
    if (std::regex_search(reply.text, match, std::regex("^HTTP/1\\.[01] ([0-9]{3}) ")))
        reply.status = match[1];
    reply.cookie =
        std::regex_search(reply.text, match, std::regex("\r\nSet-Cookie: (Tresko-WEXD=[^;\r]*)", std::regex::icase))
            ? std::string(match[1])
            : cookie;
    return reply;
}

template <typename Condition>
bool Within(int seconds, Condition condition) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The processes whose first argument names the program "sentrid" (with an
// argument "-w" when asked for).
inline std::vector<pid_t> SentridProcesses(bool daemonsOnly = false) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0 || pid == getpid())
            continue;
        std::string line = Read("/proc/" + std::to_string(pid) + "/cmdline");
        std::string first = line.substr(0, line.find('\0'));
        bool daemon = line.find(std::string("\0-w\0", 4)) != std::string::npos;
        if (first.size() >= 7 && first.compare(first.size() - 7, 7, "sentrid") == 0 && (daemon || !daemonsOnly))
            found.push_back(pid);
    }
    if (proc)
        closedir(proc);
    return found;
}

class DaemonProgram : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::string program = scratch.File("program");
    std::string root = scratch.File("root");
    std::string base = root + "/var/spool/tresko/wbem";
    EnvironmentChanges extra;
    // Where Run starts the program from.
    std::string caller = scratch.path;

    void SetUp() override {
        if (!PrivateNamespaces::InsideNow())
            return;
        fs::create_directories(program + "/html");
        if (fs::exists(binDirectory + "/html/diagnostics"))
            fs::copy(binDirectory + "/html/diagnostics", program + "/html/diagnostics", fs::copy_options::recursive);
        for (const char* file : {"sentrid", "libtextxml.so"})
            fs::create_symlink(binDirectory + "/" + file, program + "/" + file);
        fs::copy_file(binDirectory + "/supportedsystems.dat", program + "/supportedsystems.dat");
    }
    void TearDown() override {
        if (!PrivateNamespaces::InsideNow())
            return;
        for (pid_t pid : SentridProcesses())
            kill(pid, SIGKILL);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    // The server's own pages beside the diagnostics (login, options,
    // passwords), and the local browser as the administrator, as ./run.sh
    // gives it; `mainLines` go into the main ini file when given.
    void ServeOwnPagesToLocalAdministrator(const std::string& mainLines = "") {
        for (const auto& entry : fs::directory_iterator(binDirectory + "/html"))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), program + "/html/" + entry.path().filename().string(),
                              fs::copy_options::overwrite_existing);
        std::string homepage = base + "/homepage";
        fs::create_directories(homepage);
        std::ofstream(homepage + "/tzkwexdx.ini", std::ios::binary)
            << "[WEXDConfiguration]\r\nLocalAccessEnabled=true\r\nLocalAccessType=Administrator\r\n";
        if (!mainLines.empty())
            std::ofstream(homepage + "/tzkwexd.ini", std::ios::binary) << "[WEXDConfiguration]\r\n" << mainLines;
    }

    // The scripted engine as the program's engine, answering as told.
    void UseScriptedEngine(const std::string& script) {
        fs::create_symlink(SCRIPTED_ENGINE, program + "/libjvri.so");
        std::ofstream(program + "/scriptedengine.xml") << script;
    }
    // The daemon started ("-w") with the scripted engine done at once and
    // the server's own pages served to the local administrator, once it
    // runs and `ready` holds (waited for).
    template <typename Condition>
    void StartServingDaemon(Condition ready) {
        UseScriptedEngine("<script percentComplete='100'/>");
        ServeOwnPagesToLocalAdministrator();
        ChildResult start = Run({"-w"});
        ASSERT_EQ(start.exitCode, 0) << start.err;
        ASSERT_GT(Daemon(), 0);
        ASSERT_TRUE(Within(60, ready));
    }
    EnvironmentChanges Settings() const {
        EnvironmentChanges settings = {{"SENTRID_ROOT", root},
                                       {"SENTRID_STATE_DIR", scratch.File("state")},
                                       {"SENTRID_MACHINE", binDirectory + "/machines/default"},
                                       {"SENTRID_WEB_BASE", std::nullopt},
                                       {"SENTRID_DEBUG_CONSOLE", std::string()},
                                       {"QUILLON", std::nullopt},
                                       {"FACTORY", std::nullopt},
                                       {"SENTRID_CD", std::nullopt},
                                       {"SENTRID_REQUIRE", std::nullopt},  // the harness's own
                                       {"SENTRID_WEB_CLIENT_READ_TIMEOUT", std::string("20")},
                                       {"ASAN_OPTIONS", std::string("detect_leaks=0")}};
        for (const auto& change : extra)
            settings[change.first] = change.second;
        return settings;
    }
    ChildResult Run(const std::vector<std::string>& arguments) {
        std::vector<std::string> all = {program + "/sentrid"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        all.push_back("anysystem");
        return RunChild(program + "/sentrid", all, caller, Settings(), scratch.path);
    }
    // The daemon: the one process of the program left once "-w" returned.
    // The one running daemon now, or 0: a daemon's survey child (a fork,
    // "-w" too) is not counted.
    pid_t CurrentDaemon() {
        std::vector<pid_t> processes = SentridProcesses(true);
        std::vector<pid_t> daemons;
        for (pid_t pid : processes) {
            std::string stat = Read("/proc/" + std::to_string(pid) + "/stat");
            std::string::size_type end = stat.rfind(')');
            pid_t parent = end == std::string::npos ? 0 : std::atoi(stat.c_str() + end + 4);
            if (std::find(processes.begin(), processes.end(), parent) == processes.end())
                daemons.push_back(pid);
        }
        return daemons.size() == 1 ? daemons[0] : 0;
    }
    // The one running daemon, waited for (one just stopped may still be
    // ending); 0 when there is not exactly one within the wait.
    pid_t Daemon() {
        pid_t daemon = 0;
        Within(30, [&] { return (daemon = CurrentDaemon()) > 0; });
        return daemon;
    }
    std::string EventLog() { return Read(program + "/html/diagnostics/eventlog.js"); }
    // Waits for the daemon (the test's child now) to end; its wait status.
    int WaitForEnd(pid_t daemon) {
        int status = -1;
        Within(60, [&] { return waitpid(daemon, &status, WNOHANG) == daemon; });
        return status;
    }
};

#define RUN_INSIDE_NAMESPACES()                                                               \
    do {                                                                                      \
        switch (PrivateNamespaces::Outcome(scratch)) {                                        \
        case PrivateNamespaces::Inside: break;                                                \
        case PrivateNamespaces::Unavailable: SKIP_FOR_WANT_OF("namespaces", "no private PID namespace here"); \
        case PrivateNamespaces::Done: return;                                                 \
        }                                                                                     \
    } while (0)

}  // namespace daemontest
