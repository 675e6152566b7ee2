// The scheduler's pass driven directly, with a tick count and a clock of
// the test's: idle pools released after their time, and with SleepModeCheck
// a dead listener bound again on a tenth tick.
#include "webserver/core/MemoryPool.h"
#include "webserver/roles/Scheduler.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/webserver/ScratchWorkingSet.h"
#include "webserver/roles/ServerConfiguration.h"
#include "testsupport/webserver/ServerFixture.h"
#include "webserver/core/UserOptions.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A working set whose other duties stay quiet in a pass: an agent-only
// instance without a listener, registered, with no orphan countdown and
// the scheduler thread off, its base directory a scratch directory.
class QuietInstance {
public:
    QuietInstance() {
        WorkingSet* ws = scratchSet.ws;
        std::snprintf(ws->StartupInfo->WBEMDirectory, sizeof ws->StartupInfo->WBEMDirectory, "%s",
                      scratch.path.c_str());
        ws->StartupInfo->Flags = StartupAgentOnly;
        ws->RegistrationDone = 1;
        ws->OrphanCountdown = -1;
        ws->Flags |= WsOptionScheduler;
    }
    WorkingSet* ws() { return scratchSet.ws; }

private:
    ScratchDir scratch;
    ScratchWorkingSet scratchSet;
};

TEST(SchedulerPass, IdlePoolsGoAfterTheirIdleTime) {
    ASSERT_EQ(GetProcessOptionValues().ReleaseFreeMemoryMinutes, 30);
    struct Case {
        const char* what;
        bool acceptFlag;
        uint32_t active;
        int after;  // seconds from the pool's release to the pass
        bool released;
    } cases[] = {
        {"before ReleaseFreeMemoryMinutes", false, 0, 1799, false},
        {"after ReleaseFreeMemoryMinutes", false, 0, 1801, true},
        {"accept flag, before 10 s", true, 0, 9, false},
        {"accept flag, after 10 s", true, 0, 11, true},
        {"30 active requests, after 10 s", false, 30, 11, false},
        {"31 active requests, after 10 s", false, 31, 11, true},
    };
    for (const Case& c : cases) {
        QuietInstance instance;
        WorkingSet* ws = instance.ws();
        int root = ws->MemoryRoot;
        int group = MemoryGroupNew;
        ASSERT_NE(TzkWexoCallocMemory(&root, &group, 1, 100, "test", __LINE__), nullptr);
        TzkWexoClearPool(root, group, "test", __LINE__);
        time_t cleared = time(nullptr);
        int pools = TzkWexoPoolCount(root);
        ws->ActiveRequestCount = c.active;
        if (c.acceptFlag)
            ws->Flags |= WsReleaseMemoryNow;
        SchedulerState state;
        state.tick = 1;
        state.now = cleared + c.after;
        SchedulerPass(ws, state);
        EXPECT_EQ(TzkWexoPoolCount(root), c.released ? pools - 1 : pools) << c.what;
        EXPECT_EQ(ws->Flags & WsReleaseMemoryNow, 0u) << c.what;
        EXPECT_EQ(state.tick, 2u) << c.what;
    }
}

TEST(SchedulerPass, SleepModeCheckBindsADeadListenerAgainOnATenthTick) {
    QuietInstance instance;
    WorkingSet* ws = instance.ws();
    ws->Flags |= WsOptionSleepModeCheck;
    // Bound but not listening: connects to it are refused. A port of the
    // agents' range that is free (another test's client may hold one for a
    // moment).
    int dead = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(dead, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    unsigned port = 49590;
    for (;; ++port) {
        ASSERT_LT(port, 49600u) << "no free port";
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            break;
    }
    ws->Port = port;
    ws->ListenSocket = dead;

    SchedulerState state;
    state.now = time(nullptr);
    for (unsigned tick : {9u, 11u}) {
        state.tick = tick;
        SchedulerPass(ws, state);
        EXPECT_EQ(ws->ListenSocket, dead) << tick;
        EXPECT_EQ(ws->Flags & (WsReconfiguring | WsRebindSamePort), 0u) << tick;
    }
    state.tick = 10;
    SchedulerPass(ws, state);
    // The listener is shut for a reconfiguration that holds the port ...
    EXPECT_EQ(ws->ListenSocket, -1);
    EXPECT_EQ(ws->Flags & (WsReconfiguring | WsRebindSamePort), WsReconfiguring | WsRebindSamePort);
    EXPECT_EQ(ws->Port, port | PortHold);
    // ... which the accept thread, finding its listener gone, carries out.
    TzkWexoConfigureHTTPServer(ws, ConfigureBind | ConfigureKeepRegistry | ConfigureRebindOnly, nullptr);
    EXPECT_NE(ws->ListenSocket, -1);
    EXPECT_EQ(CurrentPort(ws), port);
    EXPECT_TRUE(Connects(port));
    EXPECT_EQ(ws->Flags & (WsReconfiguring | WsRebindSamePort), 0u);
    close(ws->ListenSocket);
}

}  // namespace
