// Running outside programs from an argument vector with a time-out or a
// stop asked by the caller (their output read through pipes or given input
// on request), and splitting a command line into one.
#include "platform/outside/OutsideProgram.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// One output of the program, read through a pipe while it runs (a program
// that writes much never waits for long: its pipe is emptied as it fills).
// `error` holds the errno of what lost the text: the pipe that could not be
// made, a read that failed, memory that ran out, or EFBIG for a text past
// `cap` bytes (a program that writes without end is no answer).
struct Collector {
    int readEnd = -1;
    int writeEnd = -1;
    std::string text;
    int error = 0;
    std::size_t cap = OutsideProgramOutputCap;

    Collector() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            error = errno;
            return;
        }
        readEnd = ends[0];
        writeEnd = ends[1];
        if (fcntl(readEnd, F_SETFL, O_NONBLOCK) != 0)
            Lose(errno);
    }
    ~Collector() {
        CloseWriteEnd();
        CloseReadEnd();
    }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    void CloseWriteEnd() {
        if (writeEnd >= 0)
            close(writeEnd);
        writeEnd = -1;
    }
    void CloseReadEnd() {
        if (readEnd >= 0)
            close(readEnd);
        readEnd = -1;
    }
    void Lose(int cause) {
        error = cause;
        text.clear();
        CloseReadEnd();
    }
    // Reads what the pipe holds now, at most `limit` bytes (none: all of
    // it); the read end is closed at its end of file or when the text is
    // lost.
    void Take(std::size_t limit = static_cast<std::size_t>(-1)) {
        // Read straight into the text: the callers include request threads
        // of small stacks, which hold no large buffer.
        constexpr std::size_t piece = 16384;
        while (readEnd >= 0 && limit > 0) {
            std::size_t filled = text.size();
            std::size_t want = std::min(piece, limit);
            try {
                text.resize(filled + want);
            } catch (const std::bad_alloc&) {
                Lose(ENOMEM);
                return;
            }
            ssize_t n = read(readEnd, &text[filled], want);
            text.resize(filled + (n > 0 ? static_cast<std::size_t>(n) : 0));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n < 0) {
                Lose(errno);
                return;
            }
            if (n == 0) {
                CloseReadEnd();
                return;
            }
            if (text.size() > cap) {
                Lose(EFBIG);
                return;
            }
            limit -= static_cast<std::size_t>(n);
        }
    }
    // After the program ended: what it wrote before, still in the pipe. A
    // child it left running may hold the pipe open and write on; that is
    // not the program's answer, and no wait is made for it.
    void TakeRest() {
        int waiting = 0;
        if (readEnd >= 0 && ioctl(readEnd, FIONREAD, &waiting) != 0) {
            Lose(errno);
            return;
        }
        if (waiting > 0)
            Take(static_cast<std::size_t>(waiting));
    }
};

// Waits for the child until the deadline (none without one), until the
// caller asks it to stop or until a collector lost its text, reading what it
// writes to the collectors in the meantime: true with its status once it
// ended.
// Whether a collector lost its text: the run is no answer any more.
bool Lost(const std::vector<Collector*>& collectors) {
    return std::any_of(collectors.begin(), collectors.end(), [](const Collector* c) { return c->error != 0; });
}

bool WaitUntil(pid_t child, std::optional<Clock::time_point> deadline, const std::function<bool()>& stop, int* status,
               const std::vector<Collector*>& collectors = {}) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        pid_t done = waitpid(child, status, WNOHANG);
        if (done == child)
            return true;
        if (done < 0 && errno != EINTR)
            return true;
        if ((deadline && Clock::now() >= *deadline) || (stop && stop()) || Lost(collectors))
            return false;
        std::vector<pollfd> open;
        std::vector<Collector*> reading;
        for (Collector* collector : collectors)
            if (collector->readEnd >= 0) {
                open.push_back({collector->readEnd, POLLIN, 0});
                reading.push_back(collector);
            }
        if (open.empty()) {
            std::this_thread::sleep_for(pause);
        } else if (poll(open.data(), open.size(), static_cast<int>(pause.count())) > 0) {
            for (std::size_t i = 0; i < open.size(); ++i)
                if (open[i].revents != 0)
                    reading[i]->Take();
            continue;  // more may follow at once
        }
        if (pause < std::chrono::milliseconds(20))
            pause *= 2;
    }
}

// Runs the program with the collectors' write ends as its standard output
// and error (when given) and reads them while it runs; a lost output makes
// the run a failure.
OutsideProgramResult Run(const std::vector<std::string>& arguments, OutsideProgramLimits limits, Collector* out,
                         Collector* err);

