// Starting and stopping the web daemon.
#include "ui/vek/private/sentrid/daemon/DaemonControl.h"

#include "webserver/client/ClientTimeouts.h"
#include "webserver/os/BuildDirectory.h"
#include "ui/vek/private/sentrid/cli/CommandLine.h"
#include "ui/vek/private/sentrid/daemon/DaemonProcesses.h"
#include "ui/vek/private/sentrid/daemon/DaemonExtension.h"
#include "ui/vek/private/sentrid/daemon/DaemonSignals.h"
#include "xml/DebugOutput.h"
#include "platform/outside/FixedPath.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "ui/vek/private/sentrid/cli/Language.h"
#include "webserver/core/LocalClientKey.h"
#include "ui/vek/private/sentrid/cli/LocalDaemonClient.h"
#include "webserver/os/OSFiles.h"
#include "platform/outside/OutsideProgram.h"
#include "ui/vek/private/sentrid/daemon/SurveyOnlyDiscovery.h"
#include "xml/Translator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int QuillonWaits = 30;
constexpr unsigned DiscoveryPauseMilliseconds = 5000;
constexpr int IdleMilliseconds = 3000;
// The stop's budget, under 3 s whatever else the daemon does (another job
// of the command line inside it, a request that waits): the exit page is
// asked for within StopAskMilliseconds; the daemon then has until
// StopGraceMilliseconds from the stop's start to end in order; SIGTERM
// (which ends it in order too, or leaves an end in order going) and
// StopTermMilliseconds later SIGKILL.
constexpr int StopAskMilliseconds = 1000;
constexpr int StopGraceMilliseconds = 1500;
constexpr int StopTermMilliseconds = 1300;
constexpr int BootCdProgramMilliseconds = 60000;
constexpr int StartReportMilliseconds = 300000;
constexpr char StartedReport = 0;
constexpr char FailedReport = 1;

std::string BaseDirectory() {
    char base[512];
    OSGetBaseDirectory(base, sizeof base);
    return base;
}

void Say(const char* text) { std::cout << Translate(text) << std::endl; }

// What the daemon and the foreground server keep beside the server: the
// base directory (made when missing), the local client key (one that
// cannot be written is told: the command line cannot reach the server
// then), and local anonymous access for the console browsers of the setup
// and CD environments, held in memory only.
void PrepareLocalAccess() {
    std::string base = BaseDirectory();
    BuildDirectory((base + "/").c_str());
    if (!CreateLocalClientKey(base)) {
        int error = errno;
        dbgprintf("no local client key in %s\n", base.c_str());
        std::cerr << UnwritableKeyFileText(base, error)
                  << ": the command line's requests to this server (sentrid -rq, -rc, a survey while it runs) are "
                     "refused."
                  << std::endl;
    }
    SetConsoleLocalAccess(std::getenv("QUILLON") || std::getenv("SENTRID_CD"));
}

// The end in order: the extension deleted, the daemon's files removed.
void EndInOrder() {
    MarkDaemonStopAsked();
    StopSurveyOnlyDiscovery();
    DeleteDiagnosticsServer();
    RemoveDaemonPidFile();
    RemoveLocalClientKey(BaseDirectory());
}

// Lets the caller go once the start lines are out: standard input reads
// /dev/null, and standard output and error go there too unless they are a
// file (where the caller keeps the trace), so that a pipe, terminal or
// socket the caller reads ends when the parent does, not with the daemon.
void DetachFromCaller() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    int null = open("/dev/null", O_RDWR);
    if (null < 0)
        return;
    dup2(null, STDIN_FILENO);
    for (int output : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat about;
        if (fstat(output, &about) != 0 || !S_ISREG(about.st_mode))
            dup2(null, output);
    }
    if (null > STDERR_FILENO)
        close(null);
}

// The daemon's child: starts the server, lets the caller go, reports to the
// parent, identifies the hardware and serves until it is stopped.
[[noreturn]] void RunDaemonChild(int report) {
    setsid();
    Say("Now starting the Orvane Perceva Diagnostics Web Management daemon");
    UseDaemonSignalActions();
    SetOrderlyEnd(EndInOrder);
    dbgprintf("Attempting to create DiagVekServer\n");
    PrepareLocalAccess();
    int status = StartDiagnosticsServer(commandLine);
    dbgprintf("DiagVekServer created. now starting server\n");
    serverActive = true;
    if (status == 0) {
        Say("Orvane Perceva Diagnostics Web Management daemon successfully started");
        WriteDaemonPidFile();
    } else {
        std::cerr << "Failed to startup DiagVekServer!\n" << std::endl;
    }
    if (status == 0)
        DetachFromCaller();
    char byte = status == 0 ? StartedReport : FailedReport;
    ssize_t written = write(report, &byte, 1);
    (void)written;
    close(report);
    if (status != 0) {
        EndInOrder();
        std::exit(1);
    }
    SetUpDiagnosticsLanguage(languageCode);
    if (DiagnosticsSurveyOnly()) {
        RunSurveyOnlyDiscovery(true);
    } else {
        InitializeDiagnosticsEngine();
        RunDiagnosticsDiscovery(DiscoveryPauseMilliseconds);
    }
    while (serverActive)
        WaitForDaemonEvent(IdleMilliseconds);
    EndInOrder();
    std::exit(0);
}

