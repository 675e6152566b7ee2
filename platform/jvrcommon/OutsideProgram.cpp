// Running outside programs from an argument vector with a time-out.
#include "OutsideProgram.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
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

// The spawn every run shares: found by PATH, in a process group of its own
// (so that a time-out ends what it started too), with the caller's blocked
// or handled signals not passed on. -1 when it could not be started.
pid_t Spawn(const std::vector<std::string>& arguments, posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    pid_t child = -1;
    int spawned = posix_spawnp(&child, argv[0], actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? child : -1;
}

// Ends the child's group: SIGTERM, and SIGKILL a second later.
void EndGroup(pid_t child, int* status) {
    // The child is not reaped yet, so its group number is still its own.
    kill(-child, SIGTERM);
    if (!WaitUntil(child, Clock::now() + std::chrono::seconds(1), status)) {
        kill(-child, SIGKILL);
        while (waitpid(child, status, 0) < 0 && errno == EINTR) {
        }
    }
}

// Waits for the child until the deadline, ending it after that.
void Finish(pid_t child, Clock::time_point deadline, OutsideProgramResult& result) {
    int status = 0;
    if (!WaitUntil(child, deadline, &status)) {
        result.timedOut = true;
        EndGroup(child, &status);
    }
    if (WIFEXITED(status) && !result.timedOut)
        result.exitCode = WEXITSTATUS(status);
}

Clock::time_point DeadlineIn(int timeoutMilliseconds) {
    return Clock::now() + std::chrono::milliseconds(timeoutMilliseconds > 0 ? timeoutMilliseconds : 0);
}

// A file descriptor closed when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() { Close(); }
    void Close() {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

// The input as a file in memory, read from its start.
bool InputFile(const std::string& input, Descriptor& file) {
    file.fd = memfd_create("outside-program-input", MFD_CLOEXEC);
    if (file.fd < 0)
        return false;
    std::size_t written = 0;
    while (written < input.size()) {
        ssize_t n = write(file.fd, input.data() + written, input.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return lseek(file.fd, 0, SEEK_SET) == 0;
}

}  // namespace

OutsideProgramResult RunOutsideProgram(const std::vector<std::string>& arguments, int timeoutMilliseconds) {
    OutsideProgramResult result;
    if (arguments.empty() || arguments[0].empty())
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t child = Spawn(arguments, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (child < 0)
        return result;
    result.started = true;
    Finish(child, DeadlineIn(timeoutMilliseconds), result);
    return result;
}

OutsideProgramOutput RunOutsideProgramWithText(const std::vector<std::string>& arguments, const std::string& input,
                                               int timeoutMilliseconds) {
    OutsideProgramOutput output;
    if (arguments.empty() || arguments[0].empty())
        return output;
    Descriptor in, out[2], err[2];
    int outPipe[2], errPipe[2];
    if (!InputFile(input, in) || pipe2(outPipe, O_CLOEXEC) != 0)
        return output;
    out[0].fd = outPipe[0];
    out[1].fd = outPipe[1];
    if (pipe2(errPipe, O_CLOEXEC) != 0)
        return output;
    err[0].fd = errPipe[0];
    err[1].fd = errPipe[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1].fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1].fd, STDERR_FILENO);
    pid_t child = Spawn(arguments, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (child < 0)
        return output;
    output.result.started = true;
    in.Close();
    out[1].Close();
    err[1].Close();

    Clock::time_point deadline = DeadlineIn(timeoutMilliseconds);
    struct pollfd fds[2] = {{out[0].fd, POLLIN, 0}, {err[0].fd, POLLIN, 0}};
    std::string* texts[2] = {&output.out, &output.err};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        int ready = poll(fds, 2, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    Finish(child, deadline, output.result);
    return output;
}
