// Runs a step in a child process whose files may not grow beyond a given
// number of bytes, as on a disk that is full: the write that crosses the
// size stops short and the next one fails (SIGXFSZ is ignored, so each
// fails with EFBIG instead of ending the child).
#pragma once

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The child's exit status, which is what `step` returns; -1 when the child
// could not be made or did not exit by itself.
inline int ExitStatusWithFileRoom(rlim_t room, const std::function<int()>& step) {
    pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        rlimit full = {room, limit.rlim_max};
        setrlimit(RLIMIT_FSIZE, &full);
        _exit(step());
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
