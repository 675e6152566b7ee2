// The web daemon as a user runs it: "sentrid -w" and "-k" from a program
// directory of its own, in private PID, mount and network namespaces (each
// test runs itself again inside them, as their first process, so that the
// daemon's processes are the only ones of this program there and the
// daemon, once its parent left, is the test's child). The start and its
// report, "already running", the stop through the exit page, the signals,
// the local-access keys of the ini file, survey-only discovery and the
// boot CD's stop steps.
#include "PrivateNamespaces.h"
#include "ProgramRun.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string binDirectory = SENTRID_BIN_DIR;

const std::string starting = "Now starting the Orvane Perceva Diagnostics Web Management daemon\n";
const std::string started = "Orvane Perceva Diagnostics Web Management daemon successfully started\n";
const std::string already = "Orvane Perceva Diagnostics Web Management daemon already running\n";
const std::string stopping = "Now stopping the Orvane Perceva Diagnostics Web Management daemon\n";
const std::string stopped = "Orvane Perceva Diagnostics Web Management daemon successfully stopped\n";
const std::string notRunning = "Orvane Perceva Diagnostics Web Management daemon not running\n";

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
std::vector<pid_t> SentridProcesses(bool daemonsOnly = false) {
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

    // The scripted engine as the program's engine, answering as told.
    void UseScriptedEngine(const std::string& script) {
        fs::create_symlink(SCRIPTED_ENGINE, program + "/libjvri.so");
        std::ofstream(program + "/scriptedengine.xml") << script;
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
        return RunChild(program + "/sentrid", all, scratch.path, Settings(), scratch.path);
    }
    // The daemon: the one process of the program left once "-w" returned.
    pid_t Daemon() {
        std::vector<pid_t> processes = SentridProcesses(true);
        return processes.size() == 1 ? processes[0] : 0;
    }
    std::string EventLog() { return Read(program + "/html/diagnostics/eventlog.js"); }
    // Waits for the daemon (the test's child now) to end; its wait status.
    int WaitForEnd(pid_t daemon) {
        int status = -1;
        Within(60, [&] { return waitpid(daemon, &status, WNOHANG) == daemon; });
        return status;
    }
};

#define RUN_INSIDE_NAMESPACES()                                      \
    do {                                                             \
        switch (PrivateNamespaces::Outcome(scratch)) {               \
        case PrivateNamespaces::Inside:                              \
            break;                                                   \
        case PrivateNamespaces::Unavailable:                         \
            GTEST_SKIP() << "no private PID namespace here";         \
        case PrivateNamespaces::Done:                                \
            return;                                                  \
        }                                                            \
    } while (0)

