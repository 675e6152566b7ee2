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
// checked, a failure refuses the change with its cause. A lock another
// change holds is waited for with what the caller holds given back
// (CrontabWait), and taken again whether the wait ends with the lock or
// with the refusal.
class CrontabLock {
public:
    explicit CrontabLock(const CrontabWait& wait) {
        std::string directory = GetProgramDirectory();
        std::string path = (directory.empty() ? std::string() : directory + "/") + CrontabLockFile;
        descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0)
            Refuse("crontab lock " + path + ": " + std::strerror(errno));
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return;
        std::string refused;
        try {
            if (wait.release)
                wait.release();
            refused = Wait();
            if (wait.retake)
                wait.retake();
        } catch (...) {
            ::close(descriptor);
            throw;
        }
        if (!refused.empty()) {
            ::close(descriptor);
            Refuse("crontab lock " + path + ": " + refused);
        }
    }
    ~CrontabLock() { ::close(descriptor); }  // the close releases the lock
    CrontabLock(const CrontabLock&) = delete;
    CrontabLock& operator=(const CrontabLock&) = delete;

private:
    int descriptor = -1;

    // Polls for the lock; empty once it is held, else why it is not.
    std::string Wait() const {
        auto end = std::chrono::steady_clock::now() + LockWait;
        while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            int cause = errno;
            if (cause != EWOULDBLOCK && cause != EINTR)
                return std::strerror(cause);
            if (std::chrono::steady_clock::now() > end)
                return "still held by another change after 100 seconds";
            std::this_thread::sleep_for(LockPoll);
        }
        return "";
    }
};

std::vector<std::string> Listed(const CrontabCommands& commands) {
    std::vector<std::string> lines;
    std::string cause;
    if (!ListCrontab(commands.list, lines, cause))
        Refuse(commands.listFailed + cause);
    return lines;
}

}  // namespace

bool ChangeCrontab(const CrontabCommands& commands, const CrontabEdit& edit, const CrontabCheck& shows,
                   const CrontabWait& wait) {
    CrontabLock lock(wait);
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
