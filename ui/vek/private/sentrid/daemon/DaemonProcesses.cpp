// The daemon's processes: found in /proc, named by the pid file, waited for
// and, when they do not end, signalled.
#include "ui/vek/private/sentrid/daemon/DaemonProcesses.h"

#include "webserver/os/OSFiles.h"
#include "ui/vek/private/sentrid/cli/ProgramLocation.h"
#include "webserver/core/TempFiles.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The text of one of the process's files; empty when the process has gone,
// even between the open and the read (which then fails with ESRCH).
std::string ReadProcFile(pid_t pid, const char* name) {
    std::string text;
    int fd = open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    if (!ReadAll(fd, &text))
        text.clear();
    close(fd);
    return text;
}

// The effective user of the process, or -1.
long EffectiveUser(pid_t pid) {
    // The "Uid:" line lists the real user first and the effective one second, so "Uid: 1000 0 0 0"
    // gives 0. A process that has gone yields no lines and so -1.
    std::istringstream status(ReadProcFile(pid, "status"));
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 4, "Uid:") == 0) {
            long real = -1, effective = -1;
            if (std::sscanf(line.c_str() + 4, "%ld %ld", &real, &effective) == 2)
                return effective;
        }
    return -1;
}

std::vector<std::string> Arguments(pid_t pid) {
    std::string text = ReadProcFile(pid, "cmdline");
    std::vector<std::string> arguments;
    // Each argument ends with a NUL byte: "sentrid\0-w\0" is cut at 7 and at 10, then the position
    // reaches 11, the size, and the loop ends. A last argument without its NUL runs to the end of
    // the text, and empty arguments are kept.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos)
            end = text.size();
        arguments.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return arguments;
}

bool RunsDaemon(pid_t pid, const std::string& program) {
    // The -1 for a process that has gone equals no user's id, so it is refused here too.
    if (pid <= 0 || pid == getpid() || EffectiveUser(pid) != static_cast<long>(geteuid()))
        return false;
    std::vector<std::string> arguments = Arguments(pid);
    // Kernel threads and zombies have an empty command line. A daemon that has ended but is not
    // yet reaped therefore counts as gone, and the search from begin() + 1 below always has an
    // argument 0 to skip.
    if (arguments.empty())
        return false;
    const std::string& first = arguments[0];
    size_t slash = first.rfind('/');
    // Only the file name counts: "/usr/sbin/sentrid" has its last slash at 9 and is compared from
    // 10 on, while a name without a slash is compared whole.
    if (first.substr(slash == std::string::npos ? 0 : slash + 1) != program)
        return false;
    // The "-w" may stand anywhere after argument 0, so a foreground server started with "-w now"
    // is found as well.
    return std::find(arguments.begin() + 1, arguments.end(), "-w") != arguments.end();
}

bool AnyRunning(const std::vector<pid_t>& processes) {
    for (pid_t pid : processes)
        if (IsDaemonProcess(pid))
            return true;
    return false;
}

bool WaitForEnd(const std::vector<pid_t>& processes, int milliseconds) {
    auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    // The processes are looked at before the clock, so a wait of 0 ms, which StopDaemonRequest
    // passes once its grace is used up, still returns true if they have already ended.
    while (AnyRunning(processes)) {
        if (Clock::now() >= end)
            return false;
        // Polled, because waitpid serves only a process's own children.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Signals the process only while it is this program's daemon: the process
// is held by a descriptor first, so a number reused meanwhile is not hit.
void Signal(const std::vector<pid_t>& processes, int signalNumber) {
    for (pid_t pid : processes) {
        int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (handle < 0)
            continue;
        // Checked after the handle is open: a number reused before the open shows the new process
        // here and is refused, and one reused later leaves the handle on the old process.
        if (IsDaemonProcess(pid))
            syscall(SYS_pidfd_send_signal, handle, signalNumber, nullptr, 0);
        close(handle);
    }
}

}  // namespace

std::vector<pid_t> FindDaemonProcesses() {
    std::vector<pid_t> found;
    std::string program = GetProgramName();
    DIR* directory = opendir("/proc");
    // An unreadable /proc gives the same empty list as no daemon.
    if (!directory)
        return found;
    while (dirent* entry = readdir(directory)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Only names that are a number to the last character are processes; "self" or "12ab" is
        // passed over.
        if (end != entry->d_name && *end == '\0' && RunsDaemon(static_cast<pid_t>(pid), program))
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(directory);
    return found;
}

bool IsDaemonRunning() { return !FindDaemonProcesses().empty(); }

bool IsDaemonProcess(pid_t pid) { return RunsDaemon(pid, GetProgramName()); }

std::string DaemonPidFile() {
    char base[512];
    OSGetBaseDirectory(base, sizeof base);
    return std::string(base) + "/" + GetProgramName() + ".pid";
}

bool WriteDaemonPidFile() {
    std::string text = std::to_string(getpid()) + "\n";
    return ReplaceFileContents(DaemonPidFile().c_str(), text.data(), text.size(), 0644);
}

void RemoveDaemonPidFile() {
    std::ifstream in(DaemonPidFile());
    long pid = 0;
    // A file that names another process stays, so a daemon whose start failed does not remove the
    // file of one that runs.
    if (in >> pid && pid == getpid())
        unlink(DaemonPidFile().c_str());
}

pid_t DaemonFromPidFile() {
    std::ifstream in(DaemonPidFile());
    long pid = 0;
    // A file left by a daemon that was killed may name a number now used by another program; the
    // process check turns that into 0.
    if (!(in >> pid) || pid <= 0 || !IsDaemonProcess(static_cast<pid_t>(pid)))
        return 0;
    return static_cast<pid_t>(pid);
}

// Works on the list it is given, so a daemon started meanwhile is neither waited for nor
// signalled. An empty list is true at once.
bool EndDaemonProcesses(const std::vector<pid_t>& processes, int graceMilliseconds, int termMilliseconds) {
    if (WaitForEnd(processes, graceMilliseconds))
        return true;
    Signal(processes, SIGTERM);
    if (WaitForEnd(processes, termMilliseconds))
        return true;
    // SIGKILL cannot be handled, so the daemon's orderly end does not run and its pid file can
    // stay behind. The wait that follows has the same limit as the one after SIGTERM, and its
    // result is the answer.
    Signal(processes, SIGKILL);
    return WaitForEnd(processes, termMilliseconds);
}