TEST_F(DaemonProgram, StartsOnceAndStopsInOrderThroughTheExitPage) {
    RUN_INSIDE_NAMESPACES();
    // A process of the same name without "-w" is no daemon and is never
    // signalled.
    pid_t decoy = fork();
    if (decoy == 0) {
        execl("/bin/sleep", "sentrid", "300", static_cast<char*>(nullptr));
        _exit(127);
    }
    // A watcher of the generated ini file: it never holds "Anonymous".
    std::atomic<bool> watching{true}, sawAnonymous{false};
    std::thread watcher([&] {
        while (watching) {
            if (Read(base + "/homepage/tzkwexdx.ini").find("Anonymous") != std::string::npos)
                sawAnonymous = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    struct Join {
        std::atomic<bool>& watching;
        std::thread& watcher;
        ~Join() {
            watching = false;
            watcher.join();
        }
    } join{watching, watcher};

    ChildResult start = Run({"-w"});
    EXPECT_EQ(start.exitCode, 0) << start.err;
    EXPECT_EQ(start.out, starting + started);
    pid_t daemon = Daemon();
    ASSERT_GT(daemon, 0);
    struct stat key;
    ASSERT_EQ(stat((base + "/local.key").c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600u);
    EXPECT_EQ(Read(base + "/sentrid.pid"), std::to_string(daemon) + "\n");

    ChildResult second = Run({"-w"});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, already);

    ChildResult stop = Run({"-k"});
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_EQ(stop.out, stopping + stopped);
    int status = WaitForEnd(daemon);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(EventLog().find("Diagnostics Completed"), std::string::npos) << EventLog();
    EXPECT_FALSE(fs::exists(base + "/local.key"));
    EXPECT_FALSE(fs::exists(base + "/sentrid.pid"));
    EXPECT_EQ(waitpid(decoy, nullptr, WNOHANG), 0) << "the decoy was signalled";
    kill(decoy, SIGKILL);
    waitpid(decoy, nullptr, 0);

    // The stop comes before the start when both are asked for.
    ChildResult again = Run({"-k", "-w"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, notRunning);
    EXPECT_FALSE(sawAnonymous);
}

TEST_F(DaemonProgram, AStartThatCannotSucceedEndsTheParentWithOne) {
    RUN_INSIDE_NAMESPACES();
    // No host name resolves, not even the loopback address (an empty hosts
    // file, in this test's mount namespace only, and no network): the
    // server has no host entry and cannot start.
    std::ofstream(scratch.File("hosts")).close();
    ASSERT_EQ(std::system(("mount --bind " + scratch.File("hosts") + " /etc/hosts").c_str()), 0);
    ChildResult start = Run({"-w"});
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_EQ(start.out, starting);
    EXPECT_NE(start.err.find("Failed to startup DiagVekServer!\n"), std::string::npos) << start.err;
    EXPECT_TRUE(Within(30, [this] { return Daemon() == 0; }));
}

TEST_F(DaemonProgram, AChildThatDiesBeforeItsReportEndsTheParentWithOne) {
    RUN_INSIDE_NAMESPACES();
    // Its standard output is a pipe nobody reads: the child's first line
    // ends it with SIGPIPE; the parent writes nothing there.
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    close(channel[0]);
    std::vector<std::string> environment = ChildEnvironment(Settings());
    std::vector<std::string> arguments = {program + "/sentrid", "-w", "anysystem"};
    std::vector<char*> envp = ExecList(environment), argv = ExecList(arguments);
    pid_t parent = fork();
    if (parent == 0) {
        dup2(channel[1], STDOUT_FILENO);
        if (chdir(scratch.path.c_str()) != 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(channel[1]);
    int status = -1;
    ASSERT_TRUE(Within(30, [&] { return waitpid(parent, &status, WNOHANG) == parent; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

TEST_F(DaemonProgram, SurveyOnlyDiscoveryRunsInAChildThatRewritesTheIdentificationFile) {
    RUN_INSIDE_NAMESPACES();
    std::ofstream(program + "/diagconfig.xml") << "<diagConfig><mode surveyOnly='1' envior='online'/></diagConfig>";
    const std::string identification = program + "/idobject.xml";
    // An engine that cannot start: the child gives up and the file keeps
    // its seed.
    UseScriptedEngine("<script initialize='exception'/>");
    ASSERT_EQ(Run({"-w"}).exitCode, 0);
    EXPECT_TRUE(Within(30, [&] { return fs::exists(identification); }));
    EXPECT_TRUE(Within(30, [&] { return Read(program + "/scriptedengine.log").find("Initialize") != std::string::npos; }));
    EXPECT_TRUE(Within(30, [] { return SentridProcesses().size() == 1; }));
    EXPECT_EQ(Read(identification), "<diagOutput type=\"idResult\" percentComplete=\"0\"/>\n");
    ASSERT_EQ(Run({"-k"}).exitCode, 0);

    // An engine at 40 %, then at 100 %: the child writes each reply, then ends.
    std::ofstream(program + "/scriptedengine.xml") << "<script percentComplete='40'/>";
    ASSERT_EQ(Run({"-w"}).exitCode, 0);
    pid_t daemon = Daemon();
    ASSERT_GT(daemon, 0);
    EXPECT_TRUE(Within(30, [&] { return Read(identification).find("percentComplete=\"40\"") != std::string::npos; }))
        << Read(identification);
    std::ofstream(program + "/scriptedengine.xml") << "<script percentComplete='100'/>";
    EXPECT_TRUE(Within(30, [&] { return Read(identification).find("percentComplete=\"100\"") != std::string::npos; }))
        << Read(identification);
    EXPECT_TRUE(Within(30, [] { return SentridProcesses().size() == 1; })) << "the child ended";
    EXPECT_EQ(Read("/proc/" + std::to_string(daemon) + "/maps").find("libjvri.so"), std::string::npos);
    ChildResult stop = Run({"-k"});
    EXPECT_EQ(stop.out, stopping + stopped);
}

TEST_F(DaemonProgram, OnTheDiagnosticsCdTheStopUnmountsEjectsAndRunsTheRebootScript) {
    RUN_INSIDE_NAMESPACES();
    // Stand-ins for the outside programs, first in PATH, and the CD's
    // reboot script under the root prefix: each notes its call.
    std::string tools = scratch.File("tools");
    std::string calls = scratch.File("calls");
    fs::create_directories(tools);
    fs::create_directories(root + "/root/tresko");
    const struct {
        std::string path;
        const char* name;
    } fakes[] = {{tools + "/umount", "umount"}, {tools + "/eject", "eject"}, {root + "/root/tresko/reboot", "reboot"}};
    for (const auto& fake : fakes) {
        std::ofstream(fake.path) << "#!/bin/sh\necho " << fake.name << " \"$@\" >> " << calls << "\n";
        fs::permissions(fake.path, fs::perms::owner_all);
    }
    extra["SENTRID_CD"] = std::string("1");
    extra["PATH"] = tools + ":" + std::getenv("PATH");
    UseScriptedEngine("<script percentComplete='100'/>");
    ASSERT_EQ(Run({"-w"}).exitCode, 0);
    pid_t daemon = Daemon();
    ChildResult stop = Run({"-k"});
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    int status = WaitForEnd(daemon);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Read(calls), "umount " + root + "/mnt/cdrom\neject\nreboot\n");
}

// The signals of a daemon started with debug output.
struct SignalCase {
    const char* name;
    int signalNumber;
    const char* line;      // written to the debug output
    bool endsBySignal;     // else exit code 1
    bool orderlyEnd;       // "Diagnostics Completed" in the event log
};

const SignalCase signalCases[] = {
    {"Term", SIGTERM, "SIGNAL(15): Termination signal\n", true, true},
    {"Interrupt", SIGINT, "SIGNAL(2): Interrupt from keyboard\n", false, true},
    {"Segmentation", SIGSEGV, "SIGNAL(11): Segmentation violation\n", true, false},
};

class DaemonSignals : public DaemonProgram, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(DaemonSignals, EndTheDaemonAsTheyShould) {
    RUN_INSIDE_NAMESPACES();
    const SignalCase& c = GetParam();
    ChildResult start = Run({"-w", "debug"});
    ASSERT_EQ(start.exitCode, 0) << start.err;
    pid_t daemon = Daemon();
    ASSERT_GT(daemon, 0);
    // The daemon's debug output goes where the start's did: the file the
    // runner gave it.
    std::string errors = scratch.File("child.err");
    kill(daemon, c.signalNumber);
    int status = WaitForEnd(daemon);
    if (c.endsBySignal) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signalNumber) << status;
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    }
    std::string debug = Read(errors);
    EXPECT_NE(debug.find(c.line), std::string::npos) << debug;
    if (c.signalNumber == SIGSEGV) {
        EXPECT_NE(debug.find("bt 00: "), std::string::npos) << debug;
    }
    EXPECT_EQ(EventLog().find("Diagnostics Completed") != std::string::npos, c.orderlyEnd) << EventLog();
    EXPECT_EQ(fs::exists(base + "/local.key"), !c.orderlyEnd);
}

INSTANTIATE_TEST_SUITE_P(Cases, DaemonSignals, ::testing::ValuesIn(signalCases),
                         [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

}  // namespace
