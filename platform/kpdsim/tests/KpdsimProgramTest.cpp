// The kpdsim program: links the path to its pseudo-terminal, says the slave's
// path once serving, answers there, refuses a path that exists, and removes
// the link when it is told to end.
#include "RunProgram.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

const std::string program = std::string(KPDSIM_BIN_DIR) + "/kpdsim";

// kpdsim running with its standard output on a pipe.
class Running {
public:
    explicit Running(const std::vector<std::string>& arguments) {
        int out[2];
        if (pipe(out) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : arguments)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        output = out[0];
    }
    ~Running() {
        if (pid > 0 && status < 0)
            Stop(SIGKILL);
        if (output >= 0)
            close(output);
    }

    // The first line, waiting up to 10 s.
    std::string FirstLine() {
        std::string line;
        char c;
        pollfd wait{output, POLLIN, 0};
        while (poll(&wait, 1, 10000) > 0 && read(output, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    int Stop(int signal) {
        kill(pid, signal);
        int raw = 0;
        waitpid(pid, &raw, 0);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return status;
    }

    pid_t pid = -1;
    int output = -1;
    int status = -1;
};

TEST(KpdsimProgram, LinksServesAndCleansUp) {
    ScratchDir dir;
    std::string link = dir.File("ttyS0");
    Running sim({"--link", link});
    std::string slave = sim.FirstLine();
    ASSERT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), slave);

    // The firmware answers a do-test packet for test 2 with its ACK.
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    const unsigned char packet[] = {0x02, 0x08, 0xF7, 0x40, 0x00, 0x07, 0x00, 0x70, 0x06, 0x00,
                                    0x01, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x7D, 0x8F};
    ASSERT_EQ(write(fd, packet, sizeof packet), static_cast<ssize_t>(sizeof packet));
    unsigned char ack[13] = {};
    size_t got = 0;
    pollfd wait{fd, POLLIN, 0};
    while (got < sizeof ack && poll(&wait, 1, 5000) > 0) {
        ssize_t n = read(fd, ack + got, sizeof ack - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ASSERT_EQ(got, sizeof ack);
    EXPECT_EQ(ack[7], 0x64);
    EXPECT_EQ(ack[11], 0x1A);
    EXPECT_EQ(ack[12], 0x52);
    close(fd);

    // A second simulator may not take the same path.
    ProgramOutput refused = RunProgram(program, {"--link", link});
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));

    EXPECT_EQ(sim.Stop(SIGTERM), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

TEST(KpdsimProgram, InterruptEndsItToo) {
    ScratchDir dir;
    Running sim({"--link", dir.File("port"), "--boot"});
    ASSERT_FALSE(sim.FirstLine().empty());
    EXPECT_EQ(sim.Stop(SIGINT), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("port")));
}

TEST(KpdsimProgram, BadArgumentsAreRefused) {
    ScratchDir dir;
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{}, {"--link"}, {"--boot"}, {"--link", dir.File("x"), "--image", dir.File("none")},
          {"--link", dir.File("x"), "--what"}})
        EXPECT_NE(RunProgram(program, arguments).status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("x")));
}

}  // namespace
