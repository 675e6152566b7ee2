// The web daemon as a user runs it: "sentrid -w" and "-k" from a program
// directory of its own, in private PID, mount and network namespaces (each
// test runs itself again inside them, as their first process, so that the
// daemon's processes are the only ones of this program there and the
// daemon, once its parent left, is the test's child). The start and its
// report, "already running", the stop through the exit page, the signals,
// the local-access keys of the ini file, survey-only discovery and the
// boot CD's stop steps.
#include "ui/vek/private/sentrid/tests/DaemonProgramFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace daemontest;
namespace fs = std::filesystem;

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

// "-k" while another command-line job is inside the daemon (an unattended
// test whose job does not end, its own server instance up beside the
// daemon): the daemon ends and leaves its files behind it, and the job's
// caller is told that its run did not happen. (How long the stop takes is
// measured in bench/daemon_stop.sh.)
TEST_F(DaemonProgram, StopsBesideAJobOfTheCommandLineAndItsCallerIsTold) {
    RUN_INSIDE_NAMESPACES();
    UseScriptedEngine("<script percentComplete='100' jobReplies='jobs.txt'/>");
    scratch.Write("program/jobs.txt",
                  "<diagOutput type='jobStatus' currentState='idle'/>\n"
                  "<diagOutput type='jobStatus' currentState='running' percentComplete='10'/>\n");
    ASSERT_EQ(Run({"-w"}).exitCode, 0);
    pid_t daemon = Daemon();
    ASSERT_GT(daemon, 0);
    fs::remove(program + "/jobs.txt.count");
    std::string jobOutput = scratch.File("job.out");
    pid_t job = StartChild(program + "/sentrid", {program + "/sentrid", "-rq", "-o", "r.xml", "anysystem"}, program,
                           Settings(), jobOutput);
    ASSERT_GT(job, 0);
    ASSERT_TRUE(Within(120, [&] {
        return Read(program + "/scriptedengine.log").find("Execute <diagRun") != std::string::npos;
    })) << Read(jobOutput);

    ChildResult stop = Run({"-k"});
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_EQ(stop.out, stopping + stopped);
    int status = WaitForEnd(daemon);
    EXPECT_TRUE(WIFEXITED(status) || WIFSIGNALED(status)) << status;
    EXPECT_FALSE(fs::exists(base + "/local.key"));
    EXPECT_FALSE(fs::exists(base + "/sentrid.pid"));

    int jobStatus = -1;
    EXPECT_TRUE(Within(120, [&] { return waitpid(job, &jobStatus, WNOHANG) == job; }));
    EXPECT_TRUE(WIFEXITED(jobStatus) && WEXITSTATUS(jobStatus) == 1) << jobStatus << "\n" << Read(jobOutput);
    EXPECT_FALSE(Read(jobOutput).empty()) << "the job's caller is told";
    EXPECT_FALSE(fs::exists(program + "/r.xml")) << Read(program + "/r.xml");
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
    EXPECT_TRUE(Within(30, [this] { return CurrentDaemon() == 0; }));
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

// A caller that reads "-w" through a pipe (`out=$(sentrid -w)`, ssh, a
// service manager) has the start lines and the pipe's end as soon as the
// parent exits, while the daemon serves on: its standard input and output
// read and write /dev/null, and its standard error stays in the file the
// caller named for it.
TEST_F(DaemonProgram, ACallerReadingThroughAPipeIsLetGoOnceTheDaemonStarted) {
    RUN_INSIDE_NAMESPACES();
    ServeOwnPagesToLocalAdministrator();
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    std::string trace = scratch.File("trace.log");
    std::vector<std::string> environment = ChildEnvironment(Settings());
    std::vector<std::string> arguments = {program + "/sentrid", "-w", "anysystem"};
    std::vector<char*> envp = ExecList(environment), argv = ExecList(arguments);
    pid_t parent = fork();
    if (parent == 0) {
        int error = open(trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (error < 0 || dup2(channel[0], STDIN_FILENO) < 0 || dup2(channel[1], STDOUT_FILENO) < 0 ||
            dup2(error, STDERR_FILENO) < 0 || chdir(scratch.path.c_str()) != 0)
            _exit(126);
        close(channel[0]);
        close(channel[1]);
        close(error);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(channel[1]);
    // What came through the pipe until its end, at most a minute long.
    std::string out;
    bool ended = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd wait = {channel[0], POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0)
            continue;
        char buffer[512];
        ssize_t n = read(channel[0], buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, static_cast<size_t>(n));
        ended = n == 0;
    }
    close(channel[0]);
    ASSERT_TRUE(ended) << "the pipe stayed open: " << out;
    EXPECT_EQ(out, starting + started);
    int status = -1;
    ASSERT_TRUE(Within(30, [&] { return waitpid(parent, &status, WNOHANG) == parent; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    pid_t daemon = Daemon();
    ASSERT_GT(daemon, 0);
    EXPECT_EQ(SendFrom("127.0.0.1", "/diagnostics/survey.htm").status, "200");
    std::string descriptors = "/proc/" + std::to_string(daemon) + "/fd/";
    EXPECT_EQ(fs::read_symlink(descriptors + "0"), "/dev/null");
    EXPECT_EQ(fs::read_symlink(descriptors + "1"), "/dev/null");
    EXPECT_EQ(fs::read_symlink(descriptors + "2"), fs::path(trace));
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
    EXPECT_TRUE(
        Within(30, [&] { return Read(program + "/scriptedengine.log").find("Initialize") != std::string::npos; }));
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
    const char* line;   // written to the debug output
    bool endsBySignal;  // else exit code 1
    bool orderlyEnd;    // "Diagnostics Completed" in the event log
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
