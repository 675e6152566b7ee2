// Runs a test program in network, PID and mount namespaces of its own:
//
//   privatenet <program> [arguments...]
//
// Inside, only the loopback device is there (brought up), so the fixed
// ports of the web server are free for this test whatever runs beside it;
// the program's processes are the only ones in /proc, so a daemon that looks
// for another of its kind finds none of another test. The first process of
// the namespaces starts the program, gives its children a parent that waits
// for them, and ends with the program's exit status (a signal that ended the
// program is raised again). When this launcher is killed, the namespaces
// and everything in them go with it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int Fail(const char* step) {
    std::fprintf(stderr, "privatenet: %s: %s\n", step, std::strerror(errno));
    return 125;
}

bool LoopbackUp() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request = {};
    std::strcpy(request.ifr_name, "lo");
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags |= IFF_UP;
        up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    close(fd);
    return up;
}

// Waits for `child` and ends this process the way it ended.
[[noreturn]] void EndAs(pid_t child, bool reapOthers) {
    int status = 0;
    for (;;) {
        pid_t ended = waitpid(reapOthers ? -1 : child, &status, 0);
        if (ended < 0 && errno == EINTR)
            continue;
        if (ended < 0)
            _exit(125);
        if (ended == child)
            break;
    }
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
}

// The first process of the new PID namespace.
[[noreturn]] void Init(char** command) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        _exit(Fail("mounting /proc"));
    if (!LoopbackUp())
        _exit(Fail("bringing up loopback"));
    pid_t program = fork();
    if (program < 0)
        _exit(Fail("fork"));
    if (program == 0) {
        execvp(command[0], command);
        _exit(Fail(command[0]));
    }
    EndAs(program, true);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: privatenet PROGRAM [ARGUMENTS...]\n");
        return 125;
    }
    if (unshare(CLONE_NEWNET | CLONE_NEWPID | CLONE_NEWNS) != 0)
        return Fail("unshare");
    pid_t init = fork();
    if (init < 0)
        return Fail("fork");
    if (init == 0)
        Init(argv + 1);
    EndAs(init, false);
}
