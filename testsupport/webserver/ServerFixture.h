// Server instances started in-process with their base directory in a
// scratch directory. Tests that use these bind the fixed ports 2301 and 2381
// and hold the CTest resource lock "webports".
#pragma once

#include "webserver/client/ClientTimeouts.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"
#include "testsupport/Eventually.h"
#include "testsupport/ScratchDir.h"
#include "webserver/core/ServerApi.h"
#include "webserver/core/ServerProcessState.h"
#include "webserver/core/WorkingSet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A listening socket on a loopback or any-address port, held for a test.
class HeldPort {
public:
    // Doesn't report a failure itself: `held` is true only when both bind and listen succeeded, so
    // a test has to check it. Nothing accepts here, so a peer can connect through the backlog but
    // gets no answer.
    explicit HeldPort(unsigned port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        int on = 1;
        // Has to come before bind. Without it, connections of an earlier test still in TIME_WAIT
        // could make the bind fail.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        held = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 5) == 0;
    }
    ~HeldPort() { close(fd); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    int fd;
    bool held;
};

// True once the TCP handshake on loopback completes, which doesn't show that a server answers: a
// HeldPort gives true as well.
inline bool Connects(unsigned port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

struct CommandResult {
    // Stays -1 when the pipe can't be opened; RunCommand also gives -1 for a command ended by a
    // signal.
    int status = -1;
    std::string output;
};

// Runs a shell command with its standard input from /dev/null.
inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    // The redirections are appended as text and so apply to the last command of a pipeline or list
    // only. A caller with "a | b" puts it in parentheses to have them cover both.
    FILE* pipe = popen((command + " </dev/null 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    // Reads to the end of the output before pclose, so that a command with much output doesn't
    // block on a full pipe.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class ServerTest : public ::testing::Test {
protected:
    ScratchDir scratch;
    WEXOStartupInfo info = {};
    std::vector<WorkingSet*> started;

    void SetUp() override {
        TheServerProcessState().firstStartPauseMilliseconds = 0;
        // A peer that holds a port without answering ends a request soon.
        SetClientTimeouts({2000, 2000});
        OSSetBaseDirectory(scratch.path.c_str());
        info = MakeInfo("sentrid");
    }
    void TearDown() override {
        // The last started instance stops first, and the base directory and timeouts are reset
        // only after the loop, when no listed instance still needs them.
        for (auto it = started.rbegin(); it != started.rend(); ++it)
            WEXOShutdownHTTPServer(*it);
        OSSetBaseDirectory(nullptr);
        SetClientTimeouts({0, 0});
    }
    WEXOStartupInfo MakeInfo(const char* name) {
        WEXOStartupInfo record = {};
        record.Size = WEXOStartupInfoSize;
        record.Flags = StartupTryWbemPort;
        std::snprintf(record.WEXOName, sizeof record.WEXOName, "%s", name);
        std::snprintf(record.ExtensionBase, sizeof record.ExtensionBase, "%s/html", scratch.path.c_str());
        return record;
    }
    // Failures are only recorded by EXPECT, so the test goes on and may get null. An instance
    // returned with another status is still listed, and TearDown shuts it down.
    WorkingSet* Start(WEXOStartupInfo& record) {
        WorkingSet* ws = nullptr;
        int status = WEXOStartupHTTPServer(&record, &ws);
        EXPECT_EQ(status, WexoStarted);
        if (ws) {
            started.push_back(ws);
            // A master's registration with itself reconfigures it, which
            // resets its options: tests change them after it.
            if (IsMaster(ws)) {
                EXPECT_TRUE(Eventually([ws] { return Registered(ws); })) << record.WEXOName;
            }
        }
        return ws;
    }
    static bool Registered(WorkingSet* ws) {
        OSCriticalSection(SectionWorkingSet, "test", __LINE__);
        // Copied to a local so that the section is left before returning.
        bool done = ws->RegistrationDone == 1;
        OSEndCriticalSection(SectionWorkingSet, "test", __LINE__);
        return done;
    }
    WorkingSet* Start() { return Start(info); }
    // Takes the instance off the list, or TearDown would shut it down a second time.
    void Stop(WorkingSet* ws) {
        WEXOShutdownHTTPServer(ws);
        for (auto it = started.begin(); it != started.end(); ++it)
            if (*it == ws) {
                started.erase(it);
                // The erase invalidates `it`, so the loop can't go on.
                break;
            }
    }
};
