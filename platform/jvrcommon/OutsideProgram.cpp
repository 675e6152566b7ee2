// Running outside programs from an argument vector with a time-out.
#include "OutsideProgram.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the child until the deadline: true with its status once it ended.
bool WaitUntil(pid_t child, Clock::time_point deadline, int* status) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        pid_t done = waitpid(child, status, WNOHANG);
        if (done == child)
            return true;
        if (done < 0 && errno != EINTR)
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(20))
            pause *= 2;
    }
}

// Runs the program; its standard output goes to `outputFd` when that is not
// negative, else it is inherited.
OutsideProgramResult Run(const std::vector<std::string>& arguments, int timeoutMilliseconds, int outputFd) {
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
    if (outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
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
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds > 0 ? timeoutMilliseconds : 0);
    if (!WaitUntil(child, deadline, &status)) {
        // The child is not reaped yet, so its group number is still its own.
        result.timedOut = true;
        kill(-child, SIGTERM);
        if (!WaitUntil(child, Clock::now() + std::chrono::seconds(1), &status)) {
            kill(-child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    if (WIFEXITED(status) && !result.timedOut)
        result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace

OutsideProgramResult RunOutsideProgram(const std::vector<std::string>& arguments, int timeoutMilliseconds) {
    return Run(arguments, timeoutMilliseconds, -1);
}

OutsideProgramResult RunOutsideProgramOutput(const std::vector<std::string>& arguments, int timeoutMilliseconds,
                                             std::string& output) {
    output.clear();
    // An unnamed temporary file, not a pipe: a program that writes much
    // never waits for a reader.
    FILE* file = std::tmpfile();
    if (!file)
        return OutsideProgramResult();
    OutsideProgramResult result = Run(arguments, timeoutMilliseconds, fileno(file));
    std::rewind(file);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        output.append(buffer, n);
    std::fclose(file);
    return result;
}
