// Runs a piece of code in a forked child with its standard input fed from a
// text and its standard output captured; the child's state (the debug
// console's switches, a file lock) dies with it. A child that has not ended
// by its deadline is killed: the test fails, it does not hang.
#pragma once

#include "testsupport/Eventually.h"

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

struct ChildResult {
    int exitCode = -1;  // -1 when the child did not exit normally
    std::string output;
};

inline ChildResult RunInChild(const std::function<int()>& body, const std::string& input = std::string(),
                              std::chrono::milliseconds limit = ReadyDeadline) {
    int in[2], out[2];
    ChildResult result;
    if (pipe(in) != 0 || pipe(out) != 0)
        return result;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        std::clearerr(stdin);
        int code = body();
        std::fflush(nullptr);
        _exit(code);
    }
    close(in[0]);
    close(out[1]);
    ssize_t ignored = write(in[1], input.data(), input.size());
    (void)ignored;
    close(in[1]);
    auto end = std::chrono::steady_clock::now() + limit;
    const std::string killed = "\n[the child had not ended after " + std::to_string(limit.count()) + " ms: killed]\n";
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd entry = {out[0], POLLIN, 0};
        int ready = left.count() > 0 ? poll(&entry, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            kill(child, SIGKILL);
            result.output += killed;
            break;
        }
        char buffer[4096];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.output.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    // Its output may end before the child does.
    if (!Eventually([&] { return waitpid(child, &status, WNOHANG) == child; },
                    std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()))) {
        if (kill(child, SIGKILL) == 0 && result.output.find(killed) == std::string::npos)
            result.output += killed;
        waitpid(child, &status, 0);
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}
