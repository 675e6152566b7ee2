// The kpdsim program: links the path to its pseudo-terminal, says the slave's
// path once serving, answers there, refuses a path that exists, and removes
// the link when it is told to end.
#include "platform/kpdsim/ControllerFile.h"
#include "testsupport/Eventually.h"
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
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// Runs the built kpdsim binary as a child process and talks to it over the terminal it links, as a
// client would. Running forks it, and FirstLine blocks until the child has announced itself, so
// tests call it before they open the link or send a signal. DoTest builds a request and Exchange
// sends it and gathers the reply, which the tests then check by byte offset. Stop ends the child
// and yields its exit status. The controller file format is also checked in-process through
// ReadControllerFile.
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
            // The pointers refer to the caller's strings, which the forked child has its own copy
            // of; execv takes them as non-const but does not write to them.
            for (const std::string& a : arguments)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            // Reached when execv fails. _exit skips the exit handlers and stdio buffers copied
            // from the test process, which would otherwise run or be flushed twice.
            _exit(127);
        }
        // With the parent's write end closed, a child that dies early gives end of file, so
        // FirstLine returns at once instead of waiting out its deadline.
        close(out[1]);
        output = out[0];
    }
    ~Running() {
        // A status still at -1 means Stop has not run, so a child already reaped is not signalled
        // again. The pid check matters because kill with -1 would address every process the test
        // may signal.
        if (pid > 0 && status < 0)
            Stop(SIGKILL);
        if (output >= 0)
            close(output);
    }

    // The first line (the terminal kpdsim serves, printed once it is
    // ready), waiting for it until the ready deadline; what came by then
    // when no whole line did.
    std::string FirstLine() {
        std::string line;
        auto end = std::chrono::steady_clock::now() + ReadyDeadline;
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
            // Recomputed for each byte, so the deadline covers the whole line and not each wait.
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
            pollfd wait{output, POLLIN, 0};
            char c;
            // Reading one byte at a time leaves whatever follows the newline in the pipe. The
            // newline itself is not returned.
            if (poll(&wait, 1, left) <= 0 || read(output, &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        return line;
    }
    int Stop(int signal) {
        kill(pid, signal);
        int raw = 0;
        waitpid(pid, &raw, 0);
        // A death by signal is reported as a shell does, so SIGKILL (9) gives 137 and cannot be
        // mistaken for an orderly exit with 0.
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
    // The first 17 bytes are what DoTest(2) builds: the id sits at offsets 15 and 16, low byte
    // first, and the CRC takes the last two.
    const unsigned char packet[] = {0x02, 0x08, 0xF7, 0x40, 0x00, 0x07, 0x00, 0x70, 0x06, 0x00,
                                    0x01, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x7D, 0x8F};
    ASSERT_EQ(write(fd, packet, sizeof packet), static_cast<ssize_t>(sizeof packet));
    unsigned char ack[13] = {};
    size_t got = 0;
    pollfd wait{fd, POLLIN, 0};
    // A terminal may hand over the 13 bytes in several pieces, so reads add up until the ACK is
    // full; anything after it stays unread.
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
    // The refused run must leave the first simulator's link in place.
    EXPECT_TRUE(std::filesystem::is_symlink(link));

    EXPECT_EQ(sim.Stop(SIGTERM), 0);
    // is_symlink looks at the link itself; exists would follow it and also report false for a link
    // left dangling.
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

TEST(KpdsimProgram, InterruptEndsItToo) {
    ScratchDir dir;
    Running sim({"--link", dir.File("port"), "--boot"});
    ASSERT_FALSE(sim.FirstLine().empty());
    // Had the signal simply killed the program, Stop would give 130 (128 + 2).
    EXPECT_EQ(sim.Stop(SIGINT), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("port")));
}

TEST(KpdsimProgram, BadArgumentsAreRefused) {
    ScratchDir dir;
    for (std::vector<std::string> arguments : {std::vector<std::string>{},
                                               {"--link"},
                                               {"--boot"},
                                               {"--link", dir.File("x"), "--image", dir.File("none")},
                                               {"--link", dir.File("x"), "--what"}})
        EXPECT_NE(RunProgram(program, arguments).status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("x")));
}

// A do-test packet for the test id.
kpdsim::Bytes DoTest(unsigned short id) {
    kpdsim::Bytes packet = {0x02,
                            0x08,
                            0xF7,
                            0x40,
                            0x00,
                            0x07,
                            0x00,
                            0x70,
                            0x06,
                            0x00,
                            0x01,
                            0x01,
                            0x00,
                            0x01,
                            0x00,
                            static_cast<unsigned char>(id & 0xFF),
                            static_cast<unsigned char>(id >> 8)};
    // Taken while the packet still has 17 bytes, before the CRC's own two are appended, low byte
    // first.
    unsigned short crc = kpdsim::Crc(packet, 1, packet.size());
    packet.push_back(static_cast<unsigned char>(crc & 0xFF));
    packet.push_back(static_cast<unsigned char>(crc >> 8));
    return packet;
}

// Everything that comes back within `quietMs` of silence.
kpdsim::Bytes Exchange(int fd, const kpdsim::Bytes& packet, int quietMs) {
    kpdsim::Bytes got;
    // An empty packet sends nothing and just listens. A failed or short write returns an empty
    // result, the same as silence.
    if (!packet.empty() && write(fd, packet.data(), packet.size()) != static_cast<ssize_t>(packet.size()))
        return got;
    pollfd wait{fd, POLLIN, 0};
    unsigned char bytes[512];
    // The quiet time starts anew after each read, so it must exceed the gaps within a reply but
    // stay below a delay meant to split it.
    while (poll(&wait, 1, quietMs) > 0) {
        ssize_t n = read(fd, bytes, sizeof bytes);
        if (n <= 0)
            break;
        got.insert(got.end(), bytes, bytes + n);
    }
    return got;
}

TEST(KpdsimProgram, ControllerFileSetsAnswersAndFaults) {
    ScratchDir dir;
    // Adjacent literals join, so "30 " and "ack=missing" form one line of the file. Codes appear
    // in both decimal and hexadecimal.
    dir.Write("controller.txt",
              "# a failing controller\n\n44 errors=1 code=223\n7 data=30323030000000000000000000000000 code=0xF1\n30 "
              "ack=missing\n"
              "20 done=300\n");
    Running sim({"--link", dir.File("port"), "--controller", dir.File("controller.txt")});
    ASSERT_FALSE(sim.FirstLine().empty());
    int fd = open(dir.File("port").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    struct termios raw {};
    tcgetattr(fd, &raw);
    // Raw mode turns off echo, line buffering and character translation, which would alter or hold
    // back binary packets.
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);

    kpdsim::Bytes failing = Exchange(fd, DoTest(44), 200);
    // A full reply is the 13-byte ACK followed by the 34-byte test-done packet, so 13 + n below is
    // offset n of the second.
    ASSERT_EQ(failing.size(), 13u + 34u);
    EXPECT_EQ(failing[13 + 13], 1) << "error count";
    EXPECT_EQ(failing[13 + 14], 223);

    kpdsim::Bytes revision = Exchange(fd, DoTest(7), 200);
    ASSERT_EQ(revision.size(), 13u + 34u);
    // The configured data begins 30 32 30 30 in hexadecimal, which is "0200" in ASCII.
    EXPECT_EQ(std::string(revision.begin() + 13 + 16, revision.begin() + 13 + 20), "0200");

    EXPECT_TRUE(Exchange(fd, DoTest(30), 200).empty()) << "no ACK";

    // The 100 ms of silence run out before the 300 set by done, so this call returns the ACK
    // alone.
    kpdsim::Bytes early = Exchange(fd, DoTest(20), 100);
    EXPECT_EQ(early.size(), 13u) << "the ACK at once";
    pollfd wait{fd, POLLIN, 0};
    ASSERT_GT(poll(&wait, 1, 5000), 0) << "the test-done packet later";
    EXPECT_EQ(Exchange(fd, kpdsim::Bytes(), 200).size(), 34u);

    kpdsim::Bytes defaults = Exchange(fd, DoTest(74), 200);
    ASSERT_EQ(defaults.size(), 13u + 34u);
    EXPECT_EQ(defaults[13 + 14], 0xFA);

    // Unless set: the battery charged (error count 1, code 0), the power
    // supplies, the fans and the LEDs error count 0 and code 0, the LEDs
    // solid (first data byte 0).
    struct Default {
        unsigned short id;
        unsigned char errors;
    } otherDefaults[] = {{21, 1}, {96, 0}, {95, 0}, {15, 0}, {23, 0}, {94, 0}};
    for (const Default& d : otherDefaults) {
        SCOPED_TRACE(d.id);
        kpdsim::Bytes reply = Exchange(fd, DoTest(d.id), 200);
        ASSERT_EQ(reply.size(), 13u + 34u);
        EXPECT_EQ(reply[13 + 13], d.errors);
        // The code is two bytes, low first; the result is 0 just when both are.
        EXPECT_EQ(reply[13 + 14] | (reply[13 + 15] << 8), 0);
        EXPECT_EQ(reply[13 + 16], 0);
    }
    close(fd);
    EXPECT_EQ(sim.Stop(SIGTERM), 0);
}

TEST(KpdsimProgram, BadControllerFilesAreRefused) {
    // Each text breaks one rule: 300 does not fit the reply's single error count byte, for
    // example, and ABC is an odd number of hexadecimal digits.
    for (const char* text :
         {"44 errors=300\n", "44 code\n", "x errors=1\n", "44 data=ABC\n", "44 ack=late\n", "44 colour=red\n"}) {
        SCOPED_TRACE(text);
        std::istringstream in(text);
        EXPECT_THROW(kpdsim::ReadControllerFile(in), std::runtime_error);
    }
    ScratchDir dir;
    dir.Write("bad.txt", "44 errors=300\n");
    // The program must turn a rejected file, and below a missing one, into a failing exit without
    // leaving a link.
    EXPECT_NE(RunProgram(program, {"--link", dir.File("x"), "--controller", dir.File("bad.txt")}).status, 0);
    EXPECT_NE(RunProgram(program, {"--link", dir.File("x"), "--controller", dir.File("none.txt")}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("x")));
}

TEST(KpdsimProgram, TheExampleControllerFileReads) {
    std::ifstream in(KPDSIM_EXAMPLE);
    ASSERT_TRUE(in);
    std::map<unsigned short, kpdsim::Answer> answers = kpdsim::ReadControllerFile(in);
    // The six ids looked up below are the whole file, so an entry added to the example needs this
    // count changed. Lookups use at, which throws for an absent id where operator[] would insert a
    // default.
    EXPECT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers.at(23).data.at(0), 1) << "blinking LEDs";
    EXPECT_EQ(answers.at(21).errorCount, 0) << "a flat battery";
    EXPECT_EQ(answers.at(44).returnCode, 223);
    EXPECT_EQ(answers.at(20).testDoneAfter, -1);
    EXPECT_EQ(answers.at(30).ack, kpdsim::AckKind::Missing);
    EXPECT_EQ(answers.at(7).returnCode, 0xF1) << "fields left out keep the default";
}

}  // namespace
