// Running outside programs from an argument vector with a time-out or a
// stop asked by the caller (their output collected or given input on
// request), and splitting a command line into one.
#include "platform/outside/OutsideProgram.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <optional>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the child until the deadline (none without one) or until the
// caller asks it to stop: true with its status once it ended.
bool WaitUntil(pid_t child, std::optional<Clock::time_point> deadline, const std::function<bool()>& stop, int* status) {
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

// An unnamed temporary file that collects what a program writes, not a
// pipe: a program that writes much never waits for a reader.
struct CollectedFile {
    FILE* file = std::tmpfile();
    ~CollectedFile() {
        if (file)
            std::fclose(file);
    }
    CollectedFile() = default;
    CollectedFile(const CollectedFile&) = delete;
    CollectedFile& operator=(const CollectedFile&) = delete;
    std::string Text() {
        std::string text;
        std::rewind(file);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        return text;
    }
};

// The text as a file in memory, read from its start; fd -1 when it could
// not be made.
struct InputFile {
    int fd = memfd_create("outside-program-input", MFD_CLOEXEC);
    explicit InputFile(const std::string& text) {
        std::size_t written = 0;
        while (fd >= 0 && written < text.size()) {
            ssize_t n = write(fd, text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                Close();
            else
                written += static_cast<std::size_t>(n);
        }
        if (fd >= 0 && lseek(fd, 0, SEEK_SET) != 0)
            Close();
    }
    ~InputFile() { Close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    void Close() {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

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
    if (limits.inputDescriptor >= 0)
        posix_spawn_file_actions_adddup2(&actions, limits.inputDescriptor, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (limits.outputDescriptor >= 0)
        posix_spawn_file_actions_adddup2(&actions, limits.outputDescriptor, STDOUT_FILENO);
    if (limits.errorDescriptor >= 0)
        posix_spawn_file_actions_adddup2(&actions, limits.errorDescriptor, STDERR_FILENO);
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
    result.waitStatus = status;
    if (WIFEXITED(status) && !result.timedOut && !result.stopped)
        result.exitCode = WEXITSTATUS(status);
    return result;
}

OutsideProgramResult RunOutsideProgramOutput(const std::vector<std::string>& arguments, int timeoutMilliseconds,
                                             std::string& output) {
    output.clear();
    CollectedFile file;
    if (!file.file)
        return OutsideProgramResult();
    OutsideProgramLimits limits;
    limits.timeoutMilliseconds = timeoutMilliseconds > 0 ? timeoutMilliseconds : 0;
    limits.outputDescriptor = fileno(file.file);
    OutsideProgramResult result = RunOutsideProgram(arguments, limits);
    output = file.Text();
    return result;
}

OutsideProgramOutput RunOutsideProgramWithText(const std::vector<std::string>& arguments, const std::string& input,
                                               int timeoutMilliseconds) {
    OutsideProgramOutput output;
    InputFile in(input);
    CollectedFile out, err;
    if (in.fd < 0 || !out.file || !err.file)
        return output;
    OutsideProgramLimits limits;
    limits.timeoutMilliseconds = timeoutMilliseconds > 0 ? timeoutMilliseconds : 0;
    limits.inputDescriptor = in.fd;
    limits.outputDescriptor = fileno(out.file);
    limits.errorDescriptor = fileno(err.file);
    output.result = RunOutsideProgram(arguments, limits);
    output.out = out.Text();
    output.err = err.Text();
    return output;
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
