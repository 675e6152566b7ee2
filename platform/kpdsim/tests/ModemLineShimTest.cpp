// The controller's reset across processes: a program with
// libkpdlines_preload.so preloaded raises and drops DTR on the pseudo-
// terminal of a kpdsim program, which goes back to its boot code (asks for
// the firmware with its start character) as a controller on a serial line
// does; without the shim the kernel refuses the lines and nothing resets.
#include "testsupport/ControllerProgram.h"
#include "testsupport/Eventually.h"
#include "testsupport/PreloadEnvironment.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/RunProgram.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

// kpdsim running its diagnostic firmware behind `link`, its state in the
// scratch directory; stopped at the end.
ControllerProgram Controller(ScratchDir& dir) {
    return ControllerProgram(KPDSIM_PROGRAM, dir.File("ttyS0"), "", dir.path, dir.File("kpdsim.out"),
                             {{"SENTRID_STATE_DIR", dir.File("state")}});
}

// The bytes the controller sends within `ms`.
std::string Listen(int fd, int ms) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    pollfd wait{fd, POLLIN, 0};
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
        if (poll(&wait, 1, left) <= 0)
            break;
        char bytes[64];
        ssize_t n = read(fd, bytes, sizeof bytes);
        if (n <= 0)
            break;
        got.append(bytes, static_cast<size_t>(n));
    }
    return got;
}

// The client's settings: the shim preloaded, its state in the scratch
// directory.
EnvironmentChanges ShimEnvironment(ScratchDir& dir) {
    EnvironmentChanges environment = PreloadEnvironment(SHIM_PRELOAD);
    environment["SENTRID_STATE_DIR"] = dir.File("state");
    return environment;
}

int OpenRaw(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    struct termios raw {};
    if (fd >= 0 && tcgetattr(fd, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
    }
    return fd;
}

TEST(ModemLineShim, DtrRaisedAndDroppedResetsTheControllerOfAnotherProcess) {
    ScratchDir dir;
    ControllerProgram controller = Controller(dir);
    ASSERT_TRUE(std::filesystem::is_symlink(controller.link)) << "kpdsim made no link to its terminal in time";
    int fd = OpenRaw(controller.link);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Listen(fd, 1500), "") << "the firmware runs and waits for packets";

    // Without the shim the kernel refuses the requests; nothing changes.
    ProgramOutput refused = RunProgram(MODEM_LINE_CLIENT, {controller.link});
    EXPECT_EQ(refused.text, "on=-1 off=-1\n");
    EXPECT_EQ(Listen(fd, 1500), "");

    ProgramOutput reset = RunProgram(MODEM_LINE_CLIENT, {controller.link}, ShimEnvironment(dir));
    EXPECT_EQ(reset.text, "on=0 off=0\n");
    std::string asked = Listen(fd, 10000);
    ASSERT_FALSE(asked.empty()) << "no start character after the reset";
    EXPECT_EQ(asked[0], 'C');
    close(fd);
}

// A descriptor that is no terminal keeps the kernel's answer.
TEST(ModemLineShim, OtherDescriptorsAreLeftAlone) {
    ScratchDir dir;
    dir.Write("plain", "text");
    ProgramOutput plain = RunProgram(MODEM_LINE_CLIENT, {dir.File("plain")}, ShimEnvironment(dir));
    EXPECT_EQ(plain.text, "on=-1 off=-1\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("state/modem-lines")));
}

}  // namespace
