/*
 * Runs shell commands in forked children and works on files directly through system calls. Both
 * command functions fork, exec the shell and reap the child before they return, so the caller is
 * blocked for as long as the command runs. The file copy goes through a temporary file that takes
 * the destination's name only once it is complete.
 */
#include "webserver/os/OSProcesses.h"

#include "webserver/os/BuildDirectory.h"
#include "webserver/os/OSFiles.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void WriteError(const char* text) {
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Reaps the child so that it does not stay behind as a zombie. A signal can interrupt the wait,
// which is then taken up again.
void WaitFor(pid_t child) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool CopyContents(int from, int to) {
    char block[65536];
    for (;;) {
        ssize_t n = read(from, block, sizeof block);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!WriteAll(to, block, static_cast<size_t>(n)))
            return false;
    }
}

// Together with the process id this keeps the temporary names of simultaneous copies apart,
// between threads as well as between processes.
std::atomic<unsigned> copyCounter{0};

}  // namespace

int execute_linux_cmd(const char* command) {
    pid_t child = fork();
    if (child < 0) {
        WriteError("execute_linux_cmd: fork() failed! \n");
        return 0;
    }
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        WriteError("execute_linux_cmd: child's execv failed!\n");
        // Reached only when exec failed. _exit keeps the child from running the parent's exit
        // handlers or flushing its copied stdio buffers a second time.
        _exit(127);
    }
    WaitFor(child);
    return 1;
}

int process_linux_cmd(const char* command, char* buffer, int size) {
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        WriteError("process_linux_cmd: pipe() failed! \n");
        return -1;
    }
    pid_t child = fork();
    if (child < 0) {
        WriteError("process_linux_cmd: fork() failed! \n");
        close(channel[0]);
        close(channel[1]);
        return -1;
    }
    if (child == 0) {
        // The duplicate does not carry the close-on-exec flag, so the shell keeps its standard
        // output while both original pipe ends close at exec.
        dup2(channel[1], STDOUT_FILENO);
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        WriteError("process_linux_cmd: child's execv failed!\n");
        _exit(127);
    }
    // The parent's write end has to go first: while it is open, the read loop would never see the
    // end of the output.
    close(channel[1]);
    size_t room = size > 0 ? static_cast<size_t>(size) - 1 : 0;
    size_t filled = 0;
    char discard[4096];
    for (;;) {
        // Once the buffer is full, reading goes on into the discard block, as a command with more
        // output would otherwise block on a full pipe and never end.
        char* target = filled < room ? buffer + filled : discard;
        size_t want = filled < room ? room - filled : sizeof discard;
        ssize_t n = read(channel[0], target, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (target != discard)
            filled += static_cast<size_t>(n);
    }
    if (buffer && size > 0)
        buffer[filled] = '\0';
    WaitFor(child);
    close(channel[0]);
    return 0;
}

int OSCopyFile(const char* source, const char* destination) {
    BuildDirectory(destination);
    int from = open(source, O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return 0;
    struct stat sourceInfo;
    struct stat targetInfo;
    bool targetExists = stat(destination, &targetInfo) == 0;
    mode_t mode = fstat(from, &sourceInfo) == 0 ? (sourceInfo.st_mode & 07777) : 0644;

    std::string temporary = std::string(destination) + "." + std::to_string(getpid()) + "." +
                            std::to_string(copyCounter.fetch_add(1)) + ".tmp";
    // A new file gets the source's mode less the umask; a replaced one keeps its mode.
    int to = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    bool copied = to >= 0 && CopyContents(from, to);
    if (to >= 0) {
        // fchmod is not subject to the umask, unlike the mode given to open, so the old file's
        // mode is restored exactly.
        if (copied && targetExists)
            copied = fchmod(to, targetInfo.st_mode & 07777) == 0;
        // close stands first so that it runs even after a failed copy; its own failure also
        // counts, since a write error may show up only here.
        copied = close(to) == 0 && copied;
        copied = copied && rename(temporary.c_str(), destination) == 0;
        if (!copied)
            unlink(temporary.c_str());
    }
    close(from);
    return copied ? 1 : 0;
}

int OSProtectPath(const char* path) {
    if (!path)
        return 0;
    struct stat information;
    if (stat(path, &information) != 0)
        return 0;
    return chmod(path, S_ISDIR(information.st_mode) ? 0700 : 0600) == 0 ? 1 : 0;
}
