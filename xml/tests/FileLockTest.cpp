#include "xml/FileLock.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// A second process that opens the same file and reports through a pipe:
// "t" when a test of the lock finds it held by another process, "f" when
// free, then "L" once its own blocking lockfile has returned.
class Contender {
public:
    explicit Contender(const std::string& path) {
        if (::pipe(report) != 0)
            throw std::runtime_error("pipe");
        child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            int fd = ::open(path.c_str(), O_RDWR);
            char held = ::lockf(fd, F_TEST, 0) == 0 ? 'f' : 't';
            ssize_t ignored = ::write(report[1], &held, 1);
            char locked = lockfile(fd) == 0 ? 'L' : 'E';
            ignored = ::write(report[1], &locked, 1);
            (void)ignored;
            ::_exit(0);
        }
        ::close(report[1]);
    }
    ~Contender() {
        ::close(report[0]);
        int status;
        ::waitpid(child, &status, 0);
    }

    char Next() {
        char c = '?';
        return ::read(report[0], &c, 1) == 1 ? c : '?';
    }
    bool ReportsWithin(int milliseconds) {
        pollfd p{report[0], POLLIN, 0};
        return ::poll(&p, 1, milliseconds) > 0;
    }

private:
    int report[2];
    pid_t child;
};

TEST(FileLock, ExcludesASecondProcessUntilUnlocked) {
    ScratchDir dir;
    std::string path = dir.File("shared.xml");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "<a/>\n", 5), 5);
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    ASSERT_EQ(lockfile(fd), 0);

    Contender other(path);
    EXPECT_EQ(other.Next(), 't');
    EXPECT_FALSE(other.ReportsWithin(200));  // still waiting in lockfile
    EXPECT_EQ(unlockfile(fd), 0);
    EXPECT_EQ(other.Next(), 'L');
    ::close(fd);
}

TEST(FileLock, LockOnEmptyFileCoversWhatIsWrittenLaterAndCloseReleases) {
    ScratchDir dir;
    std::string path = dir.File("empty.xml");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lockfile(fd), 0);
    ASSERT_EQ(::write(fd, "<grown/>\n", 9), 9);

    Contender other(path);
    EXPECT_EQ(other.Next(), 't');
    ::close(fd);  // closing releases the lock as well
    EXPECT_EQ(other.Next(), 'L');
}

TEST(FileLock, FailsOnABadDescriptor) {
    EXPECT_EQ(lockfile(-1), -1);
    EXPECT_EQ(unlockfile(-1), -1);
}

}  // namespace
