// Runs one web-server instance for load tests: base directory, files
// directory and, for a second instance in the same base directory (an
// agent), its name from the command line; the test extension at "/test"
// (without serialisation), anonymous access on. Prints "ready" and runs
// until SIGINT or SIGTERM.
#include "bench/BenchServerSupport.h"
#include "webserver/os/OSFiles.h"
#include "webserver/core/ServerApi.h"
#include "testsupport/webserver/TestExtension.h"
#include "webserver/core/UserOptions.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s base-directory files-directory [instance-name]\n", argv[0]);
        return 2;
    }
    sigset_t stop = BlockStopSignals();

    OSSetBaseDirectory(argv[1]);
    WEXOStartupInfo info = {};
    info.Size = WEXOStartupInfoSize;
    info.Flags = StartupTryWbemPort;
    std::snprintf(info.WEXOName, sizeof info.WEXOName, "%s", argc > 3 ? argv[3] : "benchserver");
    std::snprintf(info.ExtensionBase, sizeof info.ExtensionBase, "%s", argv[2]);
    WorkingSet* ws = nullptr;
    int status = WEXOStartupHTTPServer(&info, &ws);
    if (status != WexoStarted || !ws) {
        std::fprintf(stderr, "start failed: %d\n", status);
        return 1;
    }
    RegisterTestExtension(ws, argv[2], 0);
    // The master registers with itself shortly after it starts, and that
    // reconfiguration resets the run-time options: set them afterwards.
    WaitForRegistration(ws);
    TzkWexoConfigureUserOptions(ws, "AnonymousAccess", "on");
    std::printf("ready port %u\n", CurrentPort(ws));
    std::fflush(stdout);
    // The registration of another instance of the base directory resets
    // the options again: keep anonymous access on.
    timespec pause = {0, 200 * 1000 * 1000};
    while (sigtimedwait(&stop, nullptr, &pause) < 0) {
        OSCriticalSection(SectionWorkingSet, "bench", __LINE__);
        bool anonymous = (ws->Flags & WsOptionAnonymousAccess) == 0;  // the bit refuses it
        OSEndCriticalSection(SectionWorkingSet, "bench", __LINE__);
        if (!anonymous)
            TzkWexoConfigureUserOptions(ws, "AnonymousAccess", "on");
    }
    WEXOShutdownHTTPServer(ws);
    return 0;
}
