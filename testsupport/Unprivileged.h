// Runs a step with the rights of an ordinary user. Root may write where
// nobody else may (a read-only directory, another user's file), so a case
// that needs those limits runs its step as "nobody" (65534) in a child;
// a run that is not root runs it in place.
#pragma once

#include <functional>
#include <grp.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// The user and group an unprivileged step runs as under root.
constexpr uid_t UnprivilegedId = 65534;

// What `step` returns, run without root's rights; "cannot become nobody"
// or "the child did not finish" when the child could not run it.
inline std::string AsUnprivilegedUser(const std::function<std::string()>& step) {
    if (::geteuid() != 0)
        return step();
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "no pipe to the child";
    pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return "no child";
    }
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string result = "cannot become nobody";
        if (::setgroups(0, nullptr) == 0 && ::setgid(UnprivilegedId) == 0 && ::setuid(UnprivilegedId) == 0)
            result = step();
        const char* at = result.data();
        size_t left = result.size();
        while (left > 0) {
            ssize_t put = ::write(pipeEnds[1], at, left);
            if (put <= 0)
                break;
            at += put;
            left -= static_cast<size_t>(put);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string result;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child did not finish: " + result;
    return result;
}
