// Running outside programs from an argument vector with a time-out or a
// stop asked by the caller, and splitting a command line into one.
#include "OutsideProgram.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <optional>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the child until the deadline (none without one) or until the
// caller asks it to stop: true with its status once it ended.
bool WaitUntil(pid_t child, std::optional<Clock::time_point> deadline, const std::function<bool()>& stop,
               int* status) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        pid_t done = waitpid(child, status, WNOHANG);
        if (done == child)
            return true;
        if (done < 0 && errno != EINTR)
            return true;
        if ((deadline && Clock::now() >= *deadline) || (stop && stop()))
            return false;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(20))
            pause *= 2;
    }
}

}  // namespace

OutsideProgramResult RunOutsideProgram(const std::vector<std::string>& arguments, int timeoutMilliseconds) {
    OutsideProgramLimits limits;
    limits.timeoutMilliseconds = timeoutMilliseconds > 0 ? timeoutMilliseconds : 0;
    return RunOutsideProgram(arguments, limits);
}

OutsideProgramResult RunOutsideProgram(const std::vector<std::string>& arguments, const OutsideProgramLimits& limits) {
    OutsideProgramResult result;
    if (arguments.empty() || arguments[0].empty())
        return result;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (limits.outputDescriptor >= 0)
        posix_spawn_file_actions_adddup2(&actions, limits.outputDescriptor, STDOUT_FILENO);
    // Nothing of the caller's but the standard descriptors (sockets, files
    // and pipes opened without close-on-exec by whatever library).
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_init(&attributes);
    // Its own process group, so that a time-out ends what it started too;
    // the caller's blocked or handled signals are not passed on.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    pid_t child = -1;
    int spawned = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return result;
    result.started = true;

    int status = 0;
    std::optional<Clock::time_point> deadline;
    if (limits.timeoutMilliseconds >= 0)
        deadline = Clock::now() + std::chrono::milliseconds(limits.timeoutMilliseconds);
    if (!WaitUntil(child, deadline, limits.stopRequested, &status)) {
        // The child is not reaped yet, so its group number is still its own.
        bool timedOut = deadline && Clock::now() >= *deadline;
        result.timedOut = timedOut;
        result.stopped = !timedOut;
        kill(-child, SIGTERM);
        if (!WaitUntil(child, Clock::now() + std::chrono::seconds(1), nullptr, &status)) {
            kill(-child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    if (WIFEXITED(status) && !result.timedOut && !result.stopped)
        result.exitCode = WEXITSTATUS(status);
    return result;
}

OutsideProgramResult RunOutsideProgramOutput(const std::vector<std::string>& arguments, int timeoutMilliseconds,
                                             std::string& output) {
    output.clear();
    // An unnamed temporary file, not a pipe: a program that writes much
    // never waits for a reader.
    FILE* file = std::tmpfile();
    if (!file)
        return OutsideProgramResult();
    OutsideProgramLimits limits;
    limits.timeoutMilliseconds = timeoutMilliseconds > 0 ? timeoutMilliseconds : 0;
    limits.outputDescriptor = fileno(file);
    OutsideProgramResult result = RunOutsideProgram(arguments, limits);
    std::rewind(file);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        output.append(buffer, n);
    std::fclose(file);
    return result;
}

bool SplitCommandLine(const std::string& text, std::vector<std::string>& arguments) {
    arguments.clear();
    std::string current;
    bool inArgument = false;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                current += c;
        } else if (c == ' ' || c == '\t') {
            if (inArgument)
                arguments.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            inArgument = true;
            if (c == '"' || c == '\'')
                quote = c;
            else
                current += c;
        }
    }
    if (quote) {
        arguments.clear();
        return false;
    }
    if (inArgument)
        arguments.push_back(current);
    return true;
}
