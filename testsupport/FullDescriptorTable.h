// Runs a piece of a test in a child process whose descriptor table is full,
// so that every open, pipe or socket there fails with EMFILE.
#pragma once

#include <cerrno>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The child's exit code: what `body` returned (0 to 125), 126 when it let
// an exception pass, -1 when the child did not end normally. The table is
// limited to 64 descriptors and every free one is taken before `body` runs.
inline int InFullDescriptorTable(const std::function<int()>& body) {
    pid_t child = fork();
    if (child == 0) {
        rlimit low = {64, 64};
        if (setrlimit(RLIMIT_NOFILE, &low) != 0)
            _exit(125);
        while (dup(STDERR_FILENO) >= 0) {
        }
        try {
            _exit(body());
        } catch (...) {
            _exit(126);
        }
    }
    if (child < 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