// The daemon's parent: waits for the child's report. A child that ends
// without one closes the pipe: exit code 1; so does one that has not
// reported after the start's time-out, which is ended.
[[noreturn]] void WaitForChildReport(pid_t child, int report) {
    dbgprintf("Waiting for the initialization signal from the child\n");
    char byte = FailedReport;
    ssize_t n = -1;
    pollfd wait = {report, POLLIN, 0};
    int ready;
    while ((ready = poll(&wait, 1, StartReportMilliseconds)) < 0 && errno == EINTR) {
    }
    if (ready > 0)
        while ((n = read(report, &byte, 1)) < 0 && errno == EINTR) {
        }
    close(report);
    if (n == 1 && byte == StartedReport)
        std::_Exit(0);
    if (ready == 0)
        kill(child, SIGKILL);
    waitpid(child, nullptr, ready == 0 ? 0 : WNOHANG);
    std::_Exit(1);
}

[[noreturn]] void RunDaemon() {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        throw JvrError("Failed to startup DiagVekServer!", std::strerror(errno));
    std::cout.flush();
    std::cerr.flush();
    pid_t child = fork();
    if (child < 0)
        throw JvrError("Failed to startup DiagVekServer!", std::strerror(errno));
    if (child > 0) {
        close(report[1]);
        WaitForChildReport(child, report[0]);
    }
    close(report[0]);
    RunDaemonChild(report[1]);
}

int RunForeground() {
    SetOrderlyEnd(EndInOrder);
    PrepareLocalAccess();
    WriteDaemonPidFile();
    struct Cleanup {
        ~Cleanup() {
            RemoveDaemonPidFile();
            RemoveLocalClientKey(BaseDirectory());
        }
    } cleanup;
    return RunForegroundDiagnosticsServer(languageCode, commandLine);
}

}  // namespace

int StartDaemonRequest(bool foreground) {
    if (std::getenv("QUILLON"))
        for (int n = 0; n < QuillonWaits && IsDaemonRunning(); ++n)
            SleepMS(1000);
    if (IsDaemonRunning()) {
        Say("Orvane Perceva Diagnostics Web Management daemon already running");
        return 0;
    }
    InstallSignalHandlers(foreground);
    ConnectDiagnosticsEntryPoints();
    if (foreground)
        return RunForeground();
    RunDaemon();
}

int StopDaemonRequest() {
    std::vector<pid_t> daemons = FindDaemonProcesses();
    if (daemons.empty()) {
        Say("Orvane Perceva Diagnostics Web Management daemon not running");
        return 0;
    }
    Say("Now stopping the Orvane Perceva Diagnostics Web Management daemon");
    const auto start = std::chrono::steady_clock::now();
    try {
        SetClientTimeouts({StopAskMilliseconds, StopAskMilliseconds});
        VekGet(DaemonUrl("/diagnostics/exit.htm?killDiags=1"), false);
    } catch (const JvrError& error) {
        // A daemon that cannot be asked is ended by signal below.
        dbgprintf("%s: %s\n", error.GetCaption().c_str(), error.GetDetails().c_str());
    }
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    int grace = std::max(0, StopGraceMilliseconds - static_cast<int>(spent.count()));
    if (!EndDaemonProcesses(daemons, grace, StopTermMilliseconds))
        throw JvrError("Unable to stop the Orvane Perceva Diagnostics Web Management daemon", "");
    Say("Orvane Perceva Diagnostics Web Management daemon successfully stopped");
    return 0;
}

void RequestDaemonStop() {
    MarkDaemonStopAsked();
    serverActive = false;
    if (std::getenv("SENTRID_CD")) {
        RunOutsideProgram({"umount", FixedPath("/mnt/cdrom")}, BootCdProgramMilliseconds);
        RunOutsideProgram({"eject"}, BootCdProgramMilliseconds);
        RunOutsideProgram({FixedPath("/root/tresko/reboot")}, BootCdProgramMilliseconds);
    }
    WakeDaemon();
}
