// What the dispatcher tests share: a server in the test process on a
// scratch state directory and machine profile, with short periods; client
// processes (tzkci_test_client) talked to through pipes; and the checks that
// a stopped server left no IPC object and no thread behind.
#pragma once

#include "tc/rack/TZKCHIF/ipmb/TzkCiDisp.h"
#include "platform/tzkci/TzkCiTesting.h"
#include "platform/tzkci/TzkSim.h"

#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Polls until `done` holds; false when it still did not after ms. The
// default leaves a loaded machine a minute; a condition that holds ends the
// wait at once.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 60000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Requests sent to the controller, leaving out the dispatcher's own polls
// for messages (Get Message), which go on in the background.
inline size_t RequestsBesidesMessagePolls() {
    size_t n = 0;
    for (const std::vector<uint8_t>& packet : tzkci::Simulator::Requests())
        n += !(packet.size() > 13 && (packet[9] >> 2) == 6 && packet[13] == 0x33);
    return n;
}

inline int ThreadCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Lines of /proc/sysvipc/<table> whose key is `key`.
inline int IpcObjectsWithKey(const std::string& table, int key) {
    std::ifstream in("/proc/sysvipc/" + table);
    std::string line;
    std::getline(in, line);
    int found = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long value = 0;
        if (fields >> value && value == key)
            ++found;
    }
    return found;
}

// A client process; every line it prints is an event.
class ClientProcess {
public:
    explicit ClientProcess(const std::vector<std::string>& arguments) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        std::vector<std::string> texts = {TZKCI_TEST_CLIENT};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : texts)
            argv.push_back(&text[0]);
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input = in[1];
        output = out[0];
    }
    ~ClientProcess() {
        CloseInput();
        if (pid > 0 && Wait(10000) == -2) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (output >= 0)
            close(output);
    }
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // The next line, or "" when none came within ms. The default leaves a
    // loaded machine a minute to start the client and answer; a line that
    // comes ends the wait at once.
    std::string ReadLine(int ms = 60000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            size_t newline = pending.find('\n');
            if (newline != std::string::npos) {
                std::string line = pending.substr(0, newline);
                pending.erase(0, newline + 1);
                return line;
            }
            int left = int(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0 || output < 0)
                return "";
            pollfd fd{output, POLLIN, 0};
            if (poll(&fd, 1, left) <= 0)
                continue;
            char buffer[256];
            ssize_t got = read(output, buffer, sizeof buffer);
            if (got <= 0)
                return "";
            pending.append(buffer, size_t(got));
        }
    }
    void CloseInput() {
        if (input >= 0)
            close(input);
        input = -1;
    }
    // The exit code; -1 for a signal, -2 when it did not end within ms.
    int Wait(int ms) {
        if (pid <= 0)
            return exitCode;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int status = 0;
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                pid = -1;
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return exitCode;
            }
            if (std::chrono::steady_clock::now() >= end)
                return -2;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    pid_t Pid() const { return pid; }

private:
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    int exitCode = -1;
    std::string pending;
};

// A running server on the simulator, whose requester address is 0x93.
class DispatcherServer : public ::testing::Test {
protected:
    static constexpr uint8_t requester = 0x93;

    // The profile's management processor.
    virtual std::string Profile() const {
        return "requester-address 0x93\n"
               "device-id 0x20 0x81 0x05 0x12 0x02 0xbf\n";
    }

    void SetUp() override {
        scratch.Write("machine/mgmtproc.txt", Profile());
        tzkci_default_periods(&tzkci_periods);
        tzkci_periods.receive_wait_ms = 200;
        tzkci_periods.watchdog_period_ms = 200;
        tzkci_periods.watchdog_threshold_s = 1;
        tzkci_periods.reopen_pause_ms = 100;
        tzkci_periods.channel_wait_ms = 2000;
        tzkci_periods.channel_close_wait_ms = 2000;
        tzkci_periods.get_message_wait_ms = 2000;
        tzkci_periods.clients_grace_ms = 100;
        tzkci_periods.clients_poll_ms = 20;
        ipmb_change_cfg(0, 0);
        savedMask = tzkci_debug_mask;
        tzkci_debug_mask = TZKCI_DEBUG_ERRORS;
        tzkci::Simulator::Reset();
        threadsBefore = ThreadCount();
        ASSERT_EQ(0, start_dispatch_server_helper());
        key = tzkci::RecordIpcKey();
    }

    void TearDown() override {
        StopServer();
        tzkci_debug_mask = savedMask;
        tzkci_default_periods(&tzkci_periods);
        ipmb_change_cfg(0, 0);
    }

    void StopServer() {
        if (!shm)
            return;
        EXPECT_EQ(0, stop_dispatch_server_helper());
        ExpectNothingLeft();
    }

    // No shared memory or semaphore set of the run and no thread remain.
    void ExpectNothingLeft() {
        EXPECT_EQ(nullptr, shm);
        EXPECT_EQ(0, IpcObjectsWithKey("shm", key));
        EXPECT_EQ(0, IpcObjectsWithKey("sem", key));
        EXPECT_TRUE(WaitUntil([&] {
            return tzkci::LiveThreads() == 0 && ThreadCount() <= threadsBefore + sanitizerThreads;
        })) << tzkci::LiveThreads()
            << " threads of the dispatcher, " << ThreadCount() << " in all, " << threadsBefore << " before the start";
        EXPECT_FALSE(tzkci::Simulator::Running());
    }

    uint32_t Stat(uint32_t shared_memory_stats::*counter) {
        return __atomic_load_n(&(shm->the_stats.*counter), __ATOMIC_ACQUIRE);
    }

    ScratchDir scratch;
    ScopedEnv state{"SENTRID_STATE_DIR", scratch.File("state")};
    ScopedEnv machine{"SENTRID_MACHINE", scratch.File("machine")};
    uint32_t savedMask = 0;
    // A thread sanitizer runtime may start a thread of its own at any time.
#if defined(__SANITIZE_THREAD__)
    static constexpr int sanitizerThreads = 1;
#else
    static constexpr int sanitizerThreads = 0;
#endif
    int threadsBefore = 0;
    int key = 0;
};
