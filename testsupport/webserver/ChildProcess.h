// Runs a piece of code in a forked child with its standard input fed from a
// text and its standard output captured; the child's state (the debug
// console's switches, a file lock) dies with it.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

struct ChildResult {
    int exitCode = -1;  // -1 when the child did not exit normally
    std::string output;
};

inline ChildResult RunInChild(const std::function<int()>& body, const std::string& input = std::string()) {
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
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}
