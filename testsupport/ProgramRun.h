// Runs a program in a child process, as a user would start it, and collects
// its exit code and what it wrote to standard output and standard error.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

struct ChildResult {
    int exitCode = -1;      // -1 when it did not exit normally
    bool timedOut = false;  // it was killed after the caller's time limit
    std::string out;
    std::string err;
};

// Environment changes for the child: a value sets the variable, an empty
// optional removes it; everything else is inherited.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// The test's own environment with the changes made, as "NAME=value" texts.
inline std::vector<std::string> ChildEnvironment(const EnvironmentChanges& changes) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        if (!changes.count(text.substr(0, text.find('='))))
            environment.push_back(text);
    }
    for (const auto& change : changes)
        if (change.second)
            environment.push_back(change.first + "=" + *change.second);
    return environment;
}

// The null-terminated pointer list execve takes, into `texts` (kept alive
// by the caller).
inline std::vector<char*> ExecList(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (std::string& text : texts)
        list.push_back(&text[0]);
    list.push_back(nullptr);
    return list;
}

// Starts `program` with the arguments (argument 0 included) in `directory`
// without waiting for it, standard input from /dev/null, standard output
// and error into the file `output`; the child's pid (-1 when none).
inline pid_t StartChild(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& directory, const EnvironmentChanges& changes, const std::string& output) {
    std::vector<std::string> environment = ChildEnvironment(changes);
    std::vector<std::string> argumentCopies = arguments;
    std::vector<char*> envp = ExecList(environment), argv = ExecList(argumentCopies);
    pid_t child = fork();
    if (child == 0) {
        int err = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open("/dev/null", O_RDONLY);
        if (err < 0 || in < 0 || dup2(err, 2) < 0 || dup2(err, 1) < 0 || dup2(in, 0) < 0 ||
            chdir(directory.c_str()) != 0)
            _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return child;
}

// Starts `program` with the arguments (argument 0 included) in `directory`,
// standard input from /dev/null; the outputs go through files in `scratch`
// (a directory the caller owns). With a time limit (seconds above 0), a
// child still running then is killed and the result says it timed out.
inline ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& directory, const EnvironmentChanges& changes, const std::string& scratch,
                            int timeoutSeconds = 0) {
    std::vector<std::string> environment = ChildEnvironment(changes);
    std::vector<std::string> argumentCopies = arguments;
    std::vector<char*> envp = ExecList(environment), argv = ExecList(argumentCopies);

    std::string outPath = scratch + "/child.out", errPath = scratch + "/child.err";
    ChildResult result;
    pid_t child = fork();
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(directory.c_str()) != 0)
            _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (child < 0)
        return result;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        pid_t done = waitpid(child, &status, timeoutSeconds > 0 ? WNOHANG : 0);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR)
            return result;
        if (done == 0 && !result.timedOut && std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            result.timedOut = true;
        }
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    result.out = read(outPath);
    result.err = read(errPath);
    return result;
}