// The text as a file in memory, read from its start; fd -1 when it could
// not be made, with `error` its cause.
struct InputFile {
    int fd = memfd_create("outside-program-input", MFD_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    explicit InputFile(const std::string& text) {
        std::size_t written = 0;
        while (fd >= 0 && written < text.size()) {
            ssize_t n = write(fd, text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                Close(n < 0 ? errno : EIO);
            else
                written += static_cast<std::size_t>(n);
        }
        if (fd >= 0 && lseek(fd, 0, SEEK_SET) != 0)
            Close(errno);
    }
    ~InputFile() { Close(0); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    void Close(int cause) {
        if (fd >= 0)
            close(fd);
        fd = -1;
        if (cause != 0)
            error = cause;
    }
};

// Whether what the run wrote is its whole answer: it was started, ended on
// its own and lost nothing (a program ended at its time-out or on a stop
// said only part of it).
bool Whole(const OutsideProgramResult& result) {
    return result.started && !result.outputLost && !result.timedOut && !result.stopped;
}

// A run that could not begin for the cause given.
OutsideProgramResult NotStarted(int cause) {
    OutsideProgramResult result;
    result.error = cause;
    return result;
}

}  // namespace

std::string OutsideProgramFailure(const OutsideProgramResult& result) {
    auto because = [&result](const char* what) {
        return result.error != 0 ? std::string(what) + ": " + std::strerror(result.error) : std::string(what);
    };
    if (!result.started)
        return because("could not be started");
    if (result.outputLost)
        return because("lost its output");
    if (result.timedOut)
        return "did not answer in time";
    if (result.stopped)
        return "was stopped";
    if (WIFSIGNALED(result.waitStatus))
        return "was ended by signal " + std::to_string(WTERMSIG(result.waitStatus));
    if (result.exitCode != 0)
        return "ended with status " + std::to_string(result.exitCode);
    return std::string();
}

OutsideProgramResult RunOutsideProgram(const std::vector<std::string>& arguments, int timeoutMilliseconds) {
    OutsideProgramLimits limits;
    limits.timeoutMilliseconds = timeoutMilliseconds > 0 ? timeoutMilliseconds : 0;
    return RunOutsideProgram(arguments, limits);
}

OutsideProgramResult RunOutsideProgram(const std::vector<std::string>& arguments, const OutsideProgramLimits& limits) {
    return Run(arguments, limits, nullptr, nullptr);
}

namespace {

OutsideProgramResult Run(const std::vector<std::string>& arguments, OutsideProgramLimits limits, Collector* out,
                         Collector* err) {
    OutsideProgramResult result;
    if (arguments.empty() || arguments[0].empty())
        return NotStarted(ENOENT);
    std::vector<Collector*> collectors;
    for (Collector* collector : {out, err})
        if (collector) {
            if (collector->error != 0)
                return NotStarted(collector->error);
            collectors.push_back(collector);
        }
    if (out)
        limits.outputDescriptor = out->writeEnd;
    if (err)
        limits.errorDescriptor = err->writeEnd;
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
    // Only the program holds the write ends now.
    for (Collector* collector : collectors)
        collector->CloseWriteEnd();
    if (spawned != 0)
        return NotStarted(spawned);
    result.started = true;

    int status = 0;
    std::optional<Clock::time_point> deadline;
    if (limits.timeoutMilliseconds >= 0)
        deadline = Clock::now() + std::chrono::milliseconds(limits.timeoutMilliseconds);
    if (!WaitUntil(child, deadline, limits.stopRequested, &status, collectors)) {
        // The child is not reaped yet, so its group number is still its own.
        // A run whose output was lost ends as a time-out does, but is
        // neither timed out nor stopped: its lost output says why.
        bool lost = Lost(collectors);
        bool timedOut = !lost && deadline && Clock::now() >= *deadline;
        result.timedOut = timedOut;
        result.stopped = !lost && !timedOut;
        kill(-child, SIGTERM);
        if (!WaitUntil(child, Clock::now() + std::chrono::seconds(1), nullptr, &status)) {
            kill(-child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    for (Collector* collector : collectors) {
        collector->TakeRest();
        if (collector->error != 0 && !result.outputLost) {
            result.outputLost = true;
            result.error = collector->error;
        }
    }
    result.waitStatus = status;
    if (WIFEXITED(status) && !result.timedOut && !result.stopped && !result.outputLost)
        result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace

OutsideProgramResult RunOutsideProgramOutput(const std::vector<std::string>& arguments, int timeoutMilliseconds,
                                             std::string& output) {
    output.clear();
    Collector out;
    OutsideProgramLimits limits;
    limits.timeoutMilliseconds = timeoutMilliseconds > 0 ? timeoutMilliseconds : 0;
    OutsideProgramResult result = Run(arguments, limits, &out, nullptr);
    if (Whole(result))
        output.swap(out.text);
    return result;
}

OutsideProgramOutput RunOutsideProgramWithText(const std::vector<std::string>& arguments, const std::string& input,
                                               int timeoutMilliseconds) {
    OutsideProgramOutput output;
    InputFile in(input);
    if (in.fd < 0) {
        output.result = NotStarted(in.error);
        return output;
    }
    Collector out, err;
    OutsideProgramLimits limits;
    limits.timeoutMilliseconds = timeoutMilliseconds > 0 ? timeoutMilliseconds : 0;
    limits.inputDescriptor = in.fd;
    output.result = Run(arguments, limits, &out, &err);
    if (Whole(output.result)) {
        output.out.swap(out.text);
        output.err.swap(err.text);
    }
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
