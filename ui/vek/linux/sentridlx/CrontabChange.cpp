// A change of the crontab under the lock every process of this program
// takes, checked by a listing after its install.
#include "ui/vek/linux/sentridlx/CrontabChange.h"

#include "ai/SchedulerNames.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "ui/vek/linux/sentridlx/Crontab.h"
#include "ui/vek/private/sentrid/cli/ProgramLocation.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// A holder runs the crontab program three times, each ended after 30 s:
// a lock still held after that is held by a process that hangs.
constexpr std::chrono::seconds LockWait{100};
constexpr std::chrono::milliseconds LockPoll{20};

[[noreturn]] void Refuse(const std::string& details) { throw JvrError(schedname::logWriteFailure, details); }

// The lock, from construction to destruction; its open and flock are
// checked, a failure refuses the change with its cause.
class CrontabLock {
public:
    CrontabLock() {
        std::string directory = GetProgramDirectory();
        std::string path = (directory.empty() ? std::string() : directory + "/") + CrontabLockFile;
        descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0)
            Refuse("crontab lock " + path + ": " + std::strerror(errno));
        auto end = std::chrono::steady_clock::now() + LockWait;
        while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            int cause = errno;
            if ((cause != EWOULDBLOCK && cause != EINTR) || std::chrono::steady_clock::now() > end) {
                ::close(descriptor);
                Refuse("crontab lock " + path + ": " +
                       (cause == EWOULDBLOCK ? std::string("still held by another change after 100 seconds")
                                             : std::string(std::strerror(cause))));
            }
            std::this_thread::sleep_for(LockPoll);
        }
    }
    ~CrontabLock() { ::close(descriptor); }  // the close releases the lock
    CrontabLock(const CrontabLock&) = delete;
    CrontabLock& operator=(const CrontabLock&) = delete;

private:
    int descriptor = -1;
};

std::vector<std::string> Listed(const CrontabCommands& commands) {
    std::vector<std::string> lines;
    std::string cause;
    if (!ListCrontab(commands.list, lines, cause))
        Refuse(commands.listFailed + cause);
    return lines;
}

}  // namespace

bool ChangeCrontab(const CrontabCommands& commands, const CrontabEdit& edit, const CrontabCheck& shows) {
    CrontabLock lock;
    std::string text;
    if (!edit(Listed(commands), text))
        return false;
    std::string cause;
    if (!InstallCrontab(commands.install, text, cause))
        Refuse(commands.installFailed + cause);
    if (!shows(Listed(commands))) {
        std::string call;
        for (const std::string& word : commands.list)
            call += (call.empty() ? "" : " ") + word;
        Refuse(call + " after the install does not show the change (another program may have changed the crontab "
                      "at the same time)");
    }
    return true;
}
